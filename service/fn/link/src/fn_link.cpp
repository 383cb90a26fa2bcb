// The fiscal drive link: frames, the request appenders, the exchange and the
// answer check (see fn_link.h).
#include "fn_link.h"

#include <string.h>
#include <termios.h>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "kkt/clock.h"
#include "core_thread.h"
#include "numbers.h"
#include "serial.h"
#include "storage.h"
#include "KxError.h"

using core::CmosSetDW, core::FMState, core::FlashState, core::FnLinkFd, core::FnLinkRead, core::FnLinkWrite,
    core::PutDateDigits, core::PutDec2, core::PutTimeDigits, core::ReadClock, core::RecordFatalError,
    core::SerialClose, core::SerialHungUp, core::SerialOpen, core::SerialRead, core::SetCmdError,
    core::SetStateWord, core::TimerClear, core::TimerExpired, core::TimerStart, core::kFnStatusLen,
    core::kStBlocked, core::kStDriveWarning;

static_assert(kFnDataMax == 1194);

namespace fn {
uint8_t BufReceiveAKL[kFnFrameMax];
uint8_t BufAnswerAKL[kFnFrameMax];
uint16_t TLVBufCount;
uint8_t FMError;
uint8_t FMErrorEx;
uint8_t NeedCancel;
uint8_t FlashError;
}  // namespace fn

using namespace fn;

