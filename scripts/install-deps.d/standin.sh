#!/usr/bin/env bash
# The stand-in backend talks to PostgreSQL through libpq and reads HTTP with Boost.Beast's
# header-only parser.
set -euo pipefail
packages=(libpq-dev postgresql-15 postgresql-client-15 libboost-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
