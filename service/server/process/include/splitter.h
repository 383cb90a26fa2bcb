// The server's host answer buffer and its splitter, and the receipt files.
//
// The core thread appends its host output (answer frames, one-byte answers to
// real-time requests, print data between ESC ESC ESC markers) with
// PutHostAnswer; the queue thread takes it apart with SplitHostAnswer.  Print
// data is printed at once or collected in "/tmp/cheque.tmp" until the
// document is complete; "/home/user0/kx/fiscal_cheque" keeps a copy of the
// last receipt for a repeat print.
#pragma once

#include <optional>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core_seams.h"

constexpr int kHostAnswerSize = 8192;
constexpr char kChequeFile[] = "/tmp/cheque.tmp";
constexpr char kChequeCopyFile[] = "/home/user0/kx/fiscal_cheque";

// After this long without output an incomplete answer is stale.
constexpr uint64_t kSplitStaleMs = 5000;
// The longest the core may be silent inside one command (a fiscal-drive
// command blocks it for up to 30 s): before that, print data and the answer
// of a frame in work are never thrown away.
constexpr uint64_t kCoreBlockMs = 35000;

namespace server {
extern unsigned char HostAnswerBuf[kHostAnswerSize];
extern uint32_t HostAnswerLen;
extern int32_t SplitState;       // 0 between items, 1 answer frame, 2 print data
extern std::optional<uint64_t> HostAnswerTime;  // kkt_now_ms() of the last append, empty after a reset
extern std::mutex HostAnswerLock;
}  // namespace server

// Core output (core thread; the queue thread's own real-time answers too).
// The core thread waits for room; the queue thread never waits (what does
// not fit is kept in order and moved in as soon as there is room).  Returns 1.
int PutHostAnswer(const void* data, unsigned short len);
// The core thread's output wakes the loop once an answer (or a real-time
// answer, console output) or a whole print block is there, or when the
// buffer fills: not once a piece of print data.  The wake-ups so far:
uint64_t HostAnswerWakes();
// The record of the print block whose end marker the core sends next (core
// thread, after the block's print data; core::seams.HostPrintRecord): the
// splitter takes it with that marker.  Returns 1.
int PutHostPrintRecord(const core::PrintRecord& record);
// The records of the print blocks in the buffer, each with the distance from
// the front of its end marker's last escape (for readers of the raw output).
std::vector<std::pair<size_t, core::PrintRecord>> HostAnswerRecords();
// Marks the calling thread as the queue thread (it must never wait for room).
void HostAnswerSetQueueThread();

// Splits the buffer: -1 when it was empty, 0 when bytes were consumed or are
// waiting but no answer is complete, or the length n > 0 of an answer copied
// into out (size bytes; the data part of a queue message, 4095 bytes).
int SplitHostAnswer(unsigned char* out, size_t size);
// Empties the buffer before a new client request.  Complete print data
// still in the buffer is handled first, and print data still coming (the core
// is between the markers) is kept unless it is stale; answers are dropped.
void HostAnswerNewRequest();
// Empties the buffer (start-up).
void HostAnswerClear();
// Empties the buffer for a message of the console (bypass mode), keeping
// print data: at the start of bypass mode as for a new request; inside it the
// console output not yet sent is dropped up to the next print data.
void HostAnswerBypassClear(bool starting);
// The bypass output: print data between the markers still goes to the
// printer; the length of the console output at the front, copied into out (up
// to max bytes) and taken off with HostAnswerDrop once sent, 0 when none is
// there.  *waiting: the rest waits for more of the core (print data, or one
// or two escapes a marker may begin with, for kOutputWaitMs).
size_t HostAnswerBypassPeek(unsigned char* out, size_t max, bool* waiting);
// Takes up to max bytes from the front of the buffer (bypass output).
size_t HostAnswerTake(unsigned char* out, size_t max);
// Copies up to max bytes from the front without taking them, and takes n
// bytes from the front (the queue thread is the only taker).
size_t HostAnswerPeek(unsigned char* out, size_t max);
void HostAnswerDrop(size_t n);
// Bytes waiting in the buffer.
uint32_t HostAnswerPending();

// Prints the pending receipt; 0, a print error or the printer state.
int PrintChequeFile(int copyMark, int keepCopy);
// Clears ItemLinesFlag and deletes both receipt files.
void RemoveChequeFiles();
// True when "/tmp/cheque.tmp" is a regular file of more than 0 bytes.
bool IsChequePending();
// True when the last block added to "/tmp/cheque.tmp" was kept only by its
// record (nothing added since), taken with it: the document is not for the
// paper now, only kept.
bool TakeKeepOnly();
// Copies a file (real paths) in 2048-byte chunks through "<to>.tmp" renamed
// over to; 0 (also for an empty or missing source), -1 from cannot be
// opened, -2 to cannot be created, -3 read error, -4 write error.
int CopyFileChunked(const char* from, const char* to);
// Appends print data to "/tmp/cheque.tmp"; false when it cannot be written.
bool AppendChequeFile(const void* data, size_t len);
