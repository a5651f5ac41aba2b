#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native unit tests (in the default build and
# in an optimised one), the page's unit tests under Node, the end-to-end tests against the real
# executable in its own Xvfb display, and the Debian package's checks (which install and remove the
# package on this machine).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests

status=0
echo "== native unit tests"
(cd build && ctest --output-on-failure) || status=1

echo "== native unit tests, optimised build"
# One optimised build beside the default one: the optimiser's deeper analysis raises warnings (taken
# as errors) that the default build never sees. The tests and the shipped executable cover every source.
{ cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build build-release --target native_tests tessaline -j"$(nproc)" &&
  (cd build-release && ctest --output-on-failure); } || status=1

echo "== page unit tests"
node --test tests/unit/ || status=1

echo "== end-to-end tests"
# One file at a time: each starts its own X server and drives real windows with the pointer.
serial=()
node --help | grep -q -- --test-concurrency && serial=(--test-concurrency=1)
node --test "${serial[@]}" tests/e2e/ || status=1

echo "== Debian package"
# Builds the package, validates it, installs it, starts and closes it, and removes it again.
{ tools/package.sh >/dev/null && tests/package/check.sh build/tessaline_*.deb; } || status=1

exit $status
