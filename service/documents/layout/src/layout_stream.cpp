// The print stream layer: the print ring writers, the stream operations, the
// printer command strings, the printer status checks and the journal records
// of a document's start and end.
#include "layout_stream.h"

#include <string.h>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "frame_reader.h"
#include "hostline.h"
#include "KxError.h"
#include "journal.h"
#include "kkt/clock.h"
#include "layout_blocks.h"
#include "layout_seams.h"
#include "numbers.h"

using core::CData, core::CMOS, core::CharToCp866, core::CmosW, core::FirstCopy, core::HostFlushPrinter,
    core::HostLinkLock, core::HostLinkUnlock, core::IsWrite, core::KX410_PrintMode, core::LenBufPrinter,
    core::ListSeams, core::PBfinish, core::PrinterPutRaw, core::PrinterStatus, core::Seam, core::SeamEntry,
    core::SeamUnbound, core::SetCmdError, core::TimerClear, core::TimerExpired, core::TimerStart, core::seams;
using namespace journal;

// Carries a document's text and commands to the print ring, writes its start and end records to
// the journal, and checks the printer's state. Text passes a small state machine that turns '~'
// and two hex digits into a font command, while raw bytes and commands go around it. HBRd and PBRd
// keep a half-read escape between writes, so a text sent in parts has to be finished by a final
// write or PrinterEndText. While IsWrite is set the emit operations succeed without output, and
// the layout above them runs unchanged.
uint8_t HBRd = 0;
// The first hex digit of a held escape, kept as its character. HBRd tells how much is held: 0
// nothing, 1 the '~', 2 the '~' and this digit.
uint8_t PBRd = 0;
// Total number of copies, counting the first; at 1 PrintExtraCopies has nothing to do.
uint8_t Pages = 1;
uint8_t CurPage = 1;

// ---- command strings ----
const uint8_t cmESCs[] = {3, 0x1B, 0x1B, 0x1B};
// The first byte of a command string counts the bytes behind it, so the count has to change
// together with the content.
const uint8_t cmHiFont[] = {3, 0x1B, 0x21, 0x20};
const uint8_t cmLoFont[] = {3, 0x1B, 0x21, 0x00};
const uint8_t cmdSetFont[] = {3, 0x1B, 0x21, 0x00};
// Equal in bytes to cmLoFont, yet a separate string: EmitPrnCmd recognises commands by address,
// not by content.
const uint8_t cmdSetFont1[] = {3, 0x1B, 0x21, 0x00};
const uint8_t cmdCutReceipt[] = {2, 0x1B, 0x69};
const uint8_t cmdPrintFeed[] = {2, 0x1B, 0x4A};
const uint8_t cmdPrintHeader2[] = {4, 0x1C, 0x70, 0x01, 0x00};
const uint8_t cmdPageMode[] = {2, 0x1B, 0x4C};
const uint8_t cmdPageModeArea[] = {10, 0x1B, 0x57, 0x0A, 0x00, 0x00, 0x00, 0x8C, 0x02, 0x9C, 0x01};
const uint8_t cmdPageModeVPosition[] = {4, 0x1D, 0x24, 0x30, 0x00};
const uint8_t cmdPageModePrint[] = {1, 0x0C};

const uint8_t cmdRestorePrim[] = {23,   0x1B, 0x3D, 0x01, 0x1B, 0x1D, 0x74, 0x0A, 0x1B, 0x7B, 0x00, 0x1B, 0x47,
                                  0x00, 0x1B, 0x33, 0x34, 0x1D, 0x50, 0x00, 0x00, 0x1B, 0x61, 0x01};
