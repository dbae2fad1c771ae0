# Sourced by the test scripts: the shared build lock, the instrumented build
# they share, a free port and a throw-away PostgreSQL server.

# Builds wait for each other on a shared machine (ZU_BUILD_LOCK names the
# lock file; empty turns the lock off).
build_lock=${ZU_BUILD_LOCK-/tmp/zu-build.lock}
locked() {
  if [[ -n $build_lock ]] && command -v flock >/dev/null; then
    flock "$build_lock" "$@"
  else
    "$@"
  fi
}

# The test scripts build from scratch on a fresh machine: compiling each
# target's files together (a unity build) takes about a quarter less CPU time
# than one file at a time. Builds made by hand keep the default, one file at a
# time, which suits editing.
readonly UNITY_BUILD=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)

# build-asan: clang with AddressSanitizer and UndefinedBehaviorSanitizer, every
# library carrying libFuzzer's coverage. The whole test suite runs in it and
# the fuzz targets are built in it, so one instrumented build serves both.
# -O1 keeps the programs fast enough and their stacks readable.
readonly ASAN_BUILD=build-asan
configure_asan_build() {
  locked cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DZU_SANITIZE=address,undefined -DZU_FUZZ=ON -DZU_API_TOOLS=OFF "${UNITY_BUILD[@]}" >/dev/null
}

build_asan() {
  configure_asan_build
  locked cmake --build "$ASAN_BUILD" -j2
}

# build-tsan: ThreadSanitizer (GCC), for the concurrency tests only: the
# service and the unit tests whose subjects are shared between threads.
readonly THREAD_UNITS=(unit_json unit_session unit_handler unit_pool unit_plans_rules unit_plans_pass unit_tempwork_rules
  unit_expiry unit_log unit_background)
build_tsan() {
  locked cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DZU_SANITIZE=thread "${UNITY_BUILD[@]}" >/dev/null
  locked cmake --build build-tsan -j2 --target zu-server "${THREAD_UNITS[@]}"
}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts a PostgreSQL server for the tests (once) and exports ZU_PG_PORT;
# stop_test_postgres removes it again.
test_pg_dir=
start_test_postgres() {
  [[ -n $test_pg_dir ]] && return 0
  test_pg_dir=$(mktemp -u /tmp/zu-test-pg.XXXXXX)
  local port
  port=$(free_port)
  "$ROOT/scripts/pg" start "$test_pg_dir" "$port"
  export ZU_PG_PORT=$port
}
stop_test_postgres() {
  [[ -n $test_pg_dir ]] || return 0
  "$ROOT/scripts/pg" stop "$test_pg_dir" || true
  test_pg_dir=
}
