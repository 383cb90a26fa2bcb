// The session start (0x01), the shift's opening (0x02), the free-resources
// printout (0x03), the X and Z reports (0x30, 0x31) and cash put in and
// taken out (0x32, 0x33).
//
// Opening and closing the shift touch two records: the drive's and the
// core's.  Once the drive has opened or closed its shift the core commits its
// own side whatever happens after (a printing fault is reported in the
// answer, never rolled back into a shift the drive no longer has).
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "docs_fiscal.h"
#include "docs_shifts.h"
#include "docs_totals.h"
#include "frame_reader.h"
#include "fn_link.h"
#include "hostline.h"
#include "journal.h"
#include "layout_text.h"
#include "numbers.h"
#include "shifts_state.h"
#include "storage.h"

using core::AnswerAddClock, core::AnswerAddHexByte, core::AnswerAddHexWord, core::AnswerAddMoney,
    core::AnswerAddText, core::CData, core::CMOS, core::CheckAndSetDateTime, core::CheckRegistrationData,
    core::CheckZReportRoom, core::CmosDW, core::CmosMoney, core::CmosSetDW, core::CmosSetMoney,
    core::CmosSetW, core::CmosW, core::CommitWorkCopy, core::DateToDays, core::EndCommandCommit,
    core::EndCommandOk, core::EndCommandRollback, core::FMState, core::FlashHeader, core::FlashState,
    core::IsWrite, core::MoneyAdd, core::PrintModeOff, core::PrinterStatus, core::PutDateText,
    core::PutTimeText, core::ReadClock, core::ReportsNum, core::SaveCmosRegion, core::Seam, core::SetCmdError,
    core::SetStateWord, core::SleepMs, core::StoreDateTime, core::TestStateWord, core::kStShiftOpen,
    core::seams;

char ShiftCashier[65];
char ShiftInn[13];

ShiftsSeams shifts_seams;

