#!/usr/bin/env bash
# The build without the page's tools: the project configured with stand-ins for node, npm
# and em++ (a node too old for the page's tools, no em++, an npm whose install fails). In
# each case the configure succeeds, says in one line why the page is left out, and puts
# the page that tells how to build the real one where the server serves from; the real
# page's files are not there.
# Usage: page_tools_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

# stand_in NAME OUTPUT STATUS: a program that prints OUTPUT and exits with STATUS.
stand_in() {
  printf '#!/bin/sh\necho "%s"\nexit %s\n' "$2" "$3" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
mkdir -p "$work/bin"
stand_in node-12 v12.22.9 0
stand_in node-18 v18.19.0 0
stand_in node-20 v20.11.1 0
stand_in em++ "emcc 3.1.6" 0
stand_in npm-offline "npm ERR! code ENOTCACHED" 1

# name | node | npm | em++ | the reason in the one line
cases=(
  "old node|node-12|npm-offline|em++|node 12.22.9 is older than 18); it needs Node.js 18 or later"
  "no em++|node-20|npm-offline|LINEBLOX_EMXX-NOTFOUND|em++, node or npm not found); scripts/install-deps installs"
  "npm fails|node-18|npm-offline|em++|npm ci failed: npm ERR! code ENOTCACHED); scripts/install-deps installs"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case_name node npm emxx reason <<<"$entry"
  build="$work/build-${case_name// /-}"
  [[ $emxx == *NOTFOUND ]] || emxx="$work/bin/$emxx"
  out=$(cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF -DLINEBLOX_NODE="$work/bin/$node" \
    -DLINEBLOX_NPM="$work/bin/$npm" -DLINEBLOX_EMXX="$emxx" 2>&1)
  status=$?
  [[ $status == 0 ]] || fail "configure ended with status $status: $out"
  lines=$(grep -c "browser page" <<<"$out")
  [[ $lines == 1 ]] || fail "$lines lines about the page: $out"
  grep -qF -- "-- The browser page is not built ($reason" <<<"$out" ||
    fail "no line naming the reason <$reason>: $(grep "browser page" <<<"$out")"
  cmp -s "$build/web/index.html" "$source_dir/web/fallback.html" || fail "web/index.html is not the fallback page"
  for file in lineblox.js lineblox_core.wasm style.css; do
    [[ ! -e $build/web/$file ]] || fail "web/$file is there"
  done
done

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "page tools: every case passed"