const uint8_t msgsym_Fiscal[] = {9, 0x1B, 0x1D, 0x74, 0x01, 0xF0, 0x1B, 0x1D, 0x74, 0x0A};
const uint8_t cmdOpenDrawer[] = {3, 0x1B, 0x70, 0x30};
const uint8_t cmdJust[] = {3, 0x1B, 0x61, 0x01};
const uint8_t cmdNoJust[] = {3, 0x1B, 0x61, 0x00};
const uint8_t cmdReversOn[] = {3, 0x1B, 0x61, 0x02};
const uint8_t cmdSetFont20[] = {3, 0x1B, 0x21, 0x20};
const uint8_t cmdHeaderGraf2[] = {3, 0x1C, 0x71, 0x01};
const uint8_t cmdWaitPrintingEnd[] = {2, 0x1B, 0x76};
const uint8_t cmdSetRelPrnPos[] = {2, 0x1B, 0x5C};
// ESC & 3 0x20 0x21 and two user-defined characters 12 dots wide (a rouble
// sign and a blank), a width byte and 36 bytes (3 a column) each.
const uint8_t cmdRubSpace[] = {79, 0x1B, 0x26, 0x03, 0x20, 0x21,
    12, 0x00, 0x01, 0x80, 0x00, 0x01, 0x80, 0x3F, 0xFF, 0xFC, 0x3F, 0xFF, 0xFC, 0x30, 0x19, 0x80, 0x30, 0x19, 0x80, 0x30, 0x19, 0x80, 0x30, 0x19, 0x80, 0x3F, 0xF8, 0x00, 0x1F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The count byte and 79 more: 5 of the command's start and two characters of 1 + 36 bytes.
static_assert(sizeof cmdRubSpace == 80);
// "КОПИЯ ЧЕКА" in double width between two fiscal-sign code page switches.
const uint8_t msgCopyR[] = {36,   0x1B, 0x21, 0x20, 0x1B, 0x1D, 0x74, 0x01, 0xF0, 0x1B, 0x1D, 0x74, 0x0A,
                            0x8A, 0x8E, 0x8F, 0x88, 0x9F, 0x20, 0x97, 0x85, 0x8A, 0x80, 0x1B, 0x1D,
                            0x74, 0x01, 0xF0, 0x1B, 0x1D, 0x74, 0x0A, 0x1B, 0x21, 0x00, 0x0D, 0x0A};
static_assert(sizeof msgCopyR == 37);
const uint8_t cmdGSaOn[] = {3, 0x1D, 0x61, 0x2F};

const uint8_t* msgsymFiscal = msgsym_Fiscal;

void LayoutResetState() {
  // Drops a half-read escape, which would otherwise swallow the first characters of the next text.
  HBRd = 0;
  PBRd = 0;
  Pages = 1;
  CurPage = 1;
  msgsymFiscal = msgsym_Fiscal;
  memset(PlusTotal, 0, sizeof PlusTotal);
}

namespace {

// The command strings EmitPrnCmd passes into the stream.
const uint8_t* const kPassedOn[] = {cmdPageMode, cmdPageModeArea, cmdPageModeVPosition, cmdPageModePrint,
                                    cmdSetFont,  cmdSetFont1,     cmHiFont,             cmLoFont,
                                    cmESCs,      cmdCutReceipt,   cmdPrintFeed,         cmdPrintHeader2};

int32_t RingCount() {
  // The count is read under the host link lock; FlushPrinter polls it through here.
  HostLinkLock();
  int32_t n = LenBufPrinter;
  HostLinkUnlock();
  return n;
}

// Output of the font escape, handed to the ring in pieces.
struct Out {
  uint8_t buf[128];
  uint16_t n = 0;
  void Put(uint8_t b) {
    buf[n++] = b;
    // Empties the buffer as soon as it is full, so the next byte has a place. There is no flush on
    // destruction: whoever fills an Out has to call Flush at the end.
    if (n == sizeof buf) Flush();
  }
  void Flush() {
    if (n) PrinterPutRaw(buf, n);
    n = 0;
  }
};

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes what a held escape had taken as ordinary bytes.
void ReleaseHeld(Out& out) {
  if (HBRd >= 1) out.Put('~');
  // PBRd holds the character itself, so the digit comes out as it was written, in upper or lower
  // case.
  if (HBRd == 2) out.Put(PBRd);
  HBRd = 0;
  PBRd = 0;
}

// The font escape over one write.  more: the text goes on in the next write.
void PutText(const uint8_t* p, uint16_t len, bool more) {
  Out out;
  for (uint16_t i = 0; i < len; ++i) {
    uint8_t c = p[i];
    // With "~20A", the '~' sets state 1, '2' is kept in state 2, and '0' completes the value 0x20,
    // which goes out as ESC ! 0x20. The 'A' then passes as plain text.
    if (HBRd == 1) {
      if (HexDigit(c) >= 0) {
        HBRd = 2;
        PBRd = c;
        continue;
      }
      // No jump after the release: the current character is still to be handled and may itself be
      // a '~' that opens a new escape.
      ReleaseHeld(out);
    } else if (HBRd == 2) {
      if (HexDigit(c) >= 0) {
        uint8_t n = (uint8_t)(HexDigit(PBRd) << 4 | HexDigit(c));
        HBRd = 0;
        PBRd = 0;
        out.Put(0x1B);
        out.Put('!');
        out.Put(n);
        continue;
      }
      ReleaseHeld(out);
    }
    // In a final write a '~' needs two characters behind it, so "~2" at the very end is printed as
    // it stands. In a part it is held even as the last byte, since its digits may come with the
    // next write.
    if (c == '~' && (more || len - i > 2)) {
      HBRd = 1;
      continue;
    }
    out.Put(c);
  }
  // A final write can still end inside an escape begun by an earlier part: a part ending in '~'
  // followed by a final "2" prints "~2".
  if (!more && HBRd) ReleaseHeld(out);
  out.Flush();
}

uint8_t MonitorMode() { return CMOS[cmos::kMonitorMode]; }

}  // namespace

bool PrinterPutText(const void* bytes, uint16_t len) {
  // With printing switched off the text is dropped and the call still succeeds.
  if (len == 0 || !KX410_PrintMode) return true;
  PutText(static_cast<const uint8_t*>(bytes), len, false);
  return true;
}

// Like PrinterPutText, but an escape cut off at the end stays held for the next write.
bool PrinterPutTextPart(const void* bytes, uint16_t len) {
  if (len == 0 || !KX410_PrintMode) return true;
  PutText(static_cast<const uint8_t*>(bytes), len, true);
  return true;
}

bool PrinterEndText() {
  if (!HBRd) return true;
  if (!KX410_PrintMode) {
    HBRd = 0;
    return true;
  }
  Out out;
  ReleaseHeld(out);
  out.Flush();
  return true;
}

void AnswerDleWhilePrinting() {}

bool EmitRaw(const void* data, int len) {
  if (IsWrite || len <= 0) return true;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    // The ring call takes a 16-bit length, so a longer block goes in pieces: 70000 bytes as 65535
    // and 4465.
    uint16_t n = len > 0xFFFF ? 0xFFFF : (uint16_t)len;
    PrinterPutRaw(p, n);
    p += n;
    len -= n;
  }
  return true;
}

