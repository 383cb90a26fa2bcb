// The OFD exchange: one worker thread carries each message of the fiscal
// drive to the OFD server (the 30-byte header, then the message), reads the
// server's header and answer and hands the answer back to the drive.
// Automatic mode loops in the background; dialog mode is driven by the
// exchange dialog's ticks.  GUI-free: the drive side and the dialog are
// ports (the cashier binds its fiscal layer and the toolkit, the service
// program its own reads, tests their scripts).  Texts given to the ports are
// CP1251.
#pragma once

#include <stddef.h>

#include "ofd_header.h"

// The OFD parameters of the fiscal core (times in milliseconds).
struct OfdParams {
  char server[256];
  unsigned port;
  unsigned period_ms;
  unsigned recv_ms;
  unsigned send_ms;
};

// Overrides of the ofd element (`period`, `sendtime`, `recvtime`, seconds);
// -1 leaves the core's value.
struct OfdOverrides {
  long period_s = -1;
  long send_s = -1;
  long recv_s = -1;
};

// The fiscal side of the exchange.
class OfdDrivePort {
 public:
  virtual ~OfdDrivePort() = default;
  // The core's OFD parameters: 0, or -1 with the box text in err.
  virtual int Params(OfdParams* p, char* err, size_t errSize) = 0;
  // > 0 a message of that length in buf; 0 none waits; < 0 failure with err.
  virtual int ReadMessage(char* err, size_t errSize, unsigned char* buf, unsigned size, unsigned* len) = 0;
  // 0 stored; < 0 failure with err; answerText the OFD's text when it has one.
  virtual int WriteAnswer(char* err, size_t errSize, char* answerText, size_t answerSize,
                          const unsigned char* data, unsigned len) = 0;
  // The dialog's check of waiting documents: 0 with the count, or -1 with
  // the dialog line's text (after "ОШИБКА: ") in err.
  virtual int WaitingDocs(unsigned* count, char* err, size_t errSize) = 0;
  // Waiting documents, 0 also on failure (refreshes the status line).
  virtual unsigned CountWaitDocs() = 0;
  virtual const char* FnNumber() = 0;
  virtual unsigned FfdVersion() = 0;  // the cached FFD version code
  // A message was read out but its cycle failed before an answer reached
  // the drive: the drive's OFD connection status goes back to 0.
  virtual void CycleFailed() {}
  // Binds a new socket to the link's address (Conn_BindSocket by default).
  virtual void BindSocket(int sock, int port);
};

// The dialog and its boxes.
#define OFD_BOX_ERROR 9
#define OFD_BOX_WAIT 4
class OfdUiPort {
 public:
  virtual ~OfdUiPort() = default;
  // A box; autoclose_ms 0 stays until closed.
  virtual void Box(int flags, const char* title, const char* text, unsigned autoclose_ms) = 0;
  // The dialog (common_dlg_ofd.xml, multi-line widget `info`): shown before
  // the first tick, removed after the last; false when it cannot be loaded.
  virtual bool DialogOpen() = 0;
  virtual void DialogClose() = 0;
  virtual void AddLine(const char* text) = 0;  // appended to `info`
  virtual const char* InfoText() = 0;          // the whole `info` text
  virtual void Beep() = 0;
  // Waits one timer period of the form: true when Escape was pressed.
  virtual bool WaitTick() = 0;
};

// The drive port the worker uses (null: none bound, every start fails).
void OFD_BindDrive(OfdDrivePort* drive);

// 0 started; -1 parameters incomplete or no thread (box when ui given).  A
// worker already running is stopped and joined first: one at a time.
int OFD_StartThread(OfdUiPort* ui, int automatic, const OfdOverrides* ov);
// Ends the worker within about 100 ms (connect, send or receive) and joins it.
void OFD_StopThread(OfdUiPort* ui);
void OFD_TriggerExchange();
int OFD_ThreadRunning();   // 1 automatic, 0 dialog mode, -1 none
// The dialog: 1 every document sent, -1 broken off or failed, 0 otherwise.
int OFD_ExchangeDialog(OfdUiPort* ui, unsigned count, const OfdOverrides* ov);
// Dialog-mode cycle steps.
int OFD_StartCycle(OfdUiPort* ui);
int OFD_CheckCycle(OfdUiPort* ui);
// Builds the header for the message in place (FFD code from the message or the cache).
void OFD_BuildHeader(unsigned char hdr[OFD_HEADER_SIZE], const unsigned char* msg, unsigned length);

// What the last cycle left (tests, the service program's error line).
int OFD_GetState();  // 0 idle, 1 connect, 2 send, 3 receive, 4 cycle finished
const char* OFD_GetErrorCopy();
const char* OFD_GetAnswerText();
const char* OFD_GetServer();
unsigned OFD_GetPort();
unsigned OFD_GetPeriod();

// Socket operations (the socket by reference; it is -1 once closed).
int OFD_SockPoll(int* sock, int write, unsigned timeout_ms);
int OFD_SockSend(int* sock, const unsigned char* data, unsigned len, unsigned timeout_ms);
int OFD_SockRecv(int* sock, unsigned char* buf, unsigned len, unsigned timeout_ms);

// The dialog's log (`info`), for the widget of heightPx pixels: while text
// has at least (heightPx - 4) / 8 - 1 line feeds its first line goes (so the
// widget shows (heightPx - 4) / 8 lines); a line feed is added when text does not end with one;
// then line.  text stays within 4096 bytes (the oldest lines go first).
void OFD_MultiLineAppend(char* text, size_t size, int heightPx, const char* line);
