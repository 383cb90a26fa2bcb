// The replay of the electronic journal to the printer: the searches that
// find where a selection begins (a document by number or by time, the end
// of a shift) and the replay that lays the records out again in 40 columns.
//
// Every walk reads whole records with the journal's record reader, which
// steps over each record by its kind and length; the replay writes the print
// stream only (nothing is journalled again).
#include <string.h>

#include "cmos.h"
#include "core_state.h"
#include "docs_journal.h"
#include "docs_totals.h"
#include "frame_reader.h"
#include "hostline.h"
#include "KxError.h"
#include "journal.h"
#include "journal_replay_internal.h"
#include "layout_blocks.h"
#include "layout_stream.h"
#include "layout_text.h"
#include "numbers.h"

using core::CData, core::CMOS, core::CmosW, core::FirstCopy, core::FlashState, core::PrintStoped,
    core::PrinterStatus, core::PutDateText, core::PutTimeText, core::SetCmdError, core::TestStateWord,
    core::kStJournalFull;
using namespace journal;

uint16_t nNom = 0;
uint32_t nTime = 0;
uint32_t OldTime = 0;
uint8_t No = 1;
uint8_t ReqCycle = 0;

namespace ejcmd {

uint16_t g_first = 0;
uint16_t g_date = 0;

bool Fiscalized() { return (FlashState & 0x04) == 0; }

uint16_t ClosedShifts() { return CmosW(cmos::kZReportCount); }
uint16_t IndexBase() { return CmosW(ej::kIndexBase); }

uint16_t RaiseToUsable(int s) {
  if (s <= 0) s = 1;
  int t = s;
  while (t < ej::kSegments - 2 && !IsSegmentUsable(t)) ++t;
  if (!IsSegmentUsable(t)) {
    // Nothing usable above: the first usable segment of the ring.
    for (t = 1; t < ej::kSegments && !IsSegmentUsable(t); ++t) {
    }
    if (t >= ej::kSegments) t = 1;
  }
  return (uint16_t)(t * ej::kSegmentBlocks);
}

bool SeekBlockStart(uint16_t block) {
  if (!JournalSeek(block, 0)) return false;
  // A record of the segment before may end in this block: the walk begins
  // at the first record that begins here.
  return JournalSyncRecord();
}

int NextRecord(JournalRecord* r) {
  for (;;) {
    int h = JournalReadRecord(r);
    if (h >= 0) return h;
    // Bytes that are no record (a torn or overwritten place): the walk goes
    // on at the next record boundary, which lies past the bytes just read.
    if (!JournalSyncRecord()) return 0;
  }
}

void SeekRecord(const JournalRecord& r) { JournalSeek(r.block, r.offset); }

uint16_t RecNumber(const JournalRecord& r) { return (uint16_t)(r.fields[0] | r.fields[1] << 8); }
uint32_t RecTime(const JournalRecord& r) {
  uint16_t minutes = (uint16_t)(r.fields[2] | r.fields[3] << 8);
  uint16_t date = (uint16_t)(r.fields[4] | r.fields[5] << 8);
  return (uint32_t)date << 16 | minutes;
}

bool FindDocument(uint16_t from) {
  JournalRecord r;
  while (NextRecord(&r) > 0) {
    if (r.kind != ej::kDocStart) continue;
    int32_t d = (int32_t)from - (int32_t)RecNumber(r);
    // A number far above the wanted one belongs to the run before the
    // last restart of the numbers: it counts as earlier.
    if (d < -40000 || d > 0) continue;
    SeekRecord(r);
    return true;
  }
  return false;
}

bool FindDocumentAtTime(uint32_t from) {
  JournalRecord r;
  while (NextRecord(&r) > 0) {
    if (r.kind != ej::kDocStart || RecTime(r) < from) continue;
    SeekRecord(r);
    return true;
  }
  return false;
}

ShiftEnd FindShiftEnd(uint16_t shift) {
  ShiftEnd out;
  JournalRecord r;
  int met = 0;
  bool fiscal = Fiscalized();
  while (NextRecord(&r) > 0) {
    if (r.kind == ej::kDocStart) {
      out.doc_seen = true;
      out.doc_block = r.block;
      out.doc_offset = r.offset;
      continue;
    }
    if (r.kind != ej::kShiftEnd) continue;
    ++met;
    out.ended_any = true;
    if (fiscal ? RecNumber(r) == shift : met >= shift) {
      out.found = true;
      return out;
    }
  }
  return out;
}

bool FindNextDocument() {
  JournalRecord r;
  while (NextRecord(&r) > 0) {
    if (r.kind != ej::kDocStart) continue;
    SeekRecord(r);
    return true;
  }
  return false;
}

}  // namespace ejcmd