namespace {

// An appender refused since the request was last emptied.
bool g_refused;

unsigned short g_status_ms = 10000;
unsigned short g_command_ms = 30000;
unsigned g_read_ms = 5000;

constexpr uint16_t CrcEntry(unsigned i) {
  uint16_t c = (uint16_t)(i << 8);
  for (int b = 0; b < 8; ++b) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
  return c;
}

struct CrcTable {
  uint16_t v[256];
  constexpr CrcTable() : v() {
    for (unsigned i = 0; i < 256; ++i) v[i] = CrcEntry(i);
  }
};
constexpr CrcTable kCrcTable;
static_assert(kCrcTable.v[1] == 0x1021 && kCrcTable.v[255] == 0x1EF0);

inline uint16_t GetLen(const uint8_t* f) { return (uint16_t)(f[1] | (f[2] << 8)); }
inline void SetLen(uint8_t* f, uint16_t n) {
  f[1] = (uint8_t)n;
  f[2] = (uint8_t)(n >> 8);
}

// Refuses the request: the command fails with the field error instead of
// writing past the frame.
bool Refuse() {
  g_refused = true;
  SetCmdError(kFnBadFieldError, 0);
  return false;
}

// Appends n bytes when they all fit.
bool Append(const void* src, size_t n) {
  uint16_t len = GetLen(BufReceiveAKL);
  if (n > (size_t)(kFnDataMax - len)) return Refuse();
  if (n) memcpy(BufReceiveAKL + 4 + len, src, n);
  SetLen(BufReceiveAKL, (uint16_t)(len + n));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool LinkRead(void* buf, unsigned short len) {
  if (g_read_ms == 5000) return FnLinkRead(buf, len);
  return SerialRead(FnLinkFd, buf, len, g_read_ms) == (int)len;
}

// Reads and drops what the drive still sends (the rest of a refused answer),
// until the line has been quiet for one poll step or the deadline passes.
void DrainLine() {
  uint8_t junk[256];
  while (!TimerExpired(3)) {
    int r = SerialRead(FnLinkFd, junk, sizeof junk, 100);
    if (r <= 0) break;
  }
}

// Set when an exchange ended with something unread or unexpected on the
// line (a time-out, a refused frame): the drive may still send, and what it
// sends belongs to no request of ours.
bool g_line_suspect = false;
constexpr unsigned kQuietMs = 300;      // a line without a byte for this long is quiet
constexpr unsigned kQuietMaxMs = 3000;  // a line that never goes quiet is given up on

// Waits for the line to be quiet: what arrives meanwhile (a late answer) is
// read and dropped.
void QuietLine() {
  uint8_t junk[256];
  uint64_t start = kkt_now_ms();
  while (kkt_now_ms() - start < kQuietMaxMs) {
    if (SerialRead(FnLinkFd, junk, sizeof junk, kQuietMs) <= 0) break;
  }
}

// A line that has failed (its far end closed, an I/O error: the drive or its
// simulator restarted) is closed; the next exchange opens it again, so a
// drive that comes back is used again.
void DropLine() {
  if (FnLinkFd >= 0) SerialClose(FnLinkFd);
  FnLinkFd = -1;
  g_line_suspect = false;
}

bool LineReady() {
  if (FnLinkFd >= 0 && SerialHungUp(FnLinkFd)) DropLine();
  if (FnLinkFd < 0) FnLinkFd = SerialOpen();
  return FnLinkFd >= 0;
}

// DATA bytes of a result-0 answer, for the commands whose answers have one
// fixed layout: -1 for the others.  An answer of another size is not this
// command's answer (a late answer to an earlier request, a frame out of
// step) and is refused.
int FixedAnswerData(uint8_t cmd) {
  switch (cmd) {
    case 0x02: case 0xA2: case 0x04: case 0x06: case 0x07: case 0x11: case 0x13:
    case 0x15: case 0x17: case 0x18: case 0x21: case 0x24: case 0x25: case 0x60:
      return 0;
    case 0x22: case 0x42: return 2;
    case 0x45: return 4;
    case 0x10: case 0x32: return 5;
    case 0x03: case 0xA3: case 0x05: case 0x3D: return 8;
    case 0x12: case 0x14: case 0x16: return 10;
    case 0x20: return 13;
    case 0x19: return 15;
    case 0x33: return 17;
    case kFnCmdStatus: return (int)kFnStatusLen - 6;
    default: return -1;
  }
}

// Commands whose answer DATA starts with FD (4) and FP (4), and those with a
// 2-byte shift or receipt number in front.
bool KeepsFdAt0(uint8_t cmd) { return cmd == 0x03 || cmd == 0x05 || cmd == 0x19 || cmd == 0xA3; }
bool KeepsFdAt2(uint8_t cmd) { return cmd == 0x12 || cmd == 0x14 || cmd == 0x16; }

uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Keeps the numbers of the document just made.  Only a result-0 answer with
// the bytes actually present counts: a "no data" answer (result 8) passes the
// check but carries no numbers, and must not overwrite the kept ones.
void KeepDocumentNumbers(uint8_t cmd, const uint8_t* area) {
  if (FMError != 0) return;
  unsigned data = GetLen(area) - 1u;  // LEN >= 1 here
  const uint8_t* d = area + 4;
  if (KeepsFdAt0(cmd) && data >= 8) {
    CmosSetDW(kCmosFnFd, Le32(d));
    CmosSetDW(kCmosFnFp, Le32(d + 4));
  } else if (KeepsFdAt2(cmd) && data >= 10) {
    CmosSetDW(kCmosFnFd, Le32(d + 2));
    CmosSetDW(kCmosFnFp, Le32(d + 6));
  } else if (cmd == kFnCmdStatus && data >= 30) {
    CmosSetDW(kCmosFnFd, Le32(area + 30));
  }
}

}  // namespace

const uint16_t Crc16Table[256] = {
#define R(i) kCrcTable.v[i], kCrcTable.v[i + 1], kCrcTable.v[i + 2], kCrcTable.v[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

uint16_t Crc16Update(const void* data, size_t n, uint16_t crc) {
  const uint8_t* p = (const uint8_t*)data;
  for (size_t i = 0; i < n; ++i) crc = (uint16_t)(Crc16Table[(p[i] ^ (crc >> 8)) & 0xFF] ^ (crc << 8));
  return crc;
}

void SetFnRequestCrc() {
  uint16_t len = GetLen(BufReceiveAKL);
  uint16_t crc = Crc16Update(BufReceiveAKL + 1, (size_t)len + 2, 0xFFFF);
  BufReceiveAKL[3 + len] = (uint8_t)crc;
  BufReceiveAKL[4 + len] = (uint8_t)(crc >> 8);
}

bool CheckFnAnswerCrc(const uint8_t* frame) {
  uint16_t len = GetLen(frame);
  uint16_t crc = Crc16Update(frame + 1, (size_t)len + 2, 0xFFFF);
  return frame[3 + len] == (uint8_t)crc && frame[4 + len] == (uint8_t)(crc >> 8);
}

// ---- the request ---------------------------------------------------------

uint16_t FnRequestDataLen() { return GetLen(BufReceiveAKL); }
uint16_t FnRequestRoom() { return (uint16_t)(kFnDataMax - GetLen(BufReceiveAKL)); }
bool FnRequestRefused() { return g_refused; }

void FnResetRequest() {
  SetLen(BufReceiveAKL, 0);
  TLVBufCount = 0;
  g_refused = false;
}

void FnLinkResetState() {
  NeedCancel = 0;
  FnResetRequest();
}

bool FnPutByte(uint8_t b) { return Append(&b, 1); }

bool FnPutWord(uint16_t w) {
  uint8_t b[2] = {(uint8_t)w, (uint8_t)(w >> 8)};
  return Append(b, 2);
}

bool FnPutDword(uint32_t d) {
  // two words, low word first; both or none
  if (FnRequestRoom() < 4) return Refuse();
  return FnPutWord((uint16_t)d) && FnPutWord((uint16_t)(d >> 16));
}

bool FnPutBytes(const void* src, uint16_t n) {
  if (n && !src) return Refuse();
  return Append(src, n);
}

bool FnPutBytesByteLen(const void* src, uint8_t n) { return FnPutBytes(src, n); }

uint16_t FnPutString(const char* text) {
  if (!text) return 0;
  size_t n = strnlen(text, kFnDataMax + 1);
  uint16_t room = FnRequestRoom();
  if (n > room) n = room;
  Append(text, n);
  return (uint16_t)n;
}

bool FnPutDecimalPairs(const char* digits, uint16_t n) {
  uint16_t bytes = (uint16_t)(n / 2);
  if (bytes > FnRequestRoom()) return Refuse();
  if (bytes && !digits) return Refuse();
  uint8_t tmp[kFnDataMax];
  for (uint16_t i = 0; i < bytes; ++i)
    tmp[i] = (uint8_t)((digits[2 * i] & 0x0F) * 10 + (digits[2 * i + 1] & 0x0F));
  return Append(tmp, bytes);
}

bool FnPutPackedDateTime(uint16_t date, uint16_t minutes) {
  char d[16];
  PutDateDigits(d, date);  // DDMMYY
  // swap to YYMMDD
  char t0 = d[0], t1 = d[1];
  d[0] = d[4];
  d[1] = d[5];
  d[4] = t0;
  d[5] = t1;
  PutTimeDigits(d + 6, minutes);  // HHMM
  return FnPutDecimalPairs(d, 10);
}

bool FnPutDateTime() {
  char d[2], t[2];
  ReadClock(d, t);
  uint16_t date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  uint16_t minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  return FnPutPackedDateTime(date, minutes);
}

bool FnPutHexByte(const char* two) {
  int hi = two ? HexDigit(two[0]) : -1;
  int lo = hi >= 0 ? HexDigit(two[1]) : -1;
  if (hi < 0 || lo < 0) return Refuse();
  return FnPutByte((uint8_t)(hi * 16 + lo));
}

bool FnPutHexText(const char* hex, size_t n) {
  size_t bytes = n / 2;
  if (bytes > FnRequestRoom()) return Refuse();
  if (bytes && !hex) return Refuse();
  uint8_t tmp[kFnDataMax];
  for (size_t i = 0; i < bytes; ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return Refuse();
    tmp[i] = (uint8_t)(hi * 16 + lo);
  }
  return Append(tmp, bytes);
}

// ---- the exchange --------------------------------------------------------

void FnSetTimeouts(unsigned short status_ms, unsigned short command_ms, unsigned read_ms) {
  g_status_ms = status_ms ? status_ms : 1;
  g_command_ms = command_ms ? command_ms : 1;
  g_read_ms = read_ms ? read_ms : 1;
}

void FnDefaultTimeouts() { FnSetTimeouts(10000, 30000, 5000); }

uint8_t MapFnError(uint8_t n) {
  if (n >= 1 && n <= 7) return (uint8_t)(0x70 + n);
  if (n >= 9 && n <= 14) return (uint8_t)(0x70 + n);
  switch (n) {
    case 16: return 0x80;
    case 17: return 0x81;
    case 18: return 0x82;
    case 20: return 0x84;
    case 21: return 0x85;
    case 22: return KX_E_CLOSE_SHIFT;
    case 23: return 0x87;
    case 24: return 0x88;
    case 25: return 0x89;
    case 32: return 0x90;
    default: return KX_E_NO_DRIVE_ANSWER;
  }
}

bool CheckFnAnswer(uint8_t cmd, const uint8_t* frame) {
  if (!CheckFnAnswerCrc(frame)) {
    SetCmdError(KX_E_DRIVE_ANSWER_SUM, 0);
    return false;
  }
  uint16_t len = GetLen(frame);
  FMErrorEx = frame[3];
  FMError = (uint8_t)(frame[3] & 0x7F);
  if (FMError == 0) {
    int want = FixedAnswerData(cmd);
    if (want >= 0 && len != want + 1) {
      SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)len);
      return false;
    }
    return true;
  }
  if (FMError == 8) return true;
  if (FMError == 1 && cmd == 0x3D) return true;
  if (FMError == 16) NeedCancel = 1;
  SetCmdError(MapFnError(FMError), (uint8_t)(cmd ^ 0x80));
  return false;
}

