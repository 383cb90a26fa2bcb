// Small utilities that the toolkit exports for the programs.
#pragma once

#include <stdint.h>

// Size in bytes of the file a path names (links followed), -1 when its status
// cannot be read.  The file is neither opened nor changed.
extern "C" int32_t _SYS_FILE_SIZE_NAME(const char* path);

// Writes value low byte first into out[0..1]; answers value.
unsigned short word_to_intel(unsigned short value, unsigned char* out);
// Writes value low byte first into out[0..3]; answers value.
unsigned int dword_to_intel(unsigned int value, unsigned char* out);
// Lower-cases the letters A..Z in place (other bytes stay); null gives null.
char* str_lwr(char* text);
// Parses a dotted quad into out[0..3], first octet first: 1, or 0 on failure.
// The toolkit's own two-argument form with C++ linkage: the C library's
// inet_aton(const char*, struct in_addr*) stays what it is for everyone else.
int inet_aton(const char* text, unsigned char* out);
