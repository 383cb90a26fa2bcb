// The journal's command handlers: reports printed from the journal (0x7C,
// 0x7D, 0x7E, 0x7F, 0x84), the erase with its confirmation (0x85) and one
// raw block for the host (0x86).
#include <string.h>

#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_journal.h"
#include "frame_reader.h"
#include "KxError.h"
#include "journal.h"
#include "journal_replay_internal.h"
#include "numbers.h"
#include "storage.h"

using core::AnswerAddHex, core::CData, core::CMOS, core::CheckShiftClosed, core::CmosW,
    core::EndCommandCommit, core::EndCommandOk, core::EndCommandRollback, core::FieldLength, core::ParseDate,
    core::PrintModeOn, core::ReadClock, core::SetCmdError, core::kCDataRecords, core::seams;
using namespace journal;
using namespace ejcmd;

namespace {

// The text of an optional trailing field and its length (0: empty or absent).
const char* Extra(unsigned k, uint16_t* len) {
  *len = 0;
  if (k >= kCDataRecords || !CData[k].present || !CData[k].text) return nullptr;
  uint16_t n = FieldLength(CData[k].text);
  if (n == 0xFFFF) return nullptr;
  *len = n;
  return CData[k].text;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The optional cycle field: two hex digits of a value not above the
// journal's count of number restarts; empty or absent is 0.
bool ReadCycle(unsigned k, uint8_t sub) {
  uint16_t len;
  const char* t = Extra(k, &len);
  ReqCycle = 0;
  if (len == 0) return true;
  int hi = len == 2 ? Hex(t[0]) : -1, lo = len == 2 ? Hex(t[1]) : -1;
  if (hi < 0 || lo < 0 || hi * 16 + lo > CMOS[ej::kDocCycle]) {
    SetCmdError(KX_E_FIELD_FORMAT, sub);
    return false;
  }
  ReqCycle = (uint8_t)(hi * 16 + lo);
  return true;
}

uint16_t Today() {
  char d[2], t[2];
  ReadClock(d, t);
  return (uint16_t)((uint8_t)d[0] | (uint8_t)d[1] << 8);
}

void Refuse(uint8_t error, uint8_t sub) {
  SetCmdError(error, sub);
  EndCommandRollback();
}

}  // namespace

void DoEJShiftCloseReport() {
  nShift = CData[0].w;
  PrintModeOn();
  if (!PrintShiftCloseReport()) return EndCommandRollback();
  EndCommandOk();
}

void DoEJTimeReport() {
  uint16_t from = CData[0].w, to = CData[1].w;
  if (to < from) return Refuse(KX_E_FIELD_RANGE, 1);
  uint16_t len;
  const char* t = Extra(2, &len);
  uint16_t date = Today();
  if (len != 0 && !ParseDate(t, &date)) return Refuse(KX_E_FIELD_FORMAT, 2);
  g_date = date;
  PrintModeOn();
  if (!PrintJournalDocuments(kSelectByTime)) return EndCommandRollback();
  EndCommandOk();
}

void DoEJNoReport() {
  if (!ReadCycle(2, 2)) return EndCommandRollback();
  if (CData[0].w == 0 || CData[1].w < CData[0].w) return Refuse(KX_E_FIELD_RANGE, 1);
  PrintModeOn();
  if (!PrintJournalDocuments(kSelectByNumber)) return EndCommandRollback();
  EndCommandOk();
}

void DoEJNoDoc() {
  if (!ReadCycle(1, 1)) return EndCommandRollback();
  uint16_t n = CData[0].w;
  if (n == 0 || (ReqCycle == 0 && n > CmosW(cmos::kLastDocNumber))) return Refuse(KX_E_FIELD_RANGE, 0);
  PrintModeOn();
  if (!PrintJournalDocuments(kSelectOne)) return EndCommandRollback();
  EndCommandOk();
}

void DoEJPrint() {
  uint16_t len;
  const char* t = Extra(0, &len);
  if (len != 0) {
    int d[4];
    for (int i = 0; i < 4; ++i) d[i] = len == 4 ? Hex(t[i]) : -1;
    if (d[0] < 0 || d[1] < 0 || d[2] < 0 || d[3] < 0) return Refuse(KX_E_FIELD_RANGE, 0);
    nShift = (uint16_t)((d[0] << 4 | d[1]) | (d[2] << 4 | d[3]) << 8);  // low byte first
  } else {
    uint16_t z = CmosW(cmos::kZReportCount);
    nShift = CmosW(cmos::kShiftStartDate) != 0 ? (uint16_t)(z + 1) : z;
  }
  PrintModeOn();
  if (!PrintJournalShift()) return EndCommandRollback();
  EndCommandOk();
}

void DoEJErase() {
  // Allowed with no shift open, or when the journal is about to reach the
  // end of its file.
  if (CmosW(ej::kFlushedBlock) > 32762 || CheckShiftClosed()) {
    if (IsDoubleClose) {
      if (!JournalInit(true)) return EndCommandRollback();
      return EndCommandCommit();  // the journal's new position is part of the image
    }
    SetCmdError(KX_E_JOURNAL_PRINT_NEEDED, 0);
    EndCommandRollback();
    IsDoubleClose = 1;  // the next request confirms
    return;
  }
  Refuse(KX_E_CLOSE_SHIFT, 0);
}

void DoEJReadBlock() {
  int32_t n = CData[0].n3;
  if (n < 0 || n / 1000 > ej::kLastBlock) return Refuse(KX_E_FIELD_RANGE, 0);
  uint16_t block = (uint16_t)(n / 1000);
  const uint16_t saved_block = iBlock, saved_off = OffBlock, saved_end = endBlock;
  // The block being filled comes from its cache slot, the others from the file.
  bool ok = JournalSeek(block, 0);
  uint8_t data[ej::kBlockSize];
  if (ok) memcpy(data, core::WBuff + 1, sizeof data);
  iBlock = saved_block;
  OffBlock = saved_off;
  endBlock = saved_end;
  if (!ok) return Refuse(KX_E_FLASH_WRITE, 2);
  if (!AnswerAddHex(data, sizeof data)) return EndCommandRollback();
  EndCommandOk();
}

namespace {
bool ReplaySeam(int selection) { return PrintJournalDocuments(selection); }
}  // namespace

void RegisterJournalCmdHandlers() {
  BindCommandHandler(0x7C, DoEJShiftCloseReport);
  BindCommandHandler(0x7D, DoEJTimeReport);
  BindCommandHandler(0x7E, DoEJNoReport);
  BindCommandHandler(0x7F, DoEJNoDoc);
  BindCommandHandler(0x84, DoEJPrint);
  BindCommandHandler(0x85, DoEJErase);
  BindCommandHandler(0x86, DoEJReadBlock);
  seams.PrintJournalDocuments = ReplaySeam;
}