uint16_t FnAnswerDataLen() {
  uint16_t len = GetLen(BufAnswerAKL);
  if (len == 0 || (unsigned)len + 5 > kFnFrameMax) return 0;
  return (uint16_t)(len - 1);
}

bool WriteFnRequest() {
  uint16_t len = GetLen(BufReceiveAKL);
  return FnLinkWrite(BufReceiveAKL, (unsigned short)(len + 5));
}

int ReadFnAnswer(uint8_t* area, unsigned size) {
  if (!LinkRead(area, 3)) return 0;
  uint16_t len = GetLen(area);
  // A LEN of 0 has no result code; one that does not fit the area is
  // refused before a byte is read past its end.
  if (len == 0 || (unsigned)len + 5 > size) return -1;
  return LinkRead(area + 3, (unsigned short)(len + 2)) ? 1 : 0;
}

bool ExchangeFnFrame(uint8_t cmd) {
  const bool status = cmd == kFnCmdStatus;
  uint8_t* area = status ? FMState : BufAnswerAKL;
  const unsigned size = status ? kFnStatusLen : kFnFrameMax;
  FMError = 0;
  memset(area, 0, size);
  SetFnRequestCrc();
  bool ok = false;
  // Bytes still waiting on the line belong to no request of ours (a late
  // answer to an exchange that timed out): they must not be taken for this
  // command's answer.
  // After an exchange that went wrong the drive may still be sending: the
  // line must be quiet before the request goes out.
  bool line = LineReady();
  if (line && g_line_suspect) QuietLine();
  g_line_suspect = false;
  if (line) tcflush(FnLinkFd, TCIFLUSH);
  if (!line || !WriteFnRequest()) {
    if (line) DropLine();  // a line that cannot be written is opened again for the next request
    SetCmdError(kFnNoAnswerError, (uint8_t)(cmd ^ 0x80));
  } else {
    TimerStart(3, status ? g_status_ms : g_command_ms);
    for (;;) {
      if (TimerExpired(3)) {
        TimerClear(3);
        RecordFatalError(64, 0x400);
        SetCmdError(kFnNoAnswerError, (uint8_t)(cmd ^ 0x80));
        memset(area, 0, size);
        g_line_suspect = true;  // the answer may still come
        break;
      }
      int r = ReadFnAnswer(area, size);
      if (r == 0 && FnLinkFd >= 0 && SerialHungUp(FnLinkFd)) {
        // the line is gone: no answer can come on it
        DropLine();
        TimerClear(3);
        SetCmdError(kFnNoAnswerError, (uint8_t)(cmd ^ 0x80));
        memset(area, 0, size);
        break;
      }
      if (r == 0) continue;
      if (r < 0) {
        uint16_t len = GetLen(area);
        DrainLine();
        g_line_suspect = true;
        TimerClear(3);
        memset(area, 0, size);
        SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)len);
        break;
      }
      TimerClear(3);
      ok = CheckFnAnswer(cmd, area);
      if (ok) KeepDocumentNumbers(cmd, area);
      // a frame refused by its CRC or its layout may have company on the line
      if (!ok && FMError == 0) g_line_suspect = true;
      break;
    }
  }
  FnResetRequest();
  return ok;
}

