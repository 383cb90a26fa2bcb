// The emulated host line of the fiscal core.
//
// Client bytes enter the core one at a time through HostReceiveByte (queue
// thread).  DLE and the byte after it form a real-time request that is
// answered at once; every other byte goes into the receive ring
// ReceiveBuffer, which the core thread reads at BPos.  The core's output goes
// straight to the server's host answer buffer (PutHostAnswer, splitter.h).
//
// Values shared by the two threads are atomics; the ring's write index and
// its resets are guarded by mutexs (HostLinkLock / HostLinkUnlock).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "KxFrame.h"

namespace core {

constexpr int kReceiveRingSize = 4096;  // a power of two: indexes wrap by & (kReceiveRingSize - 1)
static_assert((kReceiveRingSize & (kReceiveRingSize - 1)) == 0);
constexpr int kPrinterRingSize = 1024;
constexpr unsigned char kDLE = kx::DLE;

extern unsigned char ReceiveBuffer[kReceiveRingSize];
extern std::atomic<uint16_t> OldPos;  // write index (next free place), under mutexs
extern std::atomic<uint16_t> BPos;    // read index, core thread only
extern std::atomic<uint8_t> HB;       // last byte given to HostReceiveByte
extern std::atomic<uint8_t> HBReady;  // a byte was put into the ring and not yet looked at
extern std::atomic<uint8_t> WaitSRequest;  // after a DLE: the next byte is a real-time request

extern unsigned char BufferPrinter[kPrinterRingSize];  // print-layer ring (core thread)
extern uint16_t StartBufPrinter;
extern uint16_t PosBufPrinter;
extern std::atomic<int32_t> LenBufPrinter;
extern std::atomic<uint8_t> PBfinish;
extern uint8_t PBReady;
extern std::atomic<uint8_t> HBfinish;
extern uint8_t KX410_PrintMode;
extern uint8_t FreeDocument;

extern std::atomic<uint8_t> PrinterStatus[5];  // answered to DLE '1'..'5'
extern std::atomic<uint8_t> CurCmdState;       // answered to DLE '0'
extern std::atomic<uint8_t> CurMonState;       // answered to DLE '9'
extern std::atomic<uint8_t> PrintStoped;       // set by DLE '6'
extern std::atomic<uint8_t> Print_Ready;       // set by DLE '7'
extern std::atomic<uint8_t> is_cmdLowPower;    // set by DLE 'A'

extern pthread_mutex_t mutexs;

// One byte from the host (queue thread).  The caller keeps the ring from
// overrunning: feed only while HostRingFree() >= 2.
void HostReceiveByte(int byte);
// Core output: a block, one byte (both go to PutHostAnswer).
void HostSendBlock(const void* data, int len);
void HostSendByte(int byte);
void HostTxByte(int byte);
// Moves every byte waiting in BufferPrinter to the host output (core thread).
void HostFlushPrinter();
// Resets the line (server start-up, before the core thread exists).
void HostLinkReset();
void HostLinkLock();
void HostLinkUnlock();
// True when ReceiveBuffer holds an unread byte.
bool HostRingHasByte();
// Places left in the ring before it would overrun (0..kReceiveRingSize - 1).
int HostRingFree();
// The core's line speed request: no effect on the emulated line.
void HostSetBaud(const char* rate);
// With a null handle: *waiting = bytes in the host answer buffer when ask is
// 1, else 0; returns 0.
int HostLineStatus(void* handle, int* waiting, int ask);
// For an idle core thread: waits up to ms milliseconds for a byte to arrive
// in the ring (returns at once when one is there); true when one is there.
bool HostWaitInput(unsigned ms);
// Wakes every thread waiting in HostWaitInput (a stop).
void HostWakeWaiters();

// ---- print stream kept by the core ----
// Writes bytes unchanged into the print ring (only in print mode).
void PrinterPutRaw(const void* data, uint16_t len);
// The cover bit of the printer status; false with error 23/0 on a printer fault.
bool PrinterCoverOpen();
// Sends a NUL-ended text on the host line and sets HBfinish.
void HostSendText(const char* text);

}  // namespace core