namespace {

constexpr uint64_t kLimitRegister = 0x000003FFFFFF0000ull;  // grand totals, cash in the drawer
constexpr uint16_t kStSessionStarted = 0x0100, kStFnWarning = 0x4000;

bool P1(uint16_t bit) { return (CmosW(cmos::kParam1) & bit) != 0; }
bool P2(uint16_t bit) { return (CmosW(cmos::kParam2) & bit) != 0; }
bool P4(uint16_t bit) { return (CmosW(cmos::kParam4) & bit) != 0; }
bool Monitor() { return CMOS[cmos::kMonitorMode] != 0; }
unsigned Prefix() { return CMOS[cmos::kPrefixCount] ? 2u : 0u; }
bool OutOfLimit(int64_t v) { return (uint64_t)v > kLimitRegister; }

void Today(uint16_t* date, uint16_t* minutes) {
  char d[2], t[2];
  ReadClock(d, t);
  *date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  *minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
}

void StampDocument() {
  uint16_t date, minutes;
  Today(&date, &minutes);
  CmosSetW(cmos::kDocDate, date);
  CmosSetW(cmos::kDocTime, minutes);
}

void StampLastDocument() {
  CmosSetW(cmos::kLastDocDate, CmosW(cmos::kDocDate));
  CmosSetW(cmos::kLastDocTime, CmosW(cmos::kDocTime));
}

// The operator title (20 bytes) as a text.
bool PrintOperatorTitle() {
  char t[cmos::kOperatorTitleLen + 1];
  memcpy(t, CMOS + cmos::kOperatorTitle, cmos::kOperatorTitleLen);
  t[cmos::kOperatorTitleLen] = 0;
  return PrintPart(t);
}

// ---- 0x01 ----

bool PrintSessionStart() {
  uint16_t word = CmosW(cmos::kStateWord);
  if (TestStateWord(kStSessionStarted)) {
    bool ok = CheckShiftAge();
    CmosSetW(cmos::kStateWord, word);
    return ok;
  }
  bool ok = BeginDocument(7);
  CmosSetW(cmos::kStateWord, word);
  if (!ok) return false;
  StampDocument();
  StampLastDocument();
  SetStateWord(kStSessionStarted);
  return PrintDocHead() && EmitNewLine() && PrintMsgWrapped(14) && EndDocPrint();
}

// A start with missing registration data is answered with that error at
// once; the session start still runs (without it the core would refuse
// every ordinary command) and ends without a second answer.
void DoStart() {
  if (!CheckRegistrationData()) {
    EndCommandRollback();
    bool ok = PrintSessionStart();
    PrintModeOff();
    SetStateWord(kStSessionStarted);
    CommitWorkCopy(ok);
    return;
  }
  if (PrintSessionStart()) return EndCommandOk();
  SetStateWord(kStSessionStarted);
  EndCommandRollback();
}

// ---- 0x02 ----

void DoShiftOpen() {
  bool committed = false;  // the drive's shift is open: the core keeps its side
  auto fail = [&] { committed ? EndCommandCommit() : EndCommandRollback(); };
  if (!CheckRegistrationData()) return fail();
  CmosSetDW(kFnDocAtStart, CmosDW(kFnLastDoc));
  if (!ParseCashierField(2)) return fail();
  if (CmosW(cmos::kShiftStartDate) != 0) {
    SetCmdError(KX_E_SHIFT_OPEN_ALREADY, 0);
    return fail();
  }
  if (CMOS[kFatalState] & 0x20) {
    SetCmdError(KX_E_UNKNOWN_COMMAND, FMState[4]);
    return fail();
  }
  bool fiscal = DriveFiscalMode();
  if (fiscal) {
    uint16_t expiry, today, minutes;
    uint8_t left;
    if (!DriveLifetime(&expiry, &left)) return fail();
    Today(&today, &minutes);
    if (DateToDays(expiry) < DateToDays(today)) {
      SetCmdError(KX_E_DRIVE_EXPIRED, 0);
      return fail();
    }
  } else if (CoreFiscalized()) {
    SetCmdError(KX_E_UNKNOWN_COMMAND, FMState[4]);
    return fail();
  }
  if (!BeginDocument(7) || !CheckZReportRoom(true)) return fail();
  uint16_t date = CData[0].w, minutes = CData[1].w;
  if (!CheckAndSetDateTime(date, minutes, false, false)) return fail();
  if (fiscal) {
    // A shift the drive opened while the core did not (the power went in
    // the middle of an opening) is this shift: the core takes it as it is,
    // so the drive is never asked to open a second one.
    bool drive_open = false;
    if (!DriveShiftOpen(&drive_open)) return fail();
    if (!drive_open && !DriveOpenShift()) return fail();
  }
  CmosSetW(cmos::kShiftStartDate, date);
  CmosSetW(cmos::kShiftStartTime, minutes);
  CmosSetW(cmos::kDocDate, date);
  CmosSetW(cmos::kDocTime, minutes);
  SetStateWord(kStShiftOpen);
  committed = true;
  if (!P2(0x0800)) return EndCommandCommit();
  if (!PrintDocHead()) return fail();
  bool ok;
  if (fiscal) {
    ok = PrintDriveDocument(CmosDW(kFnLastDoc));
  } else {
    ok = PrintOperatorTitle() && PrintCashierLine(ShiftCashier) && EmitNewLine() &&
         PrintMsgNumberLine(51, (uint16_t)(CmosW(cmos::kZReportCount) + 1)) && EmitNewLine() &&
         PrintLastFieldText() && EndFiscalDocPrint(0);
  }
  if (!ok) return fail();
  EndCommandCommit();
}

// ---- 0x03 ----

void DoGetResources() {
  uint8_t left = DriveRegistrationsLeft();
  uint16_t start = CmosW(cmos::kShiftStartDate), start_min = CmosW(cmos::kShiftStartTime);
  if (!P1(0x0020)) {
    char when[24];
    if (start) {
      int n = PutDateText(when, start);
      when[n++] = ' ';
      PutTimeText(when + n, start_min);
    }
    bool ok = BeginDocument(7) && PrintDocHead() && EmitNewLine() && PrintMsg(36) && EmitNewLine() &&
              PrintMsgNumber(92, left) && PrintMsgNumber(94, ReportsNum) &&
              PrintMsgRight(95, start ? when : MsgText(37)) && EmitNewLine() && EndDocPrint();
    if (!ok) return EndCommandRollback();
  }
  bool ok = AnswerAddHexByte(left) && AnswerAddHexWord(0) && AnswerAddHexWord(ReportsNum);
  ok = ok && (start ? AnswerAddClock(start, start_min) : AnswerAddText("000000") && AnswerAddHexWord(0));
  if (!ok) return EndCommandRollback();
  EndCommandCommit();
}

// ---- 0x32, 0x33 and the amount document ----

bool PrintAmountDocument(uint8_t msg, int64_t amount, bool extra) {
  if (!PrintDocHead()) return false;
  CountDocument();
  if (!EmitNewLine() || !PrintMsgAmount(msg, amount)) return false;
  if (!Monitor() && extra && !PrintLastFieldText()) return false;
  return EmitNewLine() && EndDocPrint();
}

void DoCashInOut() {
  bool in = CMOS[cmos::kCmdCode] == 0x32;
  int64_t amount = CData[Prefix()].money;
  int64_t cash = CmosMoney(cmos::kCashInDrawer);
  if (!in && amount > cash) {
    SetCmdError(KX_E_NEGATIVE_CASH, 0);
    return EndCommandRollback();
  }
  CMOS[cmos::kDocOperation] = in ? 8 : 9;
  if (!BeginDocument(in ? 8 : 9)) return EndCommandRollback();
  unsigned total = in ? cmos::kCashInTotal : cmos::kCashOutTotal;
  int64_t t = CmosMoney(total);
  MoneyAdd(&t, amount);
  CmosSetMoney(total, t);
  int64_t after = cash;
  MoneyAdd(&after, in ? amount : -amount);
  if (OutOfLimit(after)) {
    SetCmdError(KX_E_AMOUNT_TOO_BIG, KX_SUB_CASH_LIMIT);
    return EndCommandRollback();
  }
  CmosSetMoney(cmos::kCashInDrawer, after);
  if (!PrintAmountDocument(in ? 27 : 28, amount, true)) return EndCommandRollback();
  StampLastDocument();
  if (!Monitor() && !(AnswerAddMoney(cash) && AnswerAddMoney(after))) return EndCommandRollback();
  EndCommandOk();
}

// ---- 0x30, 0x31 ----

// Waits while the printer shows a fault, an open cover or bit 3 of byte 0.
void WaitPrinterReady() {
  if (IsWrite) return;
  for (int i = 0; i < 10000; ++i) {
    if (!(PrinterStatus[1] & 0x44) && !(PrinterStatus[0] & 0x08)) return;
    SleepMs(0, 1);
  }
}

// The closed shift booked in the archive: its record (the closed-shift
// counter, the report's date, the shift's income and expense totals) and
// the count of closed shifts.
void WriteZReportRecord() {
  uint16_t n = CmosW(cmos::kZReportCount);
  uint16_t date = CmosW(cmos::kDocDate);
  zReport[0] = (uint8_t)n;
  zReport[1] = (uint8_t)(n >> 8);
  zReport[2] = (uint8_t)date;
  zReport[3] = (uint8_t)(date >> 8);
  for (int i = 0; i < 8; ++i) {
    zReport[4 + i] = (uint8_t)((uint64_t)TotalOp[0] >> (8 * i));
    zReport[12 + i] = (uint8_t)((uint64_t)TotalOp[2] >> (8 * i));
  }
  if (::WriteZReportRecord()) return;
  // The drive has closed the shift already: it is counted all the same (the
  // counter lives in the settings region and is saved with its sum).
  SetCmdError(KX_E_NONE, 0);
  CmosSetW(cmos::kZReportCount, (uint16_t)(n + 1));
  SaveCmosRegion(0);
  ReportsNum = (uint16_t)(n + 1);
}

// The core's side of a closed shift: counted, totals cleared, shift closed.
void CloseCoreShift(bool fiscalized) {
  if (fiscalized) {
    WriteZReportRecord();
    // The journal's shift index: where the next shift's records begin.
    JournalIndexShiftClose(CmosW(cmos::kDocDate), CmosW(cmos::kDocTime));
  }
  ClearShiftTotals();
  StampLastDocument();
  CmosSetW(cmos::kShiftStartDate, 0);
  CmosSetDW(kFnDocAtStart, CmosDW(kFnLastDoc));
}

bool ShiftCloseBlock(bool fiscal) {
  WaitPrinterReady();
  if (!EmitNewLine()) return false;
  WaitPrinterReady();
  if (FlashHeader[21] != 3) {
    if (!PrintMsgNumberLine(52, CmosW(cmos::kZReportCount)) || !EmitNewLine()) return false;
    for (unsigned k = 0; k < 8; ++k) {
      if (k == 5 || k == 7) continue;
      WaitPrinterReady();
      if (!PrintMsgAmount((uint8_t)(156 + k), TotalOp[k])) return false;
    }
  }
  if (fiscal) {
    uint8_t warn = FMState[8];
    if (warn & 0x01) {
      SetStateWord(kStFnWarning);
      if (!PrintMsg(142)) return false;
    } else if (warn & 0x06) {
      SetStateWord(kStFnWarning);
      if (!PrintMsg(13)) return false;
    }
  }
  return true;
}

void DoShiftReportClose() {
  bool z = CMOS[cmos::kCmdCode] == 0x31;
  // settled: the shift is closed on the core's side (and in the drive); from
  // here every end commits.
  bool settled = false;
  auto finish = [&](bool ok) {
    IsWrite = 0;
    if (settled || ok) {
      if (ok && !Monitor()) SetCmdError(KX_E_NONE, 0);
      return EndCommandCommit();
    }
    EndCommandRollback();
  };
  if (!RequireNoDocument()) return finish(false);
  if (!(FlashState & 0x10)) {
    fn::FlashError = 10;
    SetCmdError(KX_E_NO_REPORT_ROOM, 10);
    return finish(false);
  }
  CmosSetDW(kFnDocAtStart, CmosDW(kFnLastDoc));
  // A Z report's extra field: its two texts must be "name|value"; a second
  // character with low bits set forms the report without printing.
  constexpr unsigned kExtra = 5, kExtra2 = 6;
  if (z && !Monitor() && CData[kExtra].present && CData[kExtra].text) {
    for (unsigned f = 3; f <= 4; ++f)
      if (CData[f].present && CData[f].len && !memchr(CData[f].text, '|', CData[f].len)) {
        SetCmdError(KX_E_TAG_FORMAT, (uint8_t)f);
        return finish(false);
      }
    if (CData[kExtra].len >= 2 && (CData[kExtra].text[1] & 0x0F)) {
      if (P1(0x2000)) {
        SetCmdError(KX_E_FIELD_FORMAT, kExtra);
        return finish(false);
      }
      IsWrite = 1;
    }
  }
  if (P4(0x0001)) {
    if (z)
      StoreDateTime(CData[0].w, CData[1].w);
    else if (Prefix())
      StoreDateTime(CData[0].w, CData[1].w);
  }
  StampDocument();
  bool fiscalized = CoreFiscalized();
  bool fiscal = DriveFiscalMode();
  if (z) {
    if (CmosW(cmos::kShiftStartDate) == 0) {
      SetCmdError(KX_E_OPEN_SHIFT, 0);
      return finish(false);
    }
    if (!ParseCashierField(2)) return finish(false);
    int64_t cash = CmosMoney(cmos::kCashInDrawer);
    if (P2(0x0001) && cash != 0 && !IsWrite) {
      CMOS[cmos::kDocOperation] = 9;
      if (!BeginDocument(9)) return finish(false);
      int64_t out = CmosMoney(cmos::kCashOutTotal);
      MoneyAdd(&out, cash);
      CmosSetMoney(cmos::kCashOutTotal, out);
      if (!PrintAmountDocument(28, cash, false)) return finish(false);
      CmosSetMoney(cmos::kCashInDrawer, 0);
    }
  }
  if (!BeginDocument(z ? 11 : 10)) return finish(false);
  if (z) {
    for (unsigned k = 0; k < 8; ++k) {
      int64_t g = CmosMoney(cmos::kGrandTotals + 8 * k);
      MoneyAdd(&g, CmosMoney(TurnoverReg(k)));
      if (OutOfLimit(g)) {
        SetCmdError(KX_E_AMOUNT_TOO_BIG, 0);
        return finish(false);
      }
      CmosSetMoney(cmos::kGrandTotals + 8 * k, g);
    }
  }
  // the title
  unsigned kind = z ? 11 : 10;
  if (!PrintDocHead() || !EmitNewLine()) return finish(false);
  uint16_t number = (uint16_t)(CmosW(KindCountReg(kind)) + 1);
  if (!z && !PrintMsgNumberLine(48, number)) return finish(false);
  if (z && !fiscalized && !PrintMsgNumberLine(47, number)) return finish(false);
  IncrementCounter(KindCountReg(kind));
  if (!EmitNewLine()) return finish(false);
  if (z) {
    if (fiscal) {
      CMOS[cmos::kCmdPhase] = 7;
      if (!DriveCloseShift()) return finish(false);
      // the drive has closed its shift: so does the core, at once
      memset(TotalOp, 0, sizeof TotalOp);
      settled = true;
    }
  }
  bool ok = true;
  if (z) {
    ok = fiscal ? PrintDriveDocument(CmosDW(kFnLastDoc)) : PrintCashierLine(ShiftCashier);
    if (ok && CData[kExtra2].present) ok = PrintFieldText(kExtra2);
  }
  if (ok && !(z && FlashHeader[21] == 3)) ok = PrintShiftReportBody();
  if (z && settled && !ok) {
    // printing failed after the drive closed: the core closes its side too
    CloseCoreShift(fiscalized);
    return finish(false);
  }
  if (!z) {
    ok = ok && PrintDocTrailer() && PrintTailLines();
    if (!ok) return finish(false);
    StampLastDocument();
    if (PrintHeaderAndCut(0)) FlushPrinter();
    return finish(true);
  }
  if (!ok || !FlushPrinter()) return finish(false);
  CloseCoreShift(fiscalized);
  settled = true;
  ok = !fiscalized || ShiftCloseBlock(fiscal);
  ok = ok && PrintDocTrailer() && (!fiscal || PrintDriveFooter()) && PrintTailLines();
  Seam(seams.WriteJournalShiftEnd);
  if (ok && PrintHeaderAndCut(0)) {
    FlushPrinter();
    // The closed shift's journal after the report, when the settings ask for it.
    if (P1(0x4000) && !IsWrite) {
      journal::nShift = CmosW(cmos::kZReportCount);
      ok = Seam(shifts_seams.PrintJournal);
    }
  }
  finish(ok);
}

}  // namespace

