#!/usr/bin/env bash
# The server's two threads under ThreadSanitizer: the queue thread and the
# core thread meeting in the host line (receive ring, print ring, host answer
# buffer) and the real-time requests, in the same build as zu_tsan.sh; and
# the real server process (the kkt program, both threads) driven by the
# client library.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/tsan"
tests=(server_hostline server_core_thread server_server_loop server_core_process)
cmake -S "$top" -B "$build" -G Ninja -DKKT_TSAN=ON -DKKT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target "${tests[@]}" kkt fnsim -j "${KKT_JOBS:-$(nproc)}" >/dev/null || exit 1

names=() pids=()
for t in "${tests[@]}"; do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$top/tests/tsan.supp" \
    timeout 300 "$build/bin/$t" --gtest_brief=1 >"$build/$t.log" 2>&1 &
  names+=("$t")
  pids+=($!)
done
fail=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "server_tsan: ${names[$i]} failed; see $build/${names[$i]}.log" >&2
    tail -n 60 "$build/${names[$i]}.log" >&2
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "server_tsan: queue thread and core thread clean under ThreadSanitizer"
exit $fail
