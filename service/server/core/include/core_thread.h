// The fiscal core thread and its software timers.
//
// The thread feeds every received byte to the frame reader, runs the executor
// when a frame is complete and moves print data to the host output.  When it
// has nothing to do it sleeps until the host line receives a byte or a timer
// it runs is due (at the latest after kCoreIdleWaitMs), so an idle core uses
// no CPU.
#pragma once

#include <stdint.h>

namespace core {

// Software timers: seven millisecond deadlines on the system's 64-bit
// monotonic clock; 0 is stopped, and a stopped timer counts as expired.
constexpr unsigned kTimerCount = 7;
extern uint64_t TimerCounters[kTimerCount];
void TimerStart(unsigned n, unsigned short ms);
void TimerClear(unsigned n);
bool TimerExpired(unsigned n);
void SleepMs(int, unsigned short ms);

// The thread's main (created by the server after CmosStartup).
void* CoreThreadMain(void*);
// Asks the core thread to stop after its current pass (tests, shutdown).
void CoreThreadStop();
// True from CoreThreadStop until the thread has ended (a console waiting for
// input gives up).
bool CoreThreadStopping();
// Reader idle, monitor mode 0, executor code 0, answer and print ring empty,
// CData and AnswerBuffer cleared; under mutexs.
void ResetCommandState();
// The core's state outside the image as at the program's start: the command
// in work (ResetCommandState), the registration archive not read (FlashState
// 0, FlashHeader empty), no document (DocState 1).  Fixtures call it.
void CoreResetState();
// Prints the printer type on the host line; 1.
int SendPrinterType();
// The start pass: what the last run left unfinished is settled with the
// drive, then the start-up slip is printed.  When the drive does not answer,
// the unfinished document (its command phase, its state and the image's two
// register copies) stays as the cut left it and waits for the drive.
void StartPass();
// True while a document the last run left unfinished waits for the drive:
// the image is not committed, and commands that make or change documents
// or registers are refused.
bool SettlementDue();
// Settles that document when the drive answers now, as a start with the
// drive present would (the drive's start-up check included); true when
// nothing waits any more.  Run before each command while one waits.
bool SettleWithDrive();
// A command whose document the drive may or may not have made (the drive
// fell silent after it was asked): the document waits for the drive as a
// cut found at the start waits, from the end of this command on.
void SettlementWaits();
int StubOk();

constexpr unsigned kCoreIdleWaitMs = 1000;  // the longest sleep of the idle thread
constexpr unsigned kCoverPollMs = 250;      // the printer cover watched meanwhile
// How long the idle core thread may sleep: until the time-out of a frame that
// stopped arriving, kCoverPollMs while the cover is watched, else kCoreIdleWaitMs.
unsigned CoreIdleWaitMs();

// One pass of the core loop; true when it did something.
bool CoreLoopPass();
// The core's start-up steps before its loop (thread start-up and start pass).
void CoreThreadStartup();

// Default operation table of the shift report (8 bytes).
extern uint8_t _OP_SALE[8];
extern const uint8_t opsalePRIM[8];

}  // namespace core
