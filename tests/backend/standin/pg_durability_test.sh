#!/usr/bin/env bash
# The user's cluster keeps every commit on disk; only a throw-away cluster runs without fsync.
set -uo pipefail
export QB_SCRIPTS_DIR="$1"
source "$QB_SCRIPTS_DIR/lib/pg.sh"
dir=$(mktemp -d -t qb-durable.XXXXXX)
chmod 711 "$dir"
trap 'qb_pg_stop "$dir/pg"; rm -rf "$dir"' EXIT
qb_pg_init "$dir/pg" || exit 1
status=0
for mode in "" throwaway; do
  qb_pg_start "$dir/pg" 5432 $mode || exit 1
  fsync=$(qb_pg_psql "$dir/pg" 5432 postgres -tAc 'show fsync')
  want=on
  [ "$mode" = throwaway ] && want=off
  if [ "$fsync" != "$want" ]; then
    echo "FAIL: a cluster started with '${mode:-no mode}' runs with fsync=$fsync, not $want" >&2
    status=1
  fi
  qb_pg_stop "$dir/pg"
done
[ $status -eq 0 ] && echo "PASS: fsync is on unless the cluster is a throw-away one"
exit $status
