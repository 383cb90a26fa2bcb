#!/usr/bin/env bash
# The GUI command channel under ThreadSanitizer: a separate build of the
# toolkit that runs only the multi-thread stress test, the manager's tests,
# the status line changed from another thread while a form runs, and the
# screen channel (its key reader thread posting into a running form).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/tsan"
cmake -S "$top" -B "$build" -G Ninja -DKKT_TSAN=ON -DKKT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target zu_ui_stress zu_ui zuw_statusline_threads zuw_screen_channel -j "${KKT_JOBS:-$(nproc)}" >/dev/null || exit 1

# A race report ends the program with 66 and fails the stage at once.  DirectFB's
# own threads, built without ThreadSanitizer, have been seen to die by a signal
# once in many runs under it; such a death is run once more, and fails the
# stage only when it happens again.
run() {
  local rc
  for attempt in 1 2; do
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$top/tests/tsan.supp" \
      timeout 300 "$build/bin/$1" --gtest_brief=1
    rc=$?
    if [ "$rc" -le 128 ] || [ "$attempt" -eq 2 ]; then return "$rc"; fi
    echo "zu_tsan: $1 died by signal $((rc - 128)); running it once more" >&2
  done
}
run zu_ui_stress || exit 1
run zu_ui || exit 1
run zuw_statusline_threads || exit 1
run zuw_screen_channel || exit 1
echo "zu_tsan: command channel clean under ThreadSanitizer"
