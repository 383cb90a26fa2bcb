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
# No room's tests reach another room's tests/ or src/ through their include
# paths: they link that room's test kit (<room>_testkit).  (The rooms of ui/
# still name folders; kkt_room adds the test kit beside them.)
bad=$(grep -rnE '(\$\{_s\}|\$\{CMAKE_SOURCE_DIR\}/service)/[^ )]*/(tests|src)([ )]|$)' --include=CMakeLists.txt \
        --exclude-dir=ui "$root" || true)
if [ -n "$bad" ]; then
  echo "test include paths into another room's tests/ or src/ (link its test kit):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "room includes: clean"
