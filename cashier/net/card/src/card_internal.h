// Private helpers of the card room.
#pragma once

#include <stdint.h>

#include <string>

#include "card.h"
#include "kx_cp1251.h"

#define T(literal) KX_CP1251(literal)

namespace card {

// A box through the Notifier; a null Notifier shows nothing (a question is
// then "no").
int Box(FrNotifier* ui, int style, const char* title, const char* text);
// The environment, or null with a log line when nobody bound it.
CardEnv* Env(const char* who);
// The device path of a fixed place.
std::string Path(const char* fixed);
// Size of a file (-1 missing).
long FileSize(const char* fixed);
// Whole file into out; false when it cannot be read whole.
bool ReadFile(const char* fixed, std::string* out);
// Writes a card-data file 0600 atomically (temporary file, fsync, rename,
// folder fsync); false on failure.
bool WriteSecret(const char* fixed, const void* data, size_t n);
void Remove(const char* fixed);
// An amount text ("123.4", "5") rescaled to two fraction digits with the
// point removed ("12340", "500"); false when it is not a plain decimal.
bool AmountDigits(const char* amount, char* out, unsigned size);
// Minor units ("7", "12345") into a decimal text with two fraction digits.
void DigitsToAmount(const char* digits, unsigned n, char* out, unsigned size);
// Copies a field of the record into out (size bytes) when present and
// shorter than size; true when copied.
bool CopyField(const SAproto& r, unsigned tag, char* out, unsigned size);

}  // namespace card

void CardQueue_ResetState();
void CardFile_ResetState();
