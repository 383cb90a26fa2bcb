// The OFD message out of the fiscal drive and the OFD's answer back into it,
// GUI-free, for both programs: the cashier application (FR_ReadOfdMessage,
// FR_WriteOfdAnswer) and the service program give their own exchange (mutex,
// statuses, boxes) and their own texts.
#pragma once

#include <stddef.h>

#include "KxCommand.h"

// How a caller exchanges one command with the drive and reports.
class OfdDriveLink {
 public:
  virtual ~OfdDriveLink() = default;
  // One exchange: the transport result (0, or a negative client code).
  virtual int Exchange(KxCommand& cmd, unsigned timeout_ms) = 0;
  // A wait notice (UI callers); text from the texts below.
  virtual void Wait(const char* text) { (void)text; }
  // A step failed: transport r (non-zero) or the answer's main error in cmd.
  virtual void Failed(KxCommand& cmd, int r) {
    (void)cmd;
    (void)r;
  }
  // The answer's command could not be built (len bytes).
  virtual void BuildFailed(unsigned len) { (void)len; }
  // The FFD version read on the way (registration parameter 1209).
  virtual void FfdVersion(unsigned v) { (void)v; }
  // The read-out's FFD refresh: by default one query of parameter 1209
  // (5000 ms), a clean answer given to FfdVersion, failures ignored.  A
  // caller with its own cache of the version reads it its own way.
  virtual void RefreshFfdVersion();
};

// Texts and rules (each caller's own).  The step formats take the step's
// name: io "%s ... %i" (name, r), main "%s ... [%02X]: %i(%i)" (name, code,
// main, sub).
struct OfdDriveTexts {
  const char* waitRead;      // the wait notice before the read-out
  const char* waitWrite;     // the wait notice before the write-back
  const char* ioFormat;      // "%s cбой IO: %i"
  const char* mainFormat;    // "%s ошибка [%02X]: %i(%i)"
  const char* zeroSize;      // the drive announced a message of 0 bytes
  const char* shortBlock;    // "%s блок %u: %i байт вместо %u" (name, offset, got, k)
  const char* tooLong;       // "... %u ... %u" (total, buffer size)
  const char* buildFormat;   // "FNReadScript сбой сборки (%i)" (len)
  const char* ofdCode;       // "Cервер ОФД вернул код ошибки %i"
  const char* noAnswer;      // nothing to write back
  const char* saveName;      // the write-back step's name in ioFormat/mainFormat ("FNReadScript")
  unsigned stepMs;           // time-out of every step but the status query and the FFD query
  bool answerOnMainError;    // the answer text copied on the write-back's main error too
  bool failureResetsConn;    // a failed read sets the connection status back to 0 after the cancel
};
// The cashier application's texts and rules.
const OfdDriveTexts* Ofd_CashierTexts();

// Block size of the read-out.
#define OFD_BLOCK 256

// Reads the waiting message into buf: > 0 its length; 0 nothing waits; < 0
// failure (client code or -1) with err (errSize bytes) saying what.  A block
// not carrying exactly its bytes, or a message longer than the buffer, fails
// the read; the drive's read is then cancelled (and, with failureResetsConn,
// its OFD connection status set back to 0).
int Ofd_ReadMessage(OfdDriveLink& link, const OfdDriveTexts& t, char* err, size_t errSize,
                    unsigned char* buf, unsigned size, unsigned* length);
// Hands the OFD's answer to the drive: 0 stored, < 0 failure.  answerText
// (answerSize bytes) receives the OFD's answer text when there is one (on a
// clean answer; with answerOnMainError on a main error too).  The connection
// status is set back to 0 in every case.
int Ofd_WriteAnswer(OfdDriveLink& link, const OfdDriveTexts& t, char* err, size_t errSize,
                    char* answerText, size_t answerSize, const unsigned char* data, unsigned len);
