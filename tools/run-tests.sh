#!/usr/bin/env bash
# Runs the whole test suite: private Xvfb, one Wine session, ctest, clean-up.
#   run-tests.sh BUILD_DIR [ctest args...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
source "$root/tools/test-session.sh"
start_test_session "$build" || exit 1

cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@"
