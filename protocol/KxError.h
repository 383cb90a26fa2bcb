// Texts of the fiscal error codes.
//
// Every answer of the fiscal core carries a main and a sub error byte; these
// turn the main byte into the Russian text shown to the user (CP1251).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The constant text of the low 8 bits of code; never null.
const char* FR_ErrorText(unsigned code);
// Formats into buf with the caller's format three values: main & 0xFF,
// sub & 0xFF and FR_ErrorText(main); returns buf.  The usual format is
// "%02X:%02X %s"; buf must hold the longest text (70 characters) and the codes.
char* FR_ErrorFmtText(char* buf, const char* fmt, unsigned main, unsigned sub);

#ifdef __cplusplus
}
#endif
