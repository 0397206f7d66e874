#!/usr/bin/env bash
# The now-playing tests play a generated track in a real player with its MPRIS plugin:
# sox and ffmpeg make the file, mpv plays it, mpv-mpris puts it on the session bus.
set -euo pipefail
packages=(mpv mpv-mpris sox ffmpeg)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "install-deps (now playing): installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
