// What the frame reader's states share with the packed-document readers.
#pragma once

#include <stdint.h>

namespace core::reader {

// The byte in work (ReceiveBuffer[BPos]).
uint8_t CurByte();
// Counts a frame byte into FrameText; true on a control byte.  A frame that
// would outgrow the frame buffer is refused as a field error (false).
bool CountFrameByte(uint8_t b);
// Takes the next descriptor letter and its state.
void NextFieldLetter();

}  // namespace core::reader
