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
echo "room includes: clean"
