#!/usr/bin/env bash
# The dependency script against stand-ins for dpkg-query, apt-get, apt-cache, id and
# sudo on a PATH of their own: which packages it names, that it asks apt for the missing
# ones only (and for nothing when none is missing), and that without apt, or without root
# and sudo, it prints the packages and fails before anything is installed.
# Usage: install_deps_test.sh PATH/TO/install-deps
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
BASE="cmake make g++ pkg-config libc-ares-dev libncurses-dev libwslay-dev nettle-dev nlohmann-json3-dev"
WEB="emscripten nodejs npm"

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }
expect_eq() { [[ $1 == "$2" ]] || fail "expected <$2>, got <$1>"; }
expect_has() { [[ $1 == *"$2"* ]] || fail "<$2> not in <$1>"; }
expect_lacks() { [[ $1 != *"$2"* ]] || fail "<$2> unexpectedly in <$1>"; }

# A fresh fake system: `installed` holds "name|provides" lines, `offered` the names apt
# offers, `apt.log` every apt-get call (with "sudo " in front when through sudo).
new_system() {
  case_name=$1
  sys="$work/$case_name"
  mkdir -p "$sys/bin"
  : >"$sys/installed"
  : >"$sys/apt.log"
  printf '%s\n' "$BASE" | tr ' ' '\n' >"$sys/offered"
  echo 0 >"$sys/uid"
  for tool in env grep; do ln -s "$(command -v "$tool")" "$sys/bin/$tool"; done
  cat >"$sys/bin/dpkg-query" <<EOF
#!/bin/bash
while IFS='|' read -r name provides status; do echo "\${status:-ii }|\$name|\$provides"; done <"$sys/installed"
EOF
  cat >"$sys/bin/apt-get" <<EOF
#!/bin/bash
echo "\${SUDOED:-}\$*" >>"$sys/apt.log"
[[ -e "$sys/apt-fails" ]] && exit 100
if [[ \$1 == install ]]; then
  for name in "\${@:2}"; do [[ \$name == -* || \$name == *=* ]] || echo "\$name|" >>"$sys/installed"; done
fi
exit 0
EOF
  cat >"$sys/bin/apt-cache" <<EOF
#!/bin/bash
if /bin/grep -qx "\$2" "$sys/offered"; then echo "  Candidate: 1.0"; else echo "  Candidate: (none)"; fi
EOF
  cat >"$sys/bin/id" <<EOF
#!/bin/bash
/bin/cat "$sys/uid"
EOF
  chmod +x "$sys/bin/"*
}
with_sudo() {
  cat >"$sys/bin/sudo" <<EOF
#!/bin/bash
SUDOED="sudo " exec "\$@"
EOF
  chmod +x "$sys/bin/sudo"
}
install_all() { for name in "$@"; do echo "$name|" >>"$sys/installed"; done; }
run() {
  out=$(PATH="$sys/bin" /bin/bash "$script" "$@" 2>"$sys/stderr")
  status=$?
  err=$(<"$sys/stderr")
  log=$(<"$sys/apt.log")
}

# --print: the groups' packages on one line, nothing asked of the system. The page's
# tools come with the programs unless --no-web leaves them out; the tests need them.
new_system print
for case in \
    "|$BASE $WEB" \
    "--web|$BASE $WEB" \
    "--no-web|$BASE" \
    "--tests|$BASE $WEB libgtest-dev libgmock-dev tmux procps iproute2 util-linux chromium prometheus" \
    "--package --fuzz --bench|$BASE $WEB systemd groff-base mandoc man-db dpkg-dev file gzip iproute2 util-linux mmdebstrap clang libclang-rt-dev libbenchmark-dev" \
    "--no-web --bench|$BASE libbenchmark-dev"; do
  read -ra options <<<"${case%%|*}"
  run "${options[@]}" --print
  expect_eq "$status" 0
  expect_eq "$out" "${case#*|}"
done
for options in "--fast" "--no-web --tests" "--web --no-web"; do
  read -ra options <<<"$options"
  run "${options[@]}"
  expect_eq "$status" 2
  expect_eq "$log" ""
done

# Nothing missing (npm counts as there when an installed package provides it): no apt
# at all, not even an update.
new_system nothing_missing
install_all $BASE emscripten
echo "nodejs|nodejs-dev, npm (= 9.0)" >>"$sys/installed"
run
expect_eq "$status" 0
expect_eq "$log" ""
expect_has "$out" "all 12 packages are installed"

# As root: one update, then exactly the missing packages, without recommended ones (a
# package removed with its configuration kept counts as missing); the page's tools are
# among them by default, and left alone with --no-web.
new_system root_installs_missing
install_all cmake g++ pkg-config libncurses-dev libwslay-dev nettle-dev nlohmann-json3-dev emscripten
echo "make||rc " >>"$sys/installed"
run
expect_eq "$status" 0
expect_eq "$log" $'update -q\ninstall -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 make libc-ares-dev nodejs npm'
run
expect_eq "$log" $'update -q\ninstall -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 make libc-ares-dev nodejs npm'

new_system root_installs_missing_without_web
install_all cmake g++ pkg-config libncurses-dev libwslay-dev nettle-dev nlohmann-json3-dev
run --no-web
expect_eq "$status" 0
expect_eq "$log" $'update -q\ninstall -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 make libc-ares-dev'

# Not root, with sudo: the same through sudo.
new_system sudo_installs_missing
install_all $BASE $WEB
sed -i '/^make|/d' "$sys/installed"
echo 1000 >"$sys/uid"
with_sudo
run
expect_eq "$status" 0
expect_eq "$log" $'sudo update -q\nsudo install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 make'

# Not root and no sudo: the missing packages printed, a failure, apt never called.
new_system no_root_no_sudo
install_all cmake g++ pkg-config libncurses-dev libwslay-dev nettle-dev nlohmann-json3-dev
echo 1000 >"$sys/uid"
run
expect_eq "$status" 1
expect_eq "$log" ""
expect_has "$err" "apt-get install --no-install-recommends make libc-ares-dev $WEB"

# No apt: every package of the chosen groups printed, a failure.
new_system no_apt
rm "$sys/bin/apt-get" "$sys/bin/dpkg-query"
run --fuzz
expect_eq "$status" 1
expect_has "$err" "$BASE $WEB clang libclang-rt-dev"
expect_has "$err" "Fedora and Arch"

# An alternative name: the first one apt offers is asked for.
new_system alternative
install_all $BASE emscripten nodejs npm libgtest-dev libgmock-dev tmux procps iproute2 util-linux prometheus
echo chromium-browser >>"$sys/offered"
run --tests
expect_eq "$status" 0
expect_eq "$log" $'update -q\ninstall -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 chromium-browser'

# apt fails: a failure that names the packages, never "installed".
new_system apt_fails
install_all cmake make g++ pkg-config libncurses-dev libwslay-dev nettle-dev nlohmann-json3-dev
touch "$sys/apt-fails"
run
expect_eq "$status" 1
expect_has "$err" "apt-get install --no-install-recommends libc-ares-dev"
expect_lacks "$out" "are installed"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "install-deps: every case passed"
