// The server process's requests: the service requests it answers itself,
// command frames and real-time requests fed into the core's host line in
// their turn (held while the ring is full), and the answers' post-processing.
#include "server_internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "KxError.h"
#include "KxFrame.h"
#include "KxLog.h"
#include "KxService.h"
#include "cmd_table.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "server_main.h"
#include "server_prn.h"
#include "server_state.h"
#include "splitter.h"

using core::CommandFlags, core::CommandHas, core::CurMonState, core::HostReceiveByte, core::HostRingFree,
    core::kCmdItemLinesOff, core::kCmdItemLinesOn, core::kCmdLineSpacing, core::kCmdPrinting,
    core::kCmdPrintsReceipt, core::kCmdRemovesReceipt, core::kCmdStartsReceipt, core::kCmdSubstitute,
    core::kCmdSubstituted, core::kCodeSubstitute;
using namespace server;

namespace server {

using kx::DLE, kx::ETX, kx::FS, kx::NAK, kx::STX;

std::deque<HeldMessage> g_held;
bool g_bypass = false;

namespace {

std::deque<unsigned char> g_pending;  // bytes not yet fed into the ring

void PutHex(unsigned char* at, uint8_t v) { kx::PutHexByte(at, v); }

void Feed(const unsigned char* data, size_t n) { g_pending.insert(g_pending.end(), data, data + n); }

// Feeds the waiting bytes while the ring has room; true when any went in.
bool DrainPending() {
  bool any = false;
  while (!g_pending.empty() && HostRingFree() >= 2) {
    HostReceiveByte(g_pending.front());
    g_pending.pop_front();
    any = true;
  }
  return any;
}

// The stored frame of the substitute code fed in place of a refused one.
std::vector<unsigned char> SubstituteFrame() {
  std::vector<unsigned char> f;
  f.push_back(STX);
  const char* pwd = KxTransferPassword();
  for (int i = 0; i < 4; ++i) f.push_back((unsigned char)pwd[i]);
  f.push_back('0');  // packet id
  f.resize(f.size() + 2);
  PutHex(f.data() + f.size() - 2, kCodeSubstitute);
  f.push_back(FS);
  f.push_back(ETX);
  f.resize(f.size() + 4);
  ServerWriteFrameSum(f.data(), (unsigned)f.size());
  return f;
}

// The real printer's state in the core's printer status bytes: fault (byte 1
// bit 0x40), cover open or not ready (byte 1 bit 0x04), paper end (byte 3 bit
// 0x40), so that the core's checks and the status bytes of its answers see
// what the printer reports.
void PrinterStateToCore(int st) {
  uint8_t b1 = 0x12, b3 = 0x12;
  if (st < 0) b1 |= 0x40;
  if (st == PRN_STATE_NOT_READY) b1 |= 0x04;
  if (st == PRN_STATE_PAPER_OUT) b3 |= 0x40;
  core::PrinterStatus[1] = b1;
  core::PrinterStatus[3] = b3;
}

}  // namespace

void ClearPrintFields(bool printed) {
  PrintResult = 0;
  PrintDetail = 0;
  PrintDone = 0;
  PrinterError = 0;
  PrinterErrorDetail = 0;
  if (printed) PrintedFlag = 0;
}

namespace {

// DLE '8': reprint the last receipt.
uint8_t ReprintLast() {
  bool copied = false;
  std::string cheque = kkt::path(kChequeFile);
  std::string copy = kkt::path(kChequeCopyFile);
  if (!IsChequePending()) {
    struct stat st;
    if (stat(copy.c_str(), &st) != 0 || st.st_size <= 0) return 1;
    if (CopyFileChunked(copy.c_str(), cheque.c_str()) != 0) return 1;
    copied = true;
  }
  if (PrintChequeFile(0, 0) != 0) return 1;
  if (copied) unlink(copy.c_str());
  return 0;
}

void HandleFrame(const unsigned char* d, unsigned n) {
  ClearPrintFields(false);
  ReqCode = ServerHexCode(d + 6);
  ReqPacketId = d[5];
  ServerLog(d, (int)n, 1);
  ReqFedAt = kkt_now_ms();
  if (!ServerFrameSumOk(d, n)) {
    Feed(d, n);  // the core answers with its own sum error
    return;
  }
  if (CommandHas(ReqCode, kCmdSubstituted)) {
    auto f = SubstituteFrame();
    Feed(f.data(), f.size());
    return;
  }
  if (CommandHas(ReqCode, kCmdPrinting)) {
    int st = PrnGetStatus();
    PrinterStateToCore(st);
    if (st != 0) {
      if (st < 0)
        PrinterError = KX_E_PRINTER_FAULT;
      else if (st == 1)
        PrinterError = KX_E_PRINTER_BUSY;
      else if (st == 2)
        PrinterError = KX_E_PAPER_OUT;
      else {
        PrinterError = KX_E_PRINTER_NOT_READY;
        PrinterErrorDetail = (uint8_t)st;
      }
      auto f = SubstituteFrame();
      Feed(f.data(), f.size());
      return;
    }
    if (CommandHas(ReqCode, kCmdStartsReceipt)) RemoveChequeFiles();
    if (CommandHas(ReqCode, kCmdItemLinesOn)) ItemLinesFlag = 1;
    if (CommandHas(ReqCode, kCmdItemLinesOff)) ItemLinesFlag = 0;
  }
  Feed(d, n);
}

// A type-1 kind-1 message with data, in its turn.
void HandleCommand(const unsigned char* d, unsigned n) {
  HostAnswerNewRequest();
  g_request_with_core = kkt_now_ms();
  if (n == 1) {
    if (d[0] == NAK) {
      ServerLog(d, 1, 2);
      ReqFedAt = kkt_now_ms();
      Feed(d, 1);
    } else {
      ReqDle = ReqCode = ReqPacketId = 0;
    }
    return;
  }
  if (n == 2) {
    ReqDle = ReqCode = ReqPacketId = 0;
    ReqFedAt.reset();
    if (d[0] != DLE) return;
    uint8_t c = d[1];
    ReqDle = c;
    ServerLog(d, 2, 2);
    switch (c) {
      case '2': {
        int st = PrnGetStatus();
        uint8_t a = 0x12;
        if (PrintResult != 0) a |= 0x40;
        if (st == 2) a |= 0x20;
        ReqDle = 0;
        SendAnswerByte(a);
        return;
      }
      case '3':
        ReqDle = 0;
        SendAnswerByte(PrnGetStatus() == 3 ? 0x52 : 0x12);
        return;
      case '4':
        ReqDle = 0;
        SendAnswerByte(PrnGetStatus() == 2 ? 0x52 : 0x12);
        return;
      case '8':
        ReqDle = 0;
        SendAnswerByte(ReprintLast());
        return;
      case 'C':
        ReqDle = 0;
        SendAnswerByte(IsChequePending() && PrintChequeFile(1, 0) == 0 ? 0 : 1);
        return;
      case '7':
        ClearPrintFields(true);
        PrnReset();
        Feed(d, 2);
        return;
      default:
        ClearPrintFields(false);
        PrnReset();
        Feed(d, 2);
        return;
    }
  }
  if (n < 13) return;
  HandleFrame(d, n);
}

// A message for the core in its turn: a bypass message or a command.
void ProcessHeld(const HeldMessage& m) {
  if (m.type == KX_MSG_BYPASS_IN) {
    HostAnswerBypassClear(!g_bypass);
    Feed(m.text.data(), m.text.size());
    g_bypass = true;
    return;
  }
  g_bypass = false;  // a command in its turn ends bypass mode
  HandleCommand(m.text.data() + 1, (unsigned)m.text.size() - 1);
}

}  // namespace

bool FeedCore() {
  bool any = DrainPending();
  while (g_pending.empty() && !g_held.empty()) {
    HeldMessage m = std::move(g_held.front());
    g_held.pop_front();
    ProcessHeld(m);
    any = true;
    DrainPending();
  }
  return any;
}

bool FeedWaiting() { return !g_pending.empty() || !g_held.empty(); }

void HoldOrProcess(HeldMessage&& m) {
  g_held.push_back(std::move(m));
  FeedCore();
}

bool RefusedDuringMonitor(const unsigned char* text, size_t len) {
  constexpr uint8_t kMonitorRuns = 0x04;  // bit of CurMonState
  if (len < 2 || text[0] != KX_KIND_CMD || !(CurMonState.load() & kMonitorRuns)) return false;
  if (len == 3 && text[1] == DLE) return false;
  static unsigned refused = 0;
  ++refused;
  if ((refused & (refused - 1)) == 0)
    fprintf(stderr, "kkt: a command sent while the technological monitor runs was dropped (%u so far)\n", refused);
  return true;
}

void HandleRequest(const unsigned char* text, size_t len) {
  uint8_t kind = text[0];
  switch (kind) {
    case KX_KIND_PING: {
      unsigned char five[5] = {0, 0, 0, 0, 0};
      Send(KX_MSG_ANSWER, KX_KIND_PING, five, 5);
      break;
    }
    case KX_KIND_CMD:
      if (len > 1) HoldOrProcess(HeldMessage{KX_MSG_REQUEST, std::vector<unsigned char>(text, text + len)});
      break;
    case KX_KIND_INFO: {
      static const char kBuilt[] = __DATE__;  // "Mmm dd yyyy"
      Send(KX_MSG_ANSWER, KX_KIND_INFO, kBuilt, 11);
      break;
    }
    case KX_KIND_PRN:
      SendPrnAnswer(PrnGetStatus());
      break;
    case KX_KIND_VER: {
      int32_t w[4] = {KX_VERSION_1, KX_VERSION_2, KX_VERSION_3, KX_VERSION_4};
      unsigned char b[16];
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) b[4 * i + k] = (unsigned char)((uint32_t)w[i] >> (8 * k));
      Send(KX_MSG_ANSWER, KX_KIND_VER, b, sizeof b);
      break;
    }
    default:
      break;
  }
}

