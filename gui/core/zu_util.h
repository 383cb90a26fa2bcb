// Small utilities that the toolkit exports for the programs.
#pragma once

#include <stdint.h>

// Size in bytes of the file a path names (links followed), -1 when its status
// cannot be read.  The file is neither opened nor changed.
extern "C" int32_t _SYS_FILE_SIZE_NAME(const char* path);
