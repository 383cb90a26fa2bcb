// Free (non-fiscal) documents and the graphic header of the fiscal core.
#pragma once

// How long 0x4F waits for each byte of its bitmap.
constexpr unsigned kGraphByteTimeoutMs = 2000;

// Installs the handlers of the room's command codes (once at start-up).
void RegisterFreeDocHandlers();
