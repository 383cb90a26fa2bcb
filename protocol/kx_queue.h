// Queue access shared by the client's operations (not part of the library's
// interface).  The *_locked helpers expect the client mutex held.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mutex>

#include "KxService.h"

namespace kx {

std::mutex& client_mutex();
// msgsnd of one message with IPC_NOWAIT: 0, or -3.
int send_locked(long type, const void* text, size_t n);
// Removes every waiting answer (types 2 and 4).
void flush_locked();
// Waits for a type-2 kind-3 answer (others dropped), copies it into the
// cleared prnResponse: 0, or -4 when none came before the time-out.
int wait_prn_answer_locked(unsigned timeout_ms);
// A receive buffer one byte longer than any message of the protocol, so that
// an over-long message is seen as such (received with MSG_NOERROR).
struct RecvMsg {
  long type;
  unsigned char text[KX_MSG_TEXT_MAX + 1];
};

// Non-blocking receive of one message (text up to size bytes, extra flags
// added to IPC_NOWAIT): the text length, or -1 when none came.
long receive_locked(void* msg, size_t size, long type, int flags);

// The same, waiting until the deadline (kkt_now_ms) for a message to come:
// one look at once, then a receive that blocks until a message arrives, cut
// at the deadline and again every poll step after it (so a wait ends when
// its time is over, at most one step later, and a long wait costs no
// wake-ups before).  -1 when none came in time, or at once with errno E2BIG
// when the first message of the type is longer than size.
long receive_until_locked(void* msg, size_t size, long type, int flags, uint64_t deadline);
// True when the first waiting message of the type is longer than any
// message of the protocol (looked at without taking it); false when it is
// not, or when the system cannot show it.
bool first_is_oversized_locked(long type);
// Takes the first waiting message of the type off the queue if it is longer
// than any message of the protocol: true when one was taken.
bool take_oversized_locked(long type);

}  // namespace kx
