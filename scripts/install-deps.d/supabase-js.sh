#!/usr/bin/env bash
# The hosted service's official JavaScript client, pinned by tests/backend/standin/client's lock file,
# for the backend test that drives the stand-in with it. Needs Node.js 20 or later.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
dir="$root/tests/backend/standin/client"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "supabase-js: installing nodejs and npm"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends nodejs npm
fi

stamp="$dir/node_modules/.lock-stamp"
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
(cd "$dir" && npm ci --silent --no-audit --no-fund --ignore-scripts)
echo "$want" >"$stamp"
echo "supabase-js: installed the client into tests/backend/standin/client/node_modules"
