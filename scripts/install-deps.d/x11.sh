#!/usr/bin/env bash
# The Linux platform layer plays sounds through Qt Multimedia's GStreamer backend, which needs
# the base plugins (playbin, decoders) to build a player at all.
set -euo pipefail
packages=(gstreamer1.0-plugins-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
