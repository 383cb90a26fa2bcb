// Device root and queue keys.
//
// Every fixed place of the terminal ("/home/user0/...", "/tmp/...", "/dev/ttyS3",
// "/dev/printer0", "/media/usb1", "/data/...") keeps its name in the code and is
// opened through kkt_path(), which puts the folder named by KKT_ROOT in front of
// it (unset or empty: "/", the real device).  The System V keys of the service
// queue (111) and of the card module (7721) can be moved by KKT_SERVICE_KEY and
// KKT_CARD_KEY.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "kkt/widths.h"

#ifdef __cplusplus
#include <string>

namespace kkt {
// The device root folder without a trailing slash ("" for the real device).
std::string root();
// The device path of a fixed place: root() + fixed.
std::string path(const char* fixed);
inline std::string path(const std::string& fixed) { return path(fixed.c_str()); }
}  // namespace kkt

extern "C" {
#endif

// Writes root + fixed into out (at most size bytes with the NUL); returns out,
// or NULL when it does not fit (out then holds an empty string).
char* kkt_path(const char* fixed, char* out, size_t size);

// System V key of the service queue: KKT_SERVICE_KEY or 111.
key_t kkt_service_key(void);
// System V key of the card module queue: KKT_CARD_KEY or 7721.
key_t kkt_card_key(void);

#ifdef __cplusplus
}
#endif
