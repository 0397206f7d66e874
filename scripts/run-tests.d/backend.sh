# The `backend` label: a throw-away PostgreSQL 15 cluster with the migrations and a
# quorbi-backend stand-in on a free loopback port.
source "$QB_SCRIPTS_DIR/lib/pg.sh"
qb_backend_for_tests "$(cd "$QB_SCRIPTS_DIR/.." && pwd)" "$(cd "$build" && pwd)" ||
  echo "run-tests: the backend stand-in did not start; backend tests will fail" >&2
