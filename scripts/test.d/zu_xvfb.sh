#!/usr/bin/env bash
# The toolkit in a window: DirectFB's x11 system under Xvfb, checked by PNG
# screenshots (a drawing and a form; a message box drawn once).  Xvfb runs
# with the GLX extension, without which DirectFB's x11 system crashes; it is
# stopped by its own pid.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/asan}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
cmake --build "$build" --target zu_window zuext_msgbox_window >/dev/null

display=""
for n in $(seq 71 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "zu_xvfb: no free display" >&2; exit 1; }

Xvfb ":$display" -screen 0 320x240x24 -extension GLX -nolisten tcp >"$build/zu_xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "zu_xvfb: Xvfb did not start" >&2; cat "$build/zu_xvfb.log" >&2; exit 1; }

shot="$build/zu_window.png"
rm -f "$shot"
DISPLAY=":$display" ZU_TEST_SHOT="$shot" \
  ZU_TEST_DFBARGS="system=x11,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler" \
  timeout 120 "$build/bin/zu_window" --gtest_brief=1
[ -s "$shot" ] || { echo "zu_xvfb: no screenshot" >&2; exit 1; }
echo "zu_xvfb: screenshot $shot"
# the message box drawn once, read back from the X screen
box="$build/zuext_msgbox_window.png"
rm -f "$box"
DISPLAY=":$display" ZU_TEST_SHOT="$box" \
  ZU_TEST_DFBARGS="system=x11,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler" \
  timeout 120 "$build/bin/zuext_msgbox_window" --gtest_brief=1
[ -s "$box" ] || { echo "zu_xvfb: no screenshot of the message box" >&2; exit 1; }
