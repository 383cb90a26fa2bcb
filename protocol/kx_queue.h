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

}  // namespace kx
