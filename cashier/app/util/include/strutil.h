// Bounded string helpers and small file helpers shared by both programs.
//
// Every helper takes null pointers as empty texts and never writes past the
// size it is given; a buffer of size 0 is left alone.
#pragma once

#include <stddef.h>
#include <time.h>

// Length of s; 0 for null or empty.
size_t StrLenSafe(const char* s);
// 1 for a non-null, non-empty text.
int StrIsSet(const char* s);
// Removes leading and trailing characters with codes 1 to 32 in place.
char* StrTrim(char* s);
// Removes trailing blanks (code 32 only) in place.
char* StrTrimRight(char* s);
// Case-insensitive comparison (ASCII and CP1251 letters); 0 when equal.
int StrCompareNoCase(const char* a, const char* b);
// Formats into dst of size bytes, always terminated; the formatter's length.
int SafeSnprintf(char* dst, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Appends as much of src as fits, always terminated; returns dst.
char* SafeStrncat(char* dst, const char* src, size_t size);
// Copies at most size - 1 characters, always terminated; returns dst.
char* SafeStrncpy(char* dst, const char* src, size_t size);
// "ERROR: %d" in a buffer of the calling thread.
const char* ErrorCodeText(int code);
// One line from fd into buf of size n (n >= 2): '\r' dropped, '\n' ends the
// line and is not stored, at most n - 1 characters kept (the rest of a long
// line is skipped).  1 when a line was read, 0 at end of file, on an error or
// for a null buffer.
int ReadLine(int fd, char* buf, size_t n);
// Returns its argument.
void* PassThrough(void* p);
// Gives up the processor.
void YieldCpu(void);
// -1, 0, 1 comparing (a, b, c) with (d, e, f), a against d first.
int CompareTriple(long a, long b, long c, long d, long e, long f);
// Turns every '\r' and '\n' into a blank in place.
char* StrNewlinesToBlanks(char* s);
// The digits at the end of s ("" for null).
const char* StrDigitTail(const char* s);
// 1 for a non-empty text of digits only.
int StrIsDigits(const char* s);
// 1 when the first occurrence of word in list stands between sep characters
// or the list's ends.
int StrHasToken(const char* list, const char* word, char sep);
// "%T" and "%d.%m.%Y" of tm (null: local time now) in a buffer of the
// calling thread.
const char* TimeText(const struct tm* tm);
const char* DateText(const struct tm* tm);
