#!/usr/bin/env bash
# Runs the fuzz target of the service's whole request path (queue message,
# server, core, answer) for a bounded time against the real service process
# of the sanitizer build.  Fails when the service crashes, stops answering or
# sends an answer frame with a wrong checksum; the failing input is kept in
# build/fuzz-requests/fuzz_requests.last.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build/asan}
case "$build" in /*) ;; *) build=$top/$build ;; esac
out=$top/build/fuzz-requests
seconds=${KKT_FUZZ_SECONDS:-20}
mkdir -p "$out"
if ! KKT_FUZZ_OUT="$out" "$build/bin/fuzz_requests" "$seconds" >"$out/fuzz_requests.log" 2>&1; then
  echo "fuzz_requests failed; see $out/fuzz_requests.log and $out/fuzz_requests.last" >&2
  tail -n 40 "$out/fuzz_requests.log" >&2
  exit 1
fi
tail -n 1 "$out/fuzz_requests.log"
