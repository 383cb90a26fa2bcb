// The server process's queue thread inside: what its loop, its requests and
// its print requests share (private to the server process).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <deque>
#include <optional>
#include <vector>

namespace server {

// A message for the core that waits until the receive ring has taken the
// bytes of the messages before it.
struct HeldMessage {
  long type;
  std::vector<unsigned char> text;
};
extern std::deque<HeldMessage> g_held;
constexpr size_t kHeldMax = 256;  // more stay in the queue meanwhile
extern bool g_bypass;             // the last message for the core was a bypass message
// When the last client request went to the core, empty once it has been
// answered.  While a request is with the core the loop polls its output
// closely instead of sleeping the idle pause, so the answer goes out as soon
// as it is made.
extern std::optional<uint64_t> g_request_with_core;
// True while a client request is with the core and not yet answered (for at
// most the longest block of the core).
bool RequestWithCore(uint64_t now);

// ---- the loop (server_loop.cpp) ----
// Wakes the loop from its wait (a message received, output of the core).
void WakeLoop();
// Waits up to ms milliseconds for WakeLoop (at once when it came meanwhile).
void ServerWait(unsigned ms);
// How long the loop may wait when a pass found nothing to do (pass 0) or an
// incomplete answer (pass 2): only as long as a running timer allows.
unsigned ServerIdleWaitMs(int pass);
constexpr unsigned kServerIdleWaitMs = 1000;  // the longest wait: stray messages, printer reopen
constexpr unsigned kOutputWaitMs = 250;       // an incomplete answer's stale checks
constexpr unsigned kRingRoomPollMs = 2;       // bytes waiting for room in the core's ring
void Send(long type, uint8_t kind, const void* data, size_t len, bool with_kind = true);
// A receive or a send found the queue removed: the loop makes it again.
void QueueGoneSeen();
void SendAnswerByte(uint8_t b);

// ---- requests (server_requests.cpp) ----
void ClearPrintFields(bool printed);
// A type-1 message (a kind byte and its data).
void HandleRequest(const unsigned char* text, size_t len);
// True for a command message (frame or NAK) that arrives while the
// technological monitor has the core: its bytes would be taken as the
// technician's console commands, so it is dropped unanswered (and the
// console's bypass mode goes on).  Real-time requests still pass.
bool RefusedDuringMonitor(const unsigned char* text, size_t len);
void HoldOrProcess(HeldMessage&& m);
// Feeds what the ring can take and the held messages behind it.
bool FeedCore();
// True while bytes or held messages wait for room in the core's ring.
bool FeedWaiting();
// The answer frame of the core before it goes to the client: receipt files,
// line spacing, the substitute's answer under the client's code.
void PostProcess(unsigned char* a, unsigned n);

// ---- print requests (server_print.cpp) ----
void SendPrnAnswer(int32_t word0);
// A type-5 message: a kind byte and at least one data byte (the buffer has
// a byte more than the message, for the NUL after a path).
void HandlePrint(unsigned char* text, size_t len);

}  // namespace server
