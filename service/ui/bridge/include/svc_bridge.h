// The PC bridge: a PC on the USB serial port drives the fiscal service with
// the fiscal command protocol.  Frames, DLE pairs and NAK go to the service
// through the fiscal port (svc_ports.h) and its answers come back; the PC's
// graphic-header upload (0x4F) is answered here and its bitmap made the
// printer's header (a BMP), free-document print data (after 0x70) are
// printed directly, and the option word the PC sets (0x4C) is kept in the
// device-state cache.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "svc_ports.h"

// The relay's state and one pass of it, GUI-free.
class SvcBridge {
 public:
  static constexpr unsigned kInput = 4096;
  // A header upload whose bytes stop for this long fails (above the core's
  // own 2 s gap between the bytes of a frame).
  static constexpr unsigned kUploadQuietMs = 2500;
  // How long a pass waits in the service's receive for the answer of a
  // request it has just passed on.
  static constexpr unsigned kAnswerWaitMs = 200;
  // How long a free document's 0x70 waits for its answer before its data.
  static constexpr unsigned kOpenWaitMs = 5000;

  // Everything back to the start, on the open port fd (not owned).
  void Reset(int fd);
  // One pass: the service's answers to the PC, then up to waitMs for the
  // PC's bytes and their handling.  2 when anything came or was handled, 0
  // when nothing did.  A port at its end (EOF, hang-up, read error) is
  // logged once and no longer read; the pass then waits waitMs without
  // touching it, so a caller's loop does not spin.
  int Relay(unsigned waitMs = 500);

  bool PortGone() const { return gone_; }
  unsigned Received() const { return received_; }
  unsigned Sent() const { return sent_; }
  uint16_t LastCommand() const { return last_; }
  // Each log line (CP1251, without the time stamp).
  std::function<void(const std::string&)> log;
  // After the counters changed.
  std::function<void()> counters;

 private:
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool FromService(unsigned waitMs);
  bool FromPc(unsigned waitMs);
  void Handle();
  bool HandleUpload();
  bool HandleFrame();
  bool HandlePrintData();
  void UploadFailed(int result);
  void WritePc(const char* data, unsigned n);
  void PrintChunk(unsigned n);

  int fd_ = -1;
  bool gone_ = false;
  unsigned received_ = 0, sent_ = 0;
  unsigned char in_[kInput] = {};
  unsigned fill_ = 0;
  uint16_t last_ = 0;
  std::string held_;
  unsigned width_ = 0, height_ = 0;
  unsigned long graphed_ = 0;
  uint64_t lastByte_ = 0;
  uint16_t pendingWord_ = 0;
  bool awaiting_ = false;     // a request went to the service this pass
  bool printFailed_ = false;  // a chunk of the free document's data failed
  int printStatus_ = 0;
};

// The command code of a frame from the PC (for two bytes or fewer: first
// byte × 256 + second), -1 when it does not parse.
int Bridge_FrameCode(const char* data, unsigned len);
// Makes the graph file of W·H·8 bitmap bytes (W columns of 8 pixels, H
// bands of 8 lines) a 1-bit BMP in place: 0, negative when it cannot.
int Bridge_MakeBmp(const char* path, unsigned w, unsigned h);
// The graph file and its folder under the device root.
std::string Bridge_GraphPath();
// Opens the PC's port (the root's /dev/ttyUSB5, else /dev/ttyUSB0) set to
// 57600 8N1 without flow control: the descriptor, or -1.
int Bridge_OpenPort(std::string* path);
// The dialog: its form "kkt_dlg_external.xml" (a log `msg`, the counters
// `send` and `recv`) runs the relay until it ends.
void Bridge_Dialog(SvcNotifier* ui, const char* title);
