#!/usr/bin/env bash
# The terminal's build: every deliverable cross-built for 32-bit ARM and the
# fiscal side's tests run under qemu-arm (see scripts/cross-armhf).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec "$top/scripts/cross-armhf"
