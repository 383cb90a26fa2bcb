// The seam between the image factories and the one-colour icon class.
//
// The factories build memory icons only through these functions, so that
// they need nothing but the name of the icon class.  The icon module
// (zuMemIcon.cpp) defines them; until it is linked in, the weak defaults in
// zuImagePending.cpp answer null (no memory icons).
#pragma once

#include "zuImage.h"

// A new icon from an inline record (width byte, height byte, bitmap); the
// record has been checked to hold its whole bitmap.
zuImage* zuMemIconSeam_FromRecord(const unsigned char* record);
// A new icon holding a copy of a caller's bitmap.
zuImage* zuMemIconSeam_FromBits(unsigned short width, unsigned short height, unsigned char* bits);
// A new built-in icon (null for a kind above 16).
zuImage* zuMemIconSeam_Builtin(_ZU_TypeMemIcon kind);
