// The widths the whole system is built with.  The terminal is a 32-bit ARM
// machine: file offsets and time are 64-bit there too (the build defines
// _FILE_OFFSET_BITS=64 and _TIME_BITS=64), so a journal past 2 GiB, a file
// size or a date after 2038 means the same on the terminal as here.  Every
// program and library includes this through its platform headers, so a part
// built without those settings does not compile.
#pragma once

#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
static_assert(sizeof(off_t) == 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "64-bit time: build with _TIME_BITS=64");
#else
_Static_assert(sizeof(off_t) == 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");
_Static_assert(sizeof(time_t) == 8, "64-bit time: build with _TIME_BITS=64");
#endif
