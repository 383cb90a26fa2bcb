// The fiscal drive's serial line "/dev/ttyS3": raw 115200 baud 8N1, no flow
// control, reads that never block.  Opened once by the server at start-up;
// afterwards only the core thread reads and writes it (FnLinkRead/Write).
#pragma once

namespace core {

// The fiscal drive's serial line, -1 when closed.
extern int FnLinkFd;

// Opens and sets up the line; the descriptor or -1.
int SerialOpen();
// Reads up to len bytes.  timeout 0: only what waits now (0 when nothing);
// else until len bytes came or timeout ms passed (the bytes read so far).
// A negative read error as it came, -1 when the waiting count cannot be had,
// -EIO when the line has hung up (its far end closed: nothing will come).
int SerialRead(int fd, void* buf, int len, unsigned timeout);
// Writes all len bytes: len, a negative write error, or 0 for no data.
int SerialWrite(int fd, const void* data, int len);
// True when the line has hung up or failed and holds no byte to read.
bool SerialHungUp(int fd);
// Discards both directions.
void SerialFlush(int fd);
void SerialClose(int fd);
// The drive link's calls on FnLinkFd: true when exactly len bytes moved
// (reads wait up to 5000 ms).
bool FnLinkRead(void* buf, unsigned short len);
bool FnLinkWrite(const void* data, unsigned short len);

}  // namespace core