using namespace ejcmd;

namespace {

constexpr unsigned kHeaderMode = 44;  // the header of the journal reports: 0 at the start, 1 at the end

int Len(const char* s) { return s ? (int)strlen(s) : 0; }

bool Line(const char* text) { return EmitText(text) && EmitNewLine(); }

int Col() {
  if (RealComment < 0) return 0;
  return RealComment > kLineWidth ? kLineWidth : (int)RealComment;
}

// The amount text of a journalled amount, as its line printed it: the
// journal keeps the digits; sign and currency follow the settings.
int AmountOf(const char* digits, char* out) {
  const char* p = digits;
  bool neg = *p == '-';
  if (neg) ++p;
  int64_t units = 0;
  int n = 0;
  while (*p >= '0' && *p <= '9' && n < 16) units = units * 10 + (*p++ - '0'), ++n;
  bool ok = n > 0 && p[0] == '.' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' && p[3] == 0;
  if (ok) {
    int64_t amount = units * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    return AmountText(neg ? -amount : amount, out);
  }
  // Not an amount of this core: the text as it stands.
  size_t k = strnlen(digits, 31);
  memcpy(out, digits, k);
  out[k] = 0;
  return (int)k;
}

// The amount placed in room r and the line ended (as the amount lines do).
bool PlaceAmount(int r, const char* digits) {
  char text[48];
  int w = AmountOf(digits, text);
  if (r < w) {
    if (!EmitSpaces(r) || !EmitNewLine() || !EmitSpaces(kLineWidth - w)) return false;
  } else if (!EmitSpaces(r - w)) {
    return false;
  }
  return EmitText(text) && EmitNewLine();
}

// A linear barcode of the journal: its printer commands and data as the
// barcode command wrote them (a record of no code it takes is left out).
bool EmitJournalBarcode(const uint8_t params[5], const uint8_t* data, unsigned len) {
  const LinearBarcode code{params[0], params[4], params[1], params[3], params[2]};
  uint8_t out[kLinearBarcodeBytes];
  int n = LinearBarcodeCommands(code, (const char*)data, len > kLinearBarcodeText ? kLinearBarcodeText : len, out);
  if (n < 0) return true;
  if (!EmitRaw(out, n)) return false;
  return !LinearBarcodeNeedsModeRestore(code.symbology) || RestorePrinterMode();
}

// The head of a replayed document: serial and number, date and time.
bool DocumentHead(uint16_t number, uint32_t t) {
  char date[12], time[8];
  PutDateText(date, (uint16_t)(t >> 16));
  PutTimeText(time, (uint16_t)t);
  return EmitSerialDocNo(number) && EmitNewLine() && EmitText(date) && EmitSpaces(25) && EmitText(time) &&
         EmitNewLine();
}

// A text record laid out as the print operation that journalled it.
bool TextRecord(const JournalRecord& r) {
  const char* msg = MsgText(r.index);
  const char* text = (const char*)r.text;
  switch (r.kind) {
    case ej::kLinePart:
    case ej::kLinePart5:
    case ej::kTextPart: {
      if (!EmitText(msg) || !EmitText(text)) return false;
      RealComment += Len(msg) + (int32_t)r.text_len;
      return true;
    }
    case ej::kLine:
      return EmitMsgText(r.index, text);
    case ej::kLineRight:
      return EmitMsgTextRight(r.index, text);
    case ej::kLabelValue:
      return r.index ? EmitMsgValue(r.index, text) : EmitRight(text);
    case ej::kWrapped: {
      char both[512];
      size_t lm = strnlen(msg, 255);
      memcpy(both, msg, lm);
      memcpy(both + lm, text, (size_t)r.text_len + 1);
      return EmitWrapped(both);
    }
    case ej::kAmount: {
      if (!r.index) return PlaceAmount(kLineWidth - Col(), text);
      int col = Col();
      if (!EmitText(msg)) return false;
      int room = kLineWidth - col - Len(msg);
      return PlaceAmount(room < 0 ? 0 : room, text);
    }
    default:
      return false;
  }
}

}  // namespace

