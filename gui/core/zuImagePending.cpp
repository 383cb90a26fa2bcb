// Weak defaults of the memory-icon seam: without the icon module linked in,
// no memory icons can be built.
#include "zuMemIconSeam.h"

__attribute__((weak)) zuImage* zuMemIconSeam_FromRecord(const unsigned char*) { return nullptr; }
__attribute__((weak)) zuImage* zuMemIconSeam_FromBits(unsigned short, unsigned short, unsigned char*) {
  return nullptr;
}
__attribute__((weak)) zuImage* zuMemIconSeam_Builtin(_ZU_TypeMemIcon) { return nullptr; }