bool ParseCashierField(unsigned n) {
  const char* t = CData[n].present ? CData[n].text : nullptr;
  unsigned len = t ? CData[n].len : 0;
  ShiftInn[0] = 0;
  if (len && t[0] == '|') {
    SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)n);
    return false;
  }
  unsigned name = 0;
  while (name < len && t[name] != '|' && t[name] != 0 && t[name] != '<') ++name;
  if (name < len && t[name] == '|') {
    unsigned inn = len - name - 1;
    const char* v = t + name + 1;
    if (inn > 12) {
      SetCmdError(KX_E_FIELD_SIZE, (uint8_t)n);
      return false;
    }
    for (unsigned i = 0; i < inn; ++i)
      if (v[i] < '0' || v[i] > '9') {
        SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)n);
        return false;
      }
    memset(ShiftInn, ' ', 12);
    memcpy(ShiftInn, v, inn);
    ShiftInn[12] = 0;
  }
  bool colon = name && memchr(t, ':', name) != nullptr;
  if (name == 0 || name >= (colon ? 65u : 57u)) {
    SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)n);
    return false;
  }
  static const char kCashier[] = "\x8A\xA0\xE1\xE1\xA8\xE0: ";  // Кассир:
  unsigned at = 0;
  if (!colon) {
    memcpy(ShiftCashier, kCashier, sizeof kCashier - 1);
    at = sizeof kCashier - 1;
  }
  memcpy(ShiftCashier + at, t, name);
  ShiftCashier[at + name] = 0;
  return true;
}

void RegisterShiftReportHandlers() {
  BindCommandHandler(0x01, DoStart);
  BindCommandHandler(0x02, DoShiftOpen);
  BindCommandHandler(0x03, DoGetResources);
  BindCommandHandler(0x30, DoShiftReportClose);
  BindCommandHandler(0x31, DoShiftReportClose);
  BindCommandHandler(0x32, DoCashInOut);
  BindCommandHandler(0x33, DoCashInOut);
}