bool JournalReplay(int tails) {
  No = 1;
  RealComment = 0;
  bool printed = false;
  uint16_t last = 0;
  JournalRecord r;
  for (;;) {
    if (PrintStoped.load()) return Line(MsgText(23));
    int h = JournalReadRecord(&r);
    if (h <= 0) break;  // the end of the data, or bytes that are no record
    bool ok = true;
    switch (r.kind) {
      case ej::kDocStart: {
        uint16_t m = RecNumber(r);
        uint32_t t = RecTime(r);
        if (m != 0) {
          if (nNom != 0 && m > nNom) return true;
          // Numbers that go down again have restarted: the run asked for ends.
          if (nNom != 0 && printed && m < last) return true;
          if (nTime != 0 && (t > nTime || t < OldTime)) return true;
          OldTime = t;
          No = 0;
          printed = true;
          last = m;
          ok = DocumentHead(m, t);
        } else {
          // The start-up printout: its first line stands for it.
          if (nTime != 0 && t > nTime) return true;
          if (nNom != 0 && g_first == nNom) return true;
          ok = Line(MsgText(35));
        }
        break;
      }
      case ej::kDocEnd:
        ok = EmitRegInnLineReport() && (!tails || !Fiscalized() || PrintTailLines());
        break;
      case ej::kShiftEnd:
        if (nNom == 0 && nTime == 0) return true;
        break;
      case ej::kMessage:
        ok = Line(MsgText(r.index));
        break;
      case ej::kBarcode:
        ok = EmitJournalBarcode(r.fields, r.text, r.text_len);
        break;
      default:
        No = 0;
        ok = TextRecord(r);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

namespace {

const char kTitleShift[] = "\x91\x8C\x85\x8D\x8D\x9B\x89 \x8E\x92\x97\x85\x92 \x88\x87 \x91\x8A\x8B";  // "СМЕННЫЙ ОТЧЕТ ИЗ СКЛ"
const char kTitleByTime[] =
    "\x84\x8E\x8A\x93\x8C\x85\x8D\x92\x9B \x88\x87 \x91\x8A\x8B \x8F\x8E \x82\x90\x85\x8C\x85\x8D\x88";  // "ДОКУМЕНТЫ ИЗ СКЛ ПО ВРЕМЕНИ"
const char kTitleByNumber[] =
    "\x84\x8E\x8A\x93\x8C\x85\x8D\x92\x9B \x88\x87 \x91\x8A\x8B \x8F\x8E \x8D\x8E\x8C\x85\x90\x93";  // "ДОКУМЕНТЫ ИЗ СКЛ ПО НОМЕРУ"
const char kTitleCopy[] =
    "\x8A\x8E\x8F\x88\x9F \x84\x8E\x8A\x93\x8C\x85\x8D\x92\x80 \x88\x87 \x91\x8A\x8B";  // "КОПИЯ ДОКУМЕНТА ИЗ СКЛ"

constexpr unsigned kDocKind = cmos::kDocKind;
constexpr uint8_t kJournalDocKind = 7;

// The checks every journal printout makes before it prints.
bool ReadyToPrint() {
  CMOS[kDocKind] = kJournalDocKind;
  return RequireNoDocument() && CheckPrinterReady() && RestorePrinterMode();
}

bool OpeningHeader() {
  uint8_t b = CMOS[kHeaderMode];
  return PrintHeaderAndCut(b >= 2 ? 0 : 1 - b);
}

// Where the oldest data of the journal begin: its start (index entry 0)
// until the ring has gone round, then the segment after the one being
// written (the writer overwrites the oldest segment by segment).
uint16_t JournalStartBlock() {
  if (TestStateWord(kStJournalFull)) {
    int s = CmosW(ej::kWriteBlock) / ej::kSegmentBlocks + 1;
    return RaiseToUsable(s >= ej::kSegments ? 1 : s);
  }
  return RaiseToUsable(JournalIndexSegment(0));
}

// The first block of index entry k's segment; an entry whose segment the
// ring has overwritten (0) gives the oldest data.
uint16_t EntryBlock(int k) {
  uint16_t s = JournalIndexSegment(k);
  return s ? RaiseToUsable(s) : JournalStartBlock();
}

// Number selections: the highest index entry whose last document lies
// below the wanted number, after going back over `cycle` restarts.
int NumberEntry(uint16_t wanted, uint8_t cycle) {
  int n = (int)ClosedShifts() - (int)IndexBase() - 2;
  if (n < 0) n = 0;
  if (n > ej::kIndexEntries - 2) n = ej::kIndexEntries - 2;
  for (int c = 0; c < cycle; ++c) {
    int found = -1;
    for (int k = n; k >= 1; --k)
      if (JournalIndexDocument(k) > JournalIndexDocument(k + 1)) {
        found = k;
        break;
      }
    n = found > 0 ? found - 1 : 0;
  }
  while (n > 0 && JournalIndexDocument(n) != 0 && JournalIndexDocument(n) >= wanted) --n;
  return n;
}

// Time selections: the last index entry made before the earliest time.
int TimeEntry(uint32_t from) {
  int j = 0;
  int shifts = (int)ClosedShifts() - (int)IndexBase();
  if (shifts >= 1 && JournalIndexTime(0) != 0 && JournalIndexTime(0) < from)
    while (j + 1 < shifts && j + 1 <= ej::kIndexEntries - 1 && JournalIndexTime(j + 1) != 0 &&
           JournalIndexTime(j + 1) < from)
      ++j;
  return j;
}

// Positions the reader on the first document of the selection; false when
// there is none.
bool FindSelection(int selection, uint16_t saved_block, uint16_t saved_off) {
  switch (selection) {
    case kSelectByTime: {
      int j = TimeEntry(OldTime);
      return SeekBlockStart(EntryBlock(j)) && FindDocumentAtTime(OldTime);
    }
    case kSelectByNumber:
    case kSelectOne: {
      int n = NumberEntry(g_first, ReqCycle);
      return SeekBlockStart(EntryBlock(n)) && FindDocument(g_first);
    }
    default:
      // The newest document: its start was recorded where it was written.
      if (saved_block < ej::kFirstBlock || saved_block > ej::kLastBlock || saved_off >= ej::kBlockSize) return false;
      return JournalSeek(saved_block, saved_off) && FindDocument(g_first);
  }
}

// The replay from the place a selection found, or message 21 when it found
// none or the replay printed no document.
bool ReplayFound(bool found) {
  if (!found) return Line(MsgText(21));
  return JournalReplay(0) && (No != 1 || Line(MsgText(21)));
}
}  // namespace

bool PrintJournalDocuments(int selection) {
  No = 1;
  PrintStoped.store(0);
  bool reprint = selection == kSelectNewestReprint;
  bool command = selection <= kSelectOne;
  if (command) {
    if (PrinterStatus[3].load() & 0x08) {
      SetCmdError(KX_E_PAPER_OUT, 0);
      return false;
    }
    if (!ReadyToPrint()) return false;
    FirstCopy = 1;
  }
  if (!reprint && !PrintHeaderAndCut(16)) return false;
  const uint16_t saved_block = iBlock, saved_off = OffBlock;
  switch (selection) {
    case kSelectByTime: {
      nTime = (uint32_t)g_date << 16 | CData[1].w;
      OldTime = (uint32_t)g_date << 16 | CData[0].w;
      nNom = 0;
      g_first = 0;
      break;
    }
    case kSelectByNumber:
      nNom = CData[1].w;
      g_first = CData[0].w;
      nTime = 0;
      break;
    case kSelectOne:
      nNom = CData[0].w;
      g_first = nNom;
      nTime = 0;
      break;
    default:
      nNom = CmosW(cmos::kLastDocNumber);
      g_first = nNom;
      ReqCycle = 0;
      nTime = 0;
      break;
  }
  bool ok = true;
  if (command) {
    const char* title = selection == kSelectByTime ? kTitleByTime : selection == kSelectByNumber ? kTitleByNumber : kTitleCopy;
    ok = Line(title);
  }
  if (ok) ok = ReplayFound(FindSelection(selection, saved_block, saved_off));
  iBlock = saved_block;
  OffBlock = saved_off;
  if (!ok) return false;
  if (reprint) return true;
  return EmitNewLine() && PrintTailLines() && PrintHeaderAndCut(0);
}

bool PrintJournalShift() {
  uint16_t z = ClosedShifts(), base = IndexBase();
  bool fiscal = Fiscalized();
  if (fiscal && !(base < nShift && nShift <= z + 1)) {
    SetCmdError(KX_E_FIELD_RANGE, 0);
    return false;
  }
  const uint16_t saved_block = iBlock, saved_off = OffBlock;
  nNom = 0;
  nTime = 0;
  uint16_t prev = (uint16_t)(nShift - 1);  // the shift whose end begins this one
  bool positioned = false;
  bool from_start = fiscal ? prev <= base : prev == 0;
  int b = fiscal ? JournalShiftStartBlock(nShift) : JournalStartBlock();
  if (b >= 0 && SeekBlockStart((uint16_t)b)) {
    if (from_start) {
      positioned = true;
    } else if (FindShiftEnd(prev).found) {
      FindNextDocument();  // none yet: the replay starts at the end of the data
      positioned = true;
    }
  }
  bool ok = ReadyToPrint() && OpeningHeader() && Line(kTitleShift);
  FirstCopy = 1;
  PrintStoped.store(0);
  if (ok) ok = ReplayFound(positioned);
  iBlock = saved_block;
  OffBlock = saved_off;
  return ok && EmitNewLine() && PrintTailLines() && PrintHeaderAndCut(0);
}

bool PrintShiftCloseReport() {
  uint16_t z = ClosedShifts(), base = IndexBase();
  bool fiscal = Fiscalized();
  if (fiscal && !(base < nShift && nShift <= z)) {
    SetCmdError(KX_E_FIELD_RANGE, 0);
    return false;
  }
  const uint16_t saved_block = iBlock, saved_off = OffBlock;
  nNom = 0;
  nTime = 0;
  bool positioned = false;
  int b = fiscal ? JournalShiftStartBlock(nShift) : JournalStartBlock();
  if (b >= 0 && SeekBlockStart((uint16_t)b)) {
    ShiftEnd e = FindShiftEnd(nShift);
    if (e.found && e.doc_seen) {
      // The close report is the last document before its shift end.
      positioned = JournalSeek(e.doc_block, e.doc_offset);
    }
  }
  bool ok = ReadyToPrint() && OpeningHeader();
  PrintStoped.store(0);
  FirstCopy = 1;
  if (ok) ok = positioned ? JournalReplay(1) : Line(MsgText(21));
  iBlock = saved_block;
  OffBlock = saved_off;
  return ok && EmitNewLine() && PrintHeaderAndCut(0);
}