bool ExecuteFnCommand(uint8_t cmd) {
  bool ok = ExchangeFnFrame(cmd);
  if (cmd == kFnCmdStatus) {
    if (!ok || FMError != 0) memset(FMState, 0, sizeof FMState);
  } else if (ok && FMError == 0 && cmd < 24 && ((0x00F40068u >> cmd) & 1)) {
    // (an answer "no data" made no document: nothing to refresh, and its
    // result stays for the caller to see)
    FnQueryStatus();
  }
  return ok;
}

bool SendFnCommand(uint8_t cmd) {
  FnResetRequest();
  BufReceiveAKL[0] = kFnStart;
  BufReceiveAKL[3] = cmd;
  SetLen(BufReceiveAKL, 1);
  return ExecuteFnCommand(cmd);
}

bool SendFnCommandData(uint8_t cmd) {
  if (g_refused) {
    // An appender did not fit: the command fails with its field error and
    // nothing half-built goes to the drive.
    FnResetRequest();
    return false;
  }
  BufReceiveAKL[0] = kFnStart;
  BufReceiveAKL[3] = cmd;
  SetLen(BufReceiveAKL, (uint16_t)(GetLen(BufReceiveAKL) + 1));
  return ExecuteFnCommand(cmd);
}

namespace {
// The archive state after a drive warning: nearly full (bit 0x08 cleared,
// room for shift closes kept).  What the warning does not speak of stays:
// a core that is not fiscalised (bit 0x04) stays so, and a full archive
// stays full.
uint8_t WarnedFlashState(uint8_t state) {
  if ((state & (uint8_t)~0x04) == kFlashArchiveFull) return state;
  return (uint8_t)(0xF0 | (state & 0x04));
}
}  // namespace

