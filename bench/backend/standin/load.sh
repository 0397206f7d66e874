#!/usr/bin/env bash
# Load on the stand-in over a throw-away cluster: HTTP clients in a closed loop and realtime
# subscribers (standin_load), with the stand-in's CPU and memory over the measured time.
# Usage: bench/backend/standin/load.sh [build-folder] [seconds] [clients] [subscribers]
# QB_LOAD_SERVER_BUILD names another build folder whose quorbi-backend is measured instead
# (to compare versions). Run it inside `unshare -n` when others use loopback ports too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
clients=${3:-200}
subscribers=${4:-100}
load="$build/bench/backend/standin/standin_load"
[ -x "$load" ] || { echo "no load program at $load" >&2; exit 1; }

export QB_SCRIPTS_DIR="$root/scripts"
source "$root/scripts/lib/pg.sh"
cleanups=()
cleanup() { for c in "${cleanups[@]}"; do eval "$c" >/dev/null 2>&1 || true; done; }
trap cleanup EXIT
qb_backend_for_tests "$root" "$(cd "${QB_LOAD_SERVER_BUILD:-$build}" && pwd)"
pid=$(cat "$(dirname "$(dirname "$QB_BACKEND_OUTBOX")")/standin.pid")

"$load" --url "$QB_BACKEND_URL" --key "$QB_BACKEND_KEY" --outbox "$QB_BACKEND_OUTBOX" \
  --clients "$clients" --subscribers "$subscribers" --seconds "$seconds" --server-pid "$pid"
