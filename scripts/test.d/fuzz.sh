#!/usr/bin/env bash
# The fuzz targets (kkt_add_fuzzer: the frame reader, the client's answer
# parser, the printer markup, the image decoders), built with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, each run for
# a bounded time (KKT_FUZZ_SECONDS, 20 by default), all at once.  Fails when
# any target finds a crash, a leak, a hang or an out-of-bounds access.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$top/build/fuzz
seconds=${KKT_FUZZ_SECONDS:-20}
cxx=${KKT_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
cc=${KKT_FUZZ_CC:-$(command -v clang-14 || command -v clang)}
jobs=${KKT_JOBS:-$(nproc)}

CC=$cc CXX=$cxx cmake -S "$top" -B "$out" -G Ninja -DKKT_FUZZ=ON -DKKT_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target kkt_fuzzers -j "$jobs" >"$out/fuzz_build.log" 2>&1 ||
  { tail -n 40 "$out/fuzz_build.log" >&2; exit 1; }

names=() pids=()
while read -r name corpus max_len; do
  [ -n "$name" ] || continue
  work=$out/corpus-$name
  mkdir -p "$work" "$out/artifacts-$name"
  (
    cd "$out"
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$out/bin/$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=0 -artifact_prefix="$out/artifacts-$name/" \
        "$work" "$corpus" >"$out/$name.log" 2>&1
  ) &
  names+=("$name")
  pids+=($!)
done <"$out/fuzzers.txt"
[ "${#names[@]}" -gt 0 ] || { echo "fuzz: no fuzz targets" >&2; exit 1; }

fail=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    n=${names[$i]}
    echo "$n failed; see $out/$n.log and $out/artifacts-$n/" >&2
    tail -n 40 "$out/$n.log" >&2
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "fuzz: ${#names[@]} targets clean for ${seconds} s each"
exit $fail
