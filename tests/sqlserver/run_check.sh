#!/usr/bin/env bash
# CTest sqlserver_tsql_grammar: writes the statement texts of the SQL Server
# dialect, installs the T-SQL grammar package-lock.json pins into WORK (once:
# again only when the lock file changes), and has check_tsql.js read those
# texts and sql/sqlserver.sql with it.
#
#   run_check.sh STATEMENT_PROGRAM WORK
#
# npm's download cache is kept in WORK as well, so a reinstall needs no
# network once the package has been fetched.
set -euo pipefail
readonly HERE=$(cd "$(dirname "$0")" && pwd)
readonly ROOT=$(cd "$HERE/../.." && pwd)
(($# == 2)) || { echo "usage: $0 STATEMENT_PROGRAM WORK" >&2; exit 2; }
readonly PROGRAM=$1 WORK=$2

install_grammar() {
  if cmp -s "$HERE/package-lock.json" "$WORK/package-lock.json" &&
    [[ -f $WORK/node_modules/node-sql-parser/package.json ]]; then
    return 0
  fi
  echo "run_check: installing the T-SQL grammar (node-sql-parser) into $WORK/node_modules"
  cp "$HERE/package.json" "$HERE/package-lock.json" "$WORK/"
  (cd "$WORK" && npm ci --prefer-offline --cache "$WORK/npm-cache" --ignore-scripts --no-audit --no-fund \
    --loglevel=error >/dev/null)
}

for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "run_check: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
mkdir -p "$WORK"
install_grammar
"$PROGRAM" >"$WORK/statements.jsonl"
exec node "$HERE/check_tsql.js" "$WORK/node_modules" "$WORK/statements.jsonl" "$ROOT/sql/sqlserver.sql" \
  "$HERE/grammar_gaps.json"