void PostProcess(unsigned char* a, unsigned n) {
  ServerLog(a, (int)n, 1);
  uint8_t code = ServerHexCode(a + 2);
  uint8_t err = ServerHexCode(a + 13);
  uint32_t flags = CommandFlags(code);
  // the document state (low four bits of the state word, low byte first):
  // where the print data of the next frame belongs
  if (n >= 12) DocumentOpen = (ServerHexCode(a + 8) & 0x0F) != 0;
  if (flags & kCmdPrintsReceipt) {
    // A receipt made without paper is kept, not printed: it waits for a
    // print on request and is the kept copy.  A close that failed keeps the
    // receipt for a retried close or a repeat print.
    bool keep_only = TakeKeepOnly();
    if (err == 0 && keep_only)
      CopyFileChunked(kkt::path(kChequeFile).c_str(), kkt::path(kChequeCopyFile).c_str());
    else if (err == 0)
      PrintChequeFile(0, 1);
  } else if (flags & kCmdRemovesReceipt) {
    if (err == 0) RemoveChequeFiles();
  }
  if ((flags & kCmdLineSpacing) && n >= 43) PrnSetLineSpacing((ServerHexCode(a + 39) & 0x7F) + 2);
  if (flags & kCmdSubstitute) {
    PutHex(a + 2, ReqCode);
    a[1] = ReqPacketId;
    if (PrinterError) {
      PutHex(a + 13, PrinterError);
      PutHex(a + 15, PrinterErrorDetail);
    }
    ServerWriteFrameSum(a, n);
  }
}


}  // namespace server
