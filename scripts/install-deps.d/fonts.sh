#!/usr/bin/env bash
# Fetches the Quicksand and Nunito TTFs (pinned npm packages) into third_party/fonts/.
# Idempotent: a folder whose stamp names the pinned versions is left alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
dest="$root/third_party/fonts"
nunito="@expo-google-fonts/nunito@0.4.2"
quicksand="@expo-google-fonts/quicksand@0.4.1"
stamp="$nunito $quicksand"

if [ -f "$dest/.stamp" ] && [ "$(cat "$dest/.stamp")" = "$stamp" ]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "fonts: installing npm"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends npm
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$nunito" "$quicksand" >/dev/null)

mkdir -p "$dest"
unpack() { # tarball family weights...
  local tgz=$1 family=$2
  shift 2
  mkdir -p "$work/$family"
  tar -xzf "$tgz" -C "$work/$family"
  for w in "$@"; do
    cp "$work/$family/package/$w/${family}_$w.ttf" "$dest/"
  done
  cp "$work/$family/package/LICENSE_FONT" "$dest/OFL-$family.txt"
}
unpack "$work"/expo-google-fonts-nunito-*.tgz Nunito 500Medium 600SemiBold 700Bold 800ExtraBold
unpack "$work"/expo-google-fonts-quicksand-*.tgz Quicksand 500Medium 600SemiBold 700Bold
echo "$stamp" >"$dest/.stamp"
echo "fonts: installed Nunito and Quicksand into third_party/fonts"
