#!/usr/bin/env bash
# Fetches GNOME Pomodoro and Workrave from Debian into FOLDER without installing them: the
# packages the machine lacks are downloaded (no root needed) and unpacked into FOLDER/root,
# and their GSettings schemas compiled into FOLDER/schemas. Upgrades of packages the machine
# has stay the machine's. measure.sh runs the peers from there.
# Usage: bench/screens/home/fetch-peers.sh FOLDER
set -euo pipefail
dir=${1:?usage: fetch-peers.sh FOLDER}
mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)
# One fetch at a time: benchmarks run side by side share the folder.
exec 9>"$dir/.lock"
flock 9

# "name version" of each package an install would add (not those it would upgrade).
apt-get install -s --no-install-recommends gnome-shell-pomodoro workrave |
  awk '/^Inst / && $3 !~ /^\[/ { sub(/^\(/, "", $3); print $2, $3 }' >"$dir/packages.new"
[ -s "$dir/packages.new" ] || { echo "fetch-peers: apt-get names no package to add" >&2; exit 1; }
if [ -d "$dir/root" ] && cmp -s "$dir/packages.new" "$dir/packages"; then
  rm "$dir/packages.new"
  exit 0
fi

mapfile -t names < <(awk '{ print $1 }' "$dir/packages.new")
(cd "$dir/debs" && apt-get download "${names[@]}")
rm -rf "$dir/root.new" "$dir/schemas.new"
mkdir -p "$dir/root.new" "$dir/schemas.new"
while read -r name version; do
  # The file name spells an epoch's colon as %3a.
  deb=$(ls "$dir/debs/${name}_${version//:/%3a}_"*.deb)
  dpkg -x "$deb" "$dir/root.new"
done <"$dir/packages.new"
glib-compile-schemas --targetdir="$dir/schemas.new" "$dir/root.new/usr/share/glib-2.0/schemas"
rm -rf "$dir/root" "$dir/schemas"
mv "$dir/root.new" "$dir/root"
mv "$dir/schemas.new" "$dir/schemas"
mv "$dir/packages.new" "$dir/packages"
