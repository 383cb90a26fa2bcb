// Marking codes: what kind of product code a scanned text is, and the
// product code (tag 1162) sent to the fiscal drive for it.
#pragma once

#include <stddef.h>

#define MARK_EAN8 0x4508
#define MARK_EAN13 0x450D
#define MARK_ITF14 0x490E
#define MARK_GS1 0x444D
#define MARK_FUR 0x5246
#define MARK_EGAIS2 0xC514
#define MARK_EGAIS3 0xC51E

// The product-code kind of text (0 not recognised); with check set, GTINs
// must carry a right GS1 check digit.
unsigned Mark_Classify(const char* text, int check);
unsigned Mark_ClassifyChecked(const char* text);
// 0 when the last of the count digits is the GS1 check digit of the others.
int Mark_CheckDigit(const char* digits, unsigned count);
// Appends two upper-case hexadecimal digits per character of text, at most
// count characters, to target (size bytes): 0, or -1 when it would not fit
// (target unchanged).
int Mark_HexAppend(const char* text, char* target, size_t size, unsigned count);
// The product code of a marking code in hexadecimal into out (size bytes):
// its length, 0 for an empty code, -1 when it does not fit (out empty).
int Mark_ProductCode(const char* code, char* out, size_t size);
// The longest product code the drive takes (tag 1162: 32 bytes).
#define MARK_PRODUCT_CODE_MAX 64
