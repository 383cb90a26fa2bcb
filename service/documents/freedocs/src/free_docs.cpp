// Free (non-fiscal) documents: 0x50 opens one, 0x51 and 0x56 print its
// lines, 0x52 ends it; 0x70 runs a free document's start checks only; 0x72
// is accepted without effect; 0x4F takes a graphic header bitmap as raw
// bytes after its frame.
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_free.h"
#include "docs_totals.h"
#include "frame_reader.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "layout_text.h"

using core::AnswerError, core::CData, core::CMOS, core::CheckDocState, core::CheckShiftClosed, core::CmosSetW,
    core::CmosW, core::EndCommandCommit, core::EndCommandOk, core::EndCommandRollback, core::FreeDocument,
    core::HostWaitInput, core::IncDocCounter, core::PrintModeOn, core::ReceiveBuffer, core::ReceiveNextPos,
    core::ResetReceiver, core::SetCmdError, core::SetStateWord, core::WaitCoverClose, core::kCDataRecords;

namespace {

constexpr uint8_t kFreeState = 0x80;  // document state 7
constexpr int kFreeKind = 4;

void DoNonFiscalOpen() {
  PrintModeOn();
  if (!BeginDocument(kFreeKind)) return EndCommandRollback();
  SetStateWord(7);  // the state word and DocState, so that 0x17 and the start-up see it
  if (!PrintDocHead() || !PrintMsg(75)) return EndCommandRollback();
  EndCommandCommit();
}

// Each field of the command printed in lines of 40 characters: for 0x51 the
// line field and every field after it, for 0x56 every line field.
void DoNonFiscalLines() {
  if (!CheckDocState(kFreeState)) return EndCommandRollback();
  PrintModeOn();
  for (unsigned f = 0; f < kCDataRecords && CData[f].present; ++f) {
    if (!CData[f].text) break;
    if (!PrintFieldWrapped(CData[f].text)) return EndCommandRollback();
  }
  EndCommandCommit();
}

void DoNonFiscalClose() {
  if (!CheckDocState(kFreeState)) return EndCommandRollback();
  PrintModeOn();
  CmosSetW(cmos::kLastDocDate, CmosW(cmos::kDocDate));
  CmosSetW(cmos::kLastDocTime, CmosW(cmos::kDocTime));
  SetStateWord(0);
  bool ok = PrintMsg(76) && ((CmosW(cmos::kParam1) & 0x0001) || PrintTailLines()) && PrintHeaderAndCut(0);
  if (!ok) return EndCommandRollback();
  EndCommandCommit();
}

// The printer probe: a printer that is not ready (fault, paper end, cover
// open) is refused at once, before the document start stamps anything and
// without a transaction (the image is not written).
void DoNonFiscalFree() {
  if (!CheckPrinterReady()) return AnswerError(CMOS[cmos::kCmdError], CMOS[cmos::kCmdSubError]);
  if (!BeginDocument(kFreeKind)) return EndCommandRollback();
  IncDocCounter = 0;
  WaitCoverClose = 0;
  EndCommandOk();
}

void DoNoOp72() { EndCommandOk(); }

// The next raw byte of the host line, waiting up to timeout_ms for it.
bool ReadHostByte(uint8_t* b, unsigned timeout_ms) {
  uint64_t deadline = kkt_now_ms() + timeout_ms;
  for (;;) {
    uint16_t pos;
    if (ReceiveNextPos(&pos)) {
      *b = ReceiveBuffer[pos];
      return true;
    }
    uint64_t now = kkt_now_ms();
    if (now >= deadline) return false;
    HostWaitInput((unsigned)(deadline - now));
  }
}

// Two answers: the first when the frame is taken, the second when the
// bitmap's bytes have come.  The bytes are held until all have come and only
// then written into the print stream: a host that stops sending gets error
// 4/0 after the wait and nothing of its bitmap is printed.
void DoSetGraphHeader() {
  if (!CheckShiftClosed()) {
    FreeDocument = 0;
    return EndCommandRollback();
  }
  unsigned width = CData[1].b, height = CData[2].b;
  // The receiver is emptied before the first answer goes out: the host may
  // send the bitmap's first bytes the moment it has that answer.
  ResetReceiver();
  EndCommandOk();
  FreeDocument = 1;
  static uint8_t bitmap[72 * 36 * 8];
  unsigned n = width * height * 8;
  for (unsigned i = 0; i < n; ++i) {
    if (!ReadHostByte(&bitmap[i], kGraphByteTimeoutMs)) {
      FreeDocument = 0;
      ResetReceiver();
      SetCmdError(KX_E_FRAME_SUM, 0);
      return EndCommandRollback();
    }
  }
  // The bytes reach the printer as print data, which three ESC bytes end:
  // an ESC of the bitmap goes as SUB (0x1A), so that no bitmap ends the
  // print data early and hands the rest of it to the host as answer bytes.
  for (unsigned i = 0; i < n; ++i)
    if (bitmap[i] == 0x1B) bitmap[i] = 0x1A;
  PrintModeOn();
  const uint8_t size[4] = {(uint8_t)width, 0, (uint8_t)height, 0};
  bool ok = EmitRaw(size, 4) && EmitRaw(bitmap, (int)n);
  FreeDocument = 0;
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

}  // namespace

void RegisterFreeDocHandlers() {
  BindCommandHandler(0x50, DoNonFiscalOpen);
  BindCommandHandler(0x51, DoNonFiscalLines);
  BindCommandHandler(0x52, DoNonFiscalClose);
  BindCommandHandler(0x56, DoNonFiscalLines);
  BindCommandHandler(0x70, DoNonFiscalFree);
  BindCommandHandler(0x72, DoNoOp72);
  BindCommandHandler(0x4F, DoSetGraphHeader);
}
