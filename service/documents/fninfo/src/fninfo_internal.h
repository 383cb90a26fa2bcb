// Helpers shared by the room's sources.
#pragma once

#include <stdint.h>

namespace fninfo {

uint16_t Le16(const uint8_t* p);
uint32_t Le32(const uint8_t* p);
// The DATA of the drive's last answer (after the result byte).
const uint8_t* AnswerData();
// A text field of the command that holds at least one character, its length.
bool HasText(unsigned field);
unsigned TextLen(unsigned field);
// The bytes up to the first NUL (at most n) as a text field.
bool AddBoundedText(const uint8_t* bytes, unsigned n);
// Commit when ok, else roll back.
void End(bool ok);

void RegisterArchiveHandlers();

}  // namespace fninfo