bool EmitBytes(const void* data, int len) {
  if (IsWrite || len <= 0) return true;
  return PrinterPutText(data, (uint16_t)(len > 0xFFFF ? 0xFFFF : len));
}

bool EmitByte(uint8_t b) { return EmitRaw(&b, 1); }

bool EmitSpaces(int n) {
  static const char kBlanks[40] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // Zero or a negative count prints nothing, so callers may pass a pad that came out below zero.
  // The column RealComment is not moved.
  while (n > 0) {
    int k = n > 40 ? 40 : n;
    if (!EmitRaw(kBlanks, k)) return false;
    n -= k;
  }
  return true;
}

bool EmitText(const char* text) {
  if (!text) return true;
  size_t len = strlen(text);
  // A text over 40 characters without a line feed of its own is broken after each 40. One of 95
  // gets two breaks and lowers RealComment by 80, so adding its full length afterwards leaves 15,
  // the width of the last piece.
  if (len > 40 && !memchr(text, '\n', len)) {
    while (len > 40) {
      // The pieces are sent as parts, so an escape that straddles the forced break is still
      // recognised. PrinterPutTextPart does not look at IsWrite, hence the test here.
      if (!IsWrite && !PrinterPutTextPart(text, 40)) return false;
      if (!EmitRaw("\r\n", 2)) return false;
      RealComment -= 40;
      text += 40;
      len -= 40;
    }
  }
  return EmitBytes(text, (int)len) && (IsWrite || PrinterEndText());
}

