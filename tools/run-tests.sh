#!/usr/bin/env bash
# Runs the whole test suite: private Xvfb displays and Wine sessions, ctest,
# clean-up. VESK_TEST_SLOTS (default 4) is the number of Wine slots: tests
# that hold the prefix, its server or the display each take one of them.
#   run-tests.sh BUILD_DIR [ctest args...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
source "$root/tools/test-session.sh"
start_test_session "$build" "${VESK_TEST_SLOTS:-4}" || exit 1

cd "$build" && ctest --output-on-failure -j"$(nproc)" --resource-spec-file "$test_slots_spec" "$@"
