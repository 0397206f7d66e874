# PostgreSQL 15 clusters and the quorbi-backend stand-in for tests and `make run`.
# Source this file; functions register their clean-up in the caller's `cleanups` array.

QB_PG_BIN=${QB_PG_BIN:-/usr/lib/postgresql/15/bin}

# Runs a server-side PostgreSQL program as the cluster owner: as root that is the
# "postgres" system user (initdb and postgres refuse to run as root), otherwise oneself.
qb_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# qb_pg_init DIR: a new cluster in DIR/data, owner role "postgres", trusted connections over
# the unix socket in DIR only (DIR is private to the owner; no TCP listener).
qb_pg_init() {
  local dir=$1
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  qb_pg_as_owner "$QB_PG_BIN/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
}

# qb_pg_start DIR PORT [throwaway]: starts the cluster of DIR with its socket in DIR. Only a
# throw-away cluster (tests, benchmarks) runs without fsync; any other keeps every commit on
# disk, so that a power cut cannot lose or corrupt it.
qb_pg_start() {
  local dir=$1 port=$2 opts="-k $1 -p $2 -c listen_addresses= -c wal_level=logical"
  [ "${3:-}" = throwaway ] && opts="$opts -c fsync=off"
  qb_pg_as_owner "$QB_PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 30 -o "$opts" start >/dev/null ||
    { cat "$dir/postgres.log" >&2; return 1; }
}

qb_pg_stop() {
  local dir=$1
  qb_pg_as_owner "$QB_PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

# qb_pg_psql DIR PORT DB ARGS...: psql as the owner role over the socket, stopping at the
# first error.
qb_pg_psql() {
  local dir=$1 port=$2 db=$3
  shift 3
  PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d "$db" "$@"
}

# qb_pg_migrate DIR PORT DB SOURCE_DIR: creates DB when missing, applies the stand-in
# bootstrap, every migration not applied yet (in name order, recorded in
# standin.schema_migrations), then the stand-in's realtime triggers.
qb_pg_migrate() {
  local dir=$1 port=$2 db=$3 src=$4 f name
  if [ -z "$(qb_pg_psql "$dir" "$port" postgres -tAc "select 1 from pg_database where datname = '$db'")" ]; then
    qb_pg_psql "$dir" "$port" postgres -c "create database $db" || return 1
  fi
  qb_pg_psql "$dir" "$port" "$db" -f "$src/backend/standin/sql/bootstrap.sql" || return 1
  for f in "$src"/backend/supabase/migrations/*.sql; do
    name=$(basename "$f")
    [ -n "$(qb_pg_psql "$dir" "$port" "$db" -tAc "select 1 from standin.schema_migrations where name = '$name'")" ] && continue
    { echo "begin;"; cat "$f"; echo ";"; echo "insert into standin.schema_migrations (name) values ('$name');"; echo "commit;"; } |
      qb_pg_psql "$dir" "$port" "$db" -f - || { echo "migration failed: $f" >&2; return 1; }
  done
  qb_pg_psql "$dir" "$port" "$db" -f "$src/backend/standin/sql/realtime.sql" || return 1
}

# qb_standin_start BIN PGDIR PGPORT DB DATADIR HTTPPORT [EXTRA ARGS...]: starts quorbi-backend
# and waits until it listens; sets QB_STANDIN_PID and QB_STANDIN_PORT.
qb_standin_start() {
  local bin=$1 pgdir=$2 pgport=$3 db=$4 data=$5 port=$6
  shift 6
  mkdir -p "$data"
  chmod 700 "$data"
  rm -f "$data/port"
  "$bin" --db-host "$pgdir" --db-port "$pgport" --db-name "$db" --data "$data" \
    --port "$port" --port-file "$data/port" "$@" >"$data/standin.log" 2>&1 &
  QB_STANDIN_PID=$!
  local _
  for _ in $(seq 1 100); do
    [ -s "$data/port" ] && break
    kill -0 "$QB_STANDIN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$data/port" ]; then
    cat "$data/standin.log" >&2
    return 1
  fi
  QB_STANDIN_PORT=$(cat "$data/port")
}

# Stops what qb_backend_for_tests started in DIR and removes DIR.
qb_backend_teardown() {
  local dir=$1
  if [ -s "$dir/standin.pid" ]; then
    kill "$(cat "$dir/standin.pid")" 2>/dev/null || true
  fi
  [ -d "$dir/pg/data" ] && qb_pg_stop "$dir/pg"
  rm -rf "$dir"
}

# qb_backend_for_tests SRC BUILD: a throw-away cluster and stand-in for the `backend` label;
# exports what the tests need.
qb_backend_for_tests() {
  local src=$1 build=$2 bin="$2/backend/standin/quorbi-backend" dir
  [ -x "$bin" ] || { echo "pg.sh: $bin is not built" >&2; return 1; }
  dir=$(mktemp -d -t qb-pg.XXXXXX) || return 1
  chmod 711 "$dir"  # the cluster owner may differ from us and must reach its folder
  cleanups+=("qb_backend_teardown '$dir'")
  qb_pg_init "$dir/pg" || return 1
  qb_pg_start "$dir/pg" 5432 throwaway || return 1
  qb_pg_migrate "$dir/pg" 5432 quorbi "$src" || return 1
  # The tests and benchmarks sign many users in from one address.
  qb_standin_start "$bin" "$dir/pg" 5432 quorbi "$dir/standin" 0 --codes-per-client 1000000 --codes-per-hour 1000000 || return 1
  echo "$QB_STANDIN_PID" >"$dir/standin.pid"
  export QB_PG_HOST="$dir/pg" QB_PG_PORT=5432 QB_PG_DB=quorbi QB_PG_USER=postgres
  export QB_BACKEND_URL="http://127.0.0.1:$QB_STANDIN_PORT"
  export QB_BACKEND_KEY=sb_publishable_quorbi_local_standin
  export QB_BACKEND_OUTBOX="$dir/standin/outbox.jsonl"
  export QB_BACKEND_BIN="$bin"
  export QB_SQL_DIR="$src/backend"
}