bool EmitTextCp1251(const char* text) {
  if (!text) return true;
  char buf[50];
  // Takes at most 49 characters and drops the rest. Each maps to one CP866 byte, so the width
  // stays the same.
  size_t n = strnlen(text, 49);
  for (size_t i = 0; i < n; ++i) buf[i] = (char)CharToCp866((unsigned char)text[i]);
  buf[n] = 0;
  return EmitText(buf);
}

bool EmitPrnCmd(const uint8_t* cmd) {
  if (!cmd) return true;
  // The fiscal sign travels as the single byte 0xFF, not as its command string. The test is
  // against the current msgsymFiscal pointer, so callers have to pass that variable.
  if (cmd == msgsymFiscal) return EmitByte(0xFF);
  for (const uint8_t* c : kPassedOn)
    if (c == cmd) return cmd[0] == 0 || EmitRaw(cmd + 1, cmd[0]);
  // A string outside kPassedOn is accepted and sends nothing; a new command has to be entered
  // there to reach the stream.
  return true;
}

bool SelectNormalFont() { return EmitPrnCmd(cmdSetFont1); }

bool RestorePrinterMode() {
  if (!EmitPrnCmd(cmdRestorePrim)) return false;
  msgsymFiscal = msgsym_Fiscal;
  return SelectNormalFont();
}

bool CutPaper() {
  // Modes 0 and 1 have a setting each that suppresses the cut, and a suppressed cut counts as
  // success. Other modes cut regardless.
  uint8_t mode = MonitorMode();
  if (mode == 0 && (CmosW(cmos::kParam2) & 0x20)) return true;
  if (mode == 1 && CMOS[33] == 0) return true;
  return EmitPrnCmd(cmdCutReceipt);
}

bool OpenCashDrawer() {
  if (!EmitPrnCmd(cmdOpenDrawer)) return false;
  uint8_t a, b;
  // The two pulse bytes come from separate CMOS settings in modes 0 and 1, and from the first two
  // command fields in other modes.
  switch (MonitorMode()) {
    case 0:
      a = CMOS[cmos::kDrawerPulse1];
      b = CMOS[cmos::kDrawerPulse2];
      break;
    case 1:
      a = CMOS[cmos::kMonDrawerPulse1];
      b = CMOS[cmos::kMonDrawerPulse2];
      break;
    default:
      a = CData[0].b;
      b = CData[1].b;
      break;
  }
  return EmitByte(a) && EmitByte(b);
}

bool FlushPrinter() {
  if (IsWrite) return true;
  TimerStart(2, 10000);
  // Waits until the ring is empty or timer 2 runs out. With PBfinish set this loop drives the
  // output itself; otherwise it sleeps and leaves that to others.
  while (RingCount() != 0 && !TimerExpired(2)) {
    if (PBfinish)
      HostFlushPrinter();
    else
      kkt_sleep_ms(1);
  }
  TimerClear(2);
  // The ring is read once more, so one that emptied just as the timer ran out still counts as
  // flushed.
  return RingCount() == 0;
}

bool PrintExtraCopies() {
  CurPage = 1;
  // Pages = 3 gives two passes, with CurPage 1 and 2. After a failure CurPage stays at the pass
  // that failed.
  while (CurPage < Pages) {
    FirstCopy = 0;
    if (!Seam(seams.PrintJournalDocuments, 3)) return false;
    ++CurPage;
  }
  return true;
}

bool PrinterNoFault() { return (PrinterStatus[1] & 0x40) == 0; }

