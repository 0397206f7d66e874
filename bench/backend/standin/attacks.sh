#!/usr/bin/env bash
# Hostile clients at the stand-in's HTTP bounds (standin_attacks) over a throw-away cluster,
# with the stand-in at its default bounds except the per-address mail bound, which would hide
# the project's. Prints one table row per attack: what the attacker got, the stand-in's memory
# and the ordinary client's answer times meanwhile.
# Usage: bench/backend/standin/attacks.sh [build-folder]   (inside `unshare -n`)
# QB_ATTACKS_SERVER_BUILD names another build folder whose quorbi-backend is attacked instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-build}" && pwd)
attacks="$build/bench/backend/standin/standin_attacks"
[ -x "$attacks" ] || { echo "no attack program at $attacks" >&2; exit 1; }

export QB_SCRIPTS_DIR="$root/scripts"
source "$root/scripts/lib/pg.sh"
cleanups=()
cleanup() { for c in "${cleanups[@]}"; do eval "$c" >/dev/null 2>&1 || true; done; }
trap cleanup EXIT
dir=$(mktemp -d -t qb-attacks.XXXXXX)
chmod 711 "$dir"
cleanups+=("qb_backend_teardown '$dir'")
qb_pg_init "$dir/pg"
qb_pg_start "$dir/pg" 5432 throwaway
qb_pg_migrate "$dir/pg" 5432 quorbi "$root"
qb_standin_start "$(cd "${QB_ATTACKS_SERVER_BUILD:-$build}" && pwd)/backend/standin/quorbi-backend" "$dir/pg" 5432 quorbi "$dir/standin" 0 \
  --codes-per-client 1000000
echo "$QB_STANDIN_PID" >"$dir/standin.pid"

"$attacks" --port "$QB_STANDIN_PORT" --key sb_publishable_quorbi_local_standin --outbox "$dir/standin/outbox.jsonl" \
  --server-pid "$QB_STANDIN_PID"
