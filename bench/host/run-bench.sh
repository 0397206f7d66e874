#!/usr/bin/env bash
# Runs a benchmark under an X display of its own with openbox, in a D-Bus session and HOME of
# its own (the probe turns the session's accessibility on).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cleanups=()
trap 'for c in "${cleanups[@]}"; do eval "$c" || true; done' EXIT
source "$root/scripts/lib/xvfb.sh"
qb_start_xvfb || { echo "run-bench: Xvfb did not start" >&2; exit 1; }
"$root/tests/support/private-session.sh" "$@"