bool FnQueryStatus() {
  if (!SendFnCommand(kFnCmdStatus)) {
    if (FMError != 0) SetCmdError(KX_E_UNKNOWN_COMMAND, FMError);
    return false;
  }
  if (FMError != 0) {
    SetCmdError(KX_E_UNKNOWN_COMMAND, FMError);
    return false;
  }
  if ((FMErrorEx & 0x80) && (FMState[8] & 0x06)) {
    SetStateWord(kStDriveWarning);
    FlashState = WarnedFlashState(FlashState);
  }
  return true;
}

// ---- conversions -----------------------------------------------------------

uint16_t PackFnDate(const uint8_t* p) {
  unsigned year = p[0] < 96 ? 2000u + p[0] : 1900u + p[0];
  return (uint16_t)((p[2] & 0x1F) | ((p[1] & 0x0F) << 5) | (((year - 1996) % 128) << 9));
}

void PackFnDateTime(uint16_t* date, uint16_t* minutes, const uint8_t* p) {
  *date = PackFnDate(p);
  *minutes = (uint16_t)(p[3] * 60 + p[4]);
}

void FormatFnDate(const uint8_t* p, char* out) {
  PutDec2(out, p[2] % 100u);
  PutDec2(out + 2, p[1] % 100u);
  PutDec2(out + 4, p[0] % 100u);
  out[6] = 0;
}

void FormatFnDateTime(const uint8_t* p, char* out) {
  PutDec2(out, p[2] % 100u);
  out[2] = '-';
  PutDec2(out + 3, p[1] % 100u);
  out[5] = '-';
  PutDec2(out + 6, p[0] % 100u);
  out[8] = ' ';
  PutDec2(out + 9, p[3] % 100u);
  out[11] = ':';
  PutDec2(out + 12, p[4] % 100u);
  out[14] = 0;
}

void LoadAmount40(int64_t* out, const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) v = (v << 8) | p[i];
  *out = (int64_t)v;
}

void ApplyFnWarnings() {
  if (FMState[8] & 0x04) FlashState = WarnedFlashState(FlashState);
}

void ReportFnFailure() {
  switch (FMError) {
    case 8: SetCmdError(KX_E_REGISTRATION_NEEDED, FlashError); break;
    case 11:
      SetCmdError(KX_E_INSPECTOR_PASSWORD, FlashError);
      SetStateWord(kStBlocked);
      break;
    case 22: SetCmdError(KX_E_DRIVE_ARCHIVE, FlashError); break;
    default:
      RecordFatalError(64, FlashState);
      SetCmdError(KX_E_UNKNOWN_COMMAND, FlashState);
      break;
  }
}

void ReportFnFailureState(uint8_t state) {
  FlashState = state;
  ReportFnFailure();
}
