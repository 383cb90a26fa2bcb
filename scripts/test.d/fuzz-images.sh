#!/usr/bin/env bash
# Builds the image decoders' fuzz targets (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a short bounded
# time, in parallel.  Fails when any target finds a crash, a leak, a hang or
# an out-of-bounds access.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$top/build/fuzz
src=$top/gui/core
seconds=${KKT_FUZZ_SECONDS:-20}
cxx=${KKT_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
mkdir -p "$out"

codec=("$src/zuImageCodec.cpp" "$src/zuImageCodecJPEG.cpp" "$src/zuImageCodecPNG.cpp")
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$src" $(pkg-config --cflags libpng16 libjpeg))
libs=($(pkg-config --libs libpng16 libjpeg))

targets=(b16 bmp gif jpeg png)
pids=()
for t in "${targets[@]}"; do
  (
    "$cxx" "${flags[@]}" "$src/fuzz/fuzz_$t.cpp" "${codec[@]}" "${libs[@]}" -o "$out/fuzz_$t"
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

pids=()
for t in "${targets[@]}"; do
  work=$out/corpus-$t
  mkdir -p "$work" "$out/artifacts-$t"
  (
    cd "$out"
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "./fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=0 -artifact_prefix="$out/artifacts-$t/" \
        "$work" "$src/fuzz/corpus/$t" >"$out/fuzz_$t.log" 2>&1
  ) &
  pids+=($!)
done
fail=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    t=${targets[$i]}
    echo "fuzz_$t failed; see $out/fuzz_$t.log and $out/artifacts-$t/" >&2
    tail -n 40 "$out/fuzz_$t.log" >&2
    fail=1
  fi
done
exit $fail
