// State of the fiscal service's server process shared by the queue loop
// (server_main.cpp) and the answer splitter (splitter.cpp).  Everything here
// is touched by the queue thread only, except where an atomic says otherwise.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace server {
extern int ServiceQueue;  // queue id, -1 until created
extern pthread_t CoreThread;
extern std::atomic<bool> CoreThreadCreated;  // core output is dropped until set

extern uint8_t ReqCode;      // command code of the client frame in work (0: none)
extern uint8_t ReqPacketId;  // its packet id
extern uint8_t ReqDle;       // real-time request in work (0: none)
extern int32_t PrintResult;  // result of the last print job
extern int32_t PrintDetail;  // its detail
extern uint8_t PrintDone;    // 1 once the last print job has ended
extern uint8_t PrintedFlag;  // 1 once a document has been printed since the last DLE '7'
extern uint8_t PrinterError; // 0 or a printer error (KX_E_PRINTER_BUSY..KX_E_PAPER_OUT): replaces the main error of the answer
extern uint8_t PrinterErrorDetail;
extern uint8_t ItemLinesFlag;  // 1 between a receipt item (0x11) and the total (0x12)
extern uint8_t ChequeMode;     // print request kind 5: item lines left out of the receipt file
extern uint8_t DocumentOpen;   // 1 while the last answer's state word had a document in work
// kkt_now_ms() when the frame in work was fed to the core; empty once it has
// been answered.  While a frame waits for its answer the core may be blocked
// in a fiscal-drive command for up to 30 s.
extern std::optional<uint64_t> ReqFedAt;

// The request and print state above as at the program's start (no request
// in work, no print job ended, no printer error, no document open).
// Fixtures call it.
void ServerResetState();
}  // namespace server

// The exchange log of the server (record types of the log: 1 frame, 2 short
// code, 10 text, 11 file, 30 raw text).
void ServerLog(const void* data, int len, unsigned type);
