// The technological monitor: a text console of the fiscal core for the
// service technician, on the core's host line (a client reaches it through
// the raw bypass messages of the service queue).  Entered by command 0x93
// ("Q" leaves it; while it runs the core executes no commands).  At a fatal
// state the core shows the help and the fault registers on the line and goes
// on answering; the console itself then opens with 0x93.
//
// The monitor edits the core's files only through the core's own commit
// path: a load or a copy is assembled in memory and written in one step
// (fn.txt and skl.txt replaced as whole files, the CMOS image taken into the
// core and written with WriteCmosFile), so a process killed in the middle
// leaves every file as it was.  Addresses are bounded by the size of what
// they name: nothing past a file's end is read, written or grown.
#pragma once

#include <stdint.h>

// The console loop; returns 1 when the technician leaves it ("Q") or the
// core thread is being stopped.
int RunMonitor();
// Binds the monitor to the core (its seam).
void RegisterMonitorHandlers();

// The images the monitor can address by number: 0 fn.txt, 1 skl.txt, 2 and 3
// cmos.txt, 4 the core's memory image (the registration record, the drive's
// status record, the block buffer and the drive's request and answer, one
// after another).
namespace monitor {
constexpr int kMemoryImage = 4;
// Size in bytes of image n (0 for a number that names none).
uint32_t ImageSize(int n);
// Reads len bytes of image n at offset; false past its end or when the file
// cannot be read.
bool ReadImage(int n, uint32_t offset, uint8_t* out, uint32_t len);
}  // namespace monitor
