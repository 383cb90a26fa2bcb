// Shared inside the receipts room.
#pragma once

#include <stdint.h>

// The fiscal sign of drive document fd, read back from the drive (0x40),
// kept as the last document's (CMOS 30612) with fd as its number (30616);
// false when the drive does not give it (the number is kept all the same).
bool KeepDriveDocument(uint32_t fd);
