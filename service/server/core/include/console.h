// The core's text console over the emulated host line: one-character input
// from the receive ring, hex output, editable hex and decimal fields and the
// cursor moves of an ANSI terminal.  The technological monitor, the fiscal
// drive's start-up dialog and the journal rebuild talk to the technician
// through these.  Core thread only.
#pragma once

#include <stdint.h>

namespace core {

constexpr uint8_t kConsoleEsc = 0x1B;

// The characters of the hex or decimal field last shown or edited.
extern char TmpArr[9];

// Waits for the next byte of the ring and takes it (upper: 'a'..'z' become
// 'A'..'Z').  While the core thread is being stopped it answers ESC at once,
// so every field and command gives up.
uint8_t MonReadChar(bool upper);
// The next byte waiting in the ring without taking it; -1 when none waits.
int MonPeekChar();
// MonReadChar (upper) until '?', ESC or 'A'..'Z'.
uint8_t MonReadLetter();
// MonReadLetter and its echo (ESC is not echoed).
uint8_t MonReadCommand();
// The next command letter must be `letter` (then the cursor moves back over
// two places); false on ESC or another letter.
bool MonConfirm(uint8_t letter);

// Two, four or eight upper-case hex digits, most significant first (also left
// in TmpArr).
void MonPutHex2(uint8_t v);
void MonPutHex4(uint16_t v);
void MonPutHex8(uint32_t v);
void MonCursorLeft();
void MonCursorBack2();
void MonCursorBack(int places);
// A counter that overwrites itself: four places left, then the word in hex.
void MonShowWord(uint16_t v);

// Editable fields: the value is shown, the cursor moves back over it, and up
// to 8, 4 or 2 hex digits are typed over it (backspace forgets the last one,
// CR keeps the shown digits not typed over).  false on ESC (value unchanged).
bool MonInputHex8(uint32_t* value);
bool MonInputHex4(uint16_t* value);
bool MonInputHex2(uint8_t* value);
// A two-digit decimal field kept as BCD; asked again while below min or above
// max.  false on ESC.
bool MonInputDec2(uint8_t* bcd, uint8_t min, uint8_t max);
// CR LF, the prompt left-aligned in 32 characters, then up to 20 characters
// until CR (each echoed) read as a money amount.  false on ESC or when the
// text is not an amount.
bool MonReadAmount(int64_t* value, const char* prompt);
// Two hex characters (either case) as a byte added to *sum; false when one is
// not a hex digit.
bool MonHexByte(uint8_t* value, uint8_t* sum);

}  // namespace core
