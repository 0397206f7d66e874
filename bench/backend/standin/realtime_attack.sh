#!/usr/bin/env bash
# Attacks on the stand-in's realtime over a throw-away cluster (standin_realtime_attack), each against a
# fresh stand-in, with the stand-in's memory and a friend's change delay before and under it.
# Usage: bench/backend/standin/realtime_attack.sh [build-folder] [attack...]
#   attacks: idle channels channels-spread messages (all by default)
# QB_LOAD_SERVER_BUILD names another build folder whose quorbi-backend is attacked instead;
# QB_ATTACK_HOLD the seconds the attack holds before the measurement (15).
# Run it inside `unshare -n`: the attacks bind 127.0.0.x source addresses.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-build}" && pwd)
shift || true
attacks=("$@")
[ ${#attacks[@]} -gt 0 ] || attacks=(idle channels channels-spread messages)
program="$build/bench/backend/standin/standin_realtime_attack"
[ -x "$program" ] || { echo "no attack program at $program" >&2; exit 1; }

export QB_SCRIPTS_DIR="$root/scripts"
source "$root/scripts/lib/pg.sh"
for attack in "${attacks[@]}"; do
  (
    cleanups=()
    cleanup() { for c in "${cleanups[@]}"; do eval "$c" >/dev/null 2>&1 || true; done; }
    trap cleanup EXIT
    qb_backend_for_tests "$root" "$(cd "${QB_LOAD_SERVER_BUILD:-$build}" && pwd)"
    pid=$(cat "$(dirname "$(dirname "$QB_BACKEND_OUTBOX")")/standin.pid")
    case $attack in
      idle) args=(--attack idle --sockets 500 --per-address 500) ;;
      channels) args=(--attack channels --sockets 450 --per-address 450) ;;
      channels-spread) args=(--attack channels --sockets 450 --per-address 1) ;;
      messages) args=(--attack messages --sockets 553 --per-address 50) ;;
      *) echo "unknown attack $attack" >&2; exit 1 ;;
    esac
    "$program" --url "$QB_BACKEND_URL" --key "$QB_BACKEND_KEY" --outbox "$QB_BACKEND_OUTBOX" --server-pid "$pid" \
      "${args[@]}" --hold "${QB_ATTACK_HOLD:-15}"
  )
done
