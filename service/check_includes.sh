#!/usr/bin/env bash
# The rooms' include rule, as far as the compiler cannot see it: a file of the
# service names its headers by their bare name (the build's include paths
# decide what a room may see), never by a path that climbs out of its folder
# or into another room's src/.  Prints every offending line; fails on any.
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")" && pwd)}
bad=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*(\.\./|/src/)|([^>"]*/)?(server|fn|documents|startup)/)' \
        --include='*.cpp' --include='*.h' --include='*.hpp' "$root" || true)
if [ -n "$bad" ]; then
  echo "includes that reach around the rooms' include paths:" >&2
  echo "$bad" >&2
  exit 1
fi
# No rule anywhere (the service's, the cashier's, the end-to-end tests', the
# benchmarks') reaches a room of the service's tests/ or src/ through include
# paths: it links that room's test kit (<room>_testkit).  A room names only
# its own folders (${CMAKE_CURRENT_SOURCE_DIR}/...).
top=$(cd "$root/.." && pwd)
bad=$(grep -rnE '(\$\{_s\}|\$\{CMAKE_SOURCE_DIR\}/service|(^|[ "(])service|\.\./)/?[^ )"]*/(tests|src)([ )"]|$)' \
        --include=CMakeLists.txt --include='*.cmake' --exclude-dir='build*' --exclude-dir='.git' "$top" || true)
if [ -n "$bad" ]; then
  echo "include paths into a room's tests/ or src/ from outside it (link its test kit):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "room includes: clean"
