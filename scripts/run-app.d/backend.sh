# `make run`: the stand-in backend on 127.0.0.1:54321 over a per-user PostgreSQL cluster,
# started unless something already answers on that port. It keeps running after the app.
source "$here/lib/pg.sh"
qb_run_backend() {
  local src bin data pgdir
  src=$(cd "$here/.." && pwd)
  bin="$(cd "$build" && pwd)/backend/standin/quorbi-backend"
  if (exec 3<>/dev/tcp/127.0.0.1/54321) 2>/dev/null; then
    return 0
  fi
  data="${XDG_DATA_HOME:-$HOME/.local/share}/QuorbiFocus/standin"
  mkdir -p "$data"
  chmod 700 "$data"
  if [ "$(id -u)" -eq 0 ]; then
    # The cluster owner is the postgres system user, which cannot enter root's home.
    pgdir=/var/lib/postgresql/quorbi-standin
  else
    pgdir="$data/pg"
  fi
  [ -d "$pgdir/data" ] || qb_pg_init "$pgdir" || return 1
  if qb_pg_as_owner "$QB_PG_BIN/pg_ctl" -D "$pgdir/data" status >/dev/null 2>&1 &&
    [ "$(qb_pg_psql "$pgdir" 5432 postgres -tAc 'show fsync')" = off ]; then
    # Left running without fsync by an earlier version: start it again with fsync on.
    qb_pg_stop "$pgdir"
  fi
  if ! qb_pg_as_owner "$QB_PG_BIN/pg_ctl" -D "$pgdir/data" status >/dev/null 2>&1; then
    qb_pg_start "$pgdir" 5432 || return 1
  fi
  qb_pg_migrate "$pgdir" 5432 quorbi "$src" || return 1
  qb_standin_start "$bin" "$pgdir" 5432 quorbi "$data/server" 54321 || return 1
  echo "run-app: stand-in backend on http://127.0.0.1:54321 (pid $QB_STANDIN_PID, sign-in codes in $data/server/outbox.jsonl)"
}
qb_run_backend || echo "run-app: the stand-in backend did not start; study with me stays offline" >&2