bool CheckPrinterFault() {
  if (PrinterNoFault()) return true;
  SetCmdError(KX_E_PRINTER_FAULT, 0);
  return false;
}

bool CheckPrinterReady() {
  // The first condition that holds sets the error: the fault, then bit 0x40 of status byte 3 with
  // detail 1, then bit 0x04 of status byte 1 with detail 0.
  if (!CheckPrinterFault()) return false;
  if (PrinterStatus[3] & 0x40) {
    SetCmdError(KX_E_PRINTER_NOT_READY, 1);
    return false;
  }
  if (PrinterStatus[1] & 0x04) {
    SetCmdError(KX_E_PRINTER_NOT_READY, 0);
    return false;
  }
  return true;
}

bool JournalRefused() {
  // An error already set is kept, since it is nearer the cause. The result is false in both cases,
  // which lets JournalLine end its expression with this call.
  if (CMOS[cmos::kCmdError] == 0) SetCmdError(KX_E_JOURNAL, (uint8_t)CmosW(ej::kStorageFault));
  return false;
}

bool JournalLine(uint8_t kind, uint8_t index, const char* text, int len) {
  return JournalAdd(kind, index, text, len) || JournalRefused();
}

bool JournalDocStart(uint16_t number) {
  uint16_t time = CmosW(29232), date = CmosW(29230);
  // Number, time and date go in low byte first, from offset 2: number 0x0102 is stored as 02 01.
  // The record is passed without a text, so its content has to be in Comment, and LenComment set,
  // before JournalLine.
  Comment[2] = (uint8_t)number;
  Comment[3] = (uint8_t)(number >> 8);
  Comment[4] = (uint8_t)time;
  Comment[5] = (uint8_t)(time >> 8);
  Comment[6] = (uint8_t)date;
  Comment[7] = (uint8_t)(date >> 8);
  LenComment = 8;
  return JournalLine(ej::kDocStart, 0, nullptr);
}

bool JournalDocEnd() {
  LenComment = 2;
  return JournalLine(ej::kDocEnd, 0, nullptr);
}

bool PrintSpace() {
  if (!EmitByte(' ')) return false;
  // The blank joins the pending journal bytes while there is room. The column moves even when
  // there is none, because the blank was printed.
  if (LenComment < sizeof Comment) Comment[LenComment++] = ' ';
  ++RealComment;
  return true;
}

LayoutSeams layout_seams;

bool LayoutSeamUnbound(const void* entry) {
  // Reports the unbound entry and sets a command error, so a caller can simply return the false.
  SeamUnbound(entry);
  SetCmdError(KX_E_TAG, 0);
  return false;
}

namespace {

void ListLayoutSeams(std::vector<SeamEntry>& out) {
  // The size check counts entries but cannot see the list below: a new seam needs both the number
  // and a line there.
  static_assert(sizeof(LayoutSeams) == 9 * sizeof(void (*)()), "every entry of the layout's seams is listed here");
  const LayoutSeams& s = layout_seams;
  out.insert(out.end(), {
      KKT_SEAM_ENTRY("layout", s, InlineTags), KKT_SEAM_ENTRY("layout", s, FiscalFooter),
      KKT_SEAM_ENTRY("layout", s, CountDocumentHead), KKT_SEAM_ENTRY("layout", s, StartSlipExchange),
      KKT_SEAM_ENTRY("layout", s, TagText), KKT_SEAM_ENTRY("layout", s, BeginDocument),
      KKT_SEAM_ENTRY("layout", s, GrandTotals), KKT_SEAM_ENTRY("layout", s, CurrentItemMarks),
      KKT_SEAM_ENTRY("layout", s, PutField),
  });
}

}  // namespace

void RegisterLayoutHandlers() {
  ListSeams(ListLayoutSeams);
  seams.RestorePrinterMode = RestorePrinterMode;
  seams.OpenCashDrawer = OpenCashDrawer;
  seams.PrintStartSlip = PrintStartSlip;
  seams.PrintFatalState = PrintFatalState;
  seams.PrintHeaderAndCut = PrintHeaderAndCut;
}
