#!/usr/bin/env bash
# The GUI command channel under ThreadSanitizer: a separate build of the
# toolkit that runs only the multi-thread stress test.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/tsan"
cmake -S "$top" -B "$build" -G Ninja -DKKT_TSAN=ON -DKKT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zu_ui_stress zu_ui -j "$(nproc)" >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$top/tests/tsan.supp" \
  timeout 300 "$build/bin/zu_ui_stress" --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$top/tests/tsan.supp" \
  timeout 300 "$build/bin/zu_ui" --gtest_brief=1
echo "zu_tsan: command channel clean under ThreadSanitizer"
