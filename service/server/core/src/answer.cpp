// The answer frame.
#include "KxFrame.h"
#include "answer.h"

#include <string.h>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "frame_reader.h"
#include "hostline.h"
#include "numbers.h"
#include "KxError.h"

namespace core {

// Builds the answer to one host command in a single shared buffer and sends it. ResetAnswer leaves
// room for a fixed header, the AnswerAdd functions append fields behind it, and SendAnswer fills
// the header from CMOS last, then adds ETX and the sum. AnswerLen is shared with SetCmdError,
// which cuts it back to 29 on an error, so fields added before the error drop out. The first field
// that does not fit refuses the answer until a reset or a return to an earlier mark.
uint8_t AnswerBuffer[kAnswerBufferSize];
uint16_t AnswerLen;

namespace {
using kx::ETX, kx::FS, kx::STX;

// Set by the first field that did not fit: the answer then stays refused with
// error 36 (no later field is added) until the next ResetAnswer.
bool g_overflowed = false;
// Kept apart from CMOS so that SendAnswer can set the same error pair again if it was cleared
// after the overflow.
uint8_t g_overflow_sub = 0;

constexpr uint8_t kSubText = 1;  // a field of characters (text, raw bytes, numbers, dates)
constexpr uint8_t kSubHex = 0;   // a field of hex digits

// Room for n more bytes plus the field's FS, the ETX and the four sum characters.
bool Fits(unsigned n) { return n <= kAnswerBufferSize && (unsigned)AnswerLen + n + 1 + 5 <= kAnswerBufferSize; }

bool Overflow(uint8_t sub) {
  if (!g_overflowed) {
    g_overflowed = true;
    g_overflow_sub = sub;
    // SetCmdError also cuts AnswerLen to 29, so the fields already added are dropped along with
    // the one that did not fit.
    SetCmdError(KX_E_TOO_MANY_RECORDS, sub);
  }
  return false;
}

void PutHex2(uint8_t* p, uint8_t b) { kx::PutHexByte(p, b); }

// The whole field and its FS, or nothing (and the answer refused).
bool AddField(const void* data, unsigned n, uint8_t sub = kSubText) {
  if (g_overflowed) return false;
  if (!Fits(n)) return Overflow(sub);
  memcpy(AnswerBuffer + AnswerLen, data, n);
  AnswerLen = (uint16_t)(AnswerLen + n);
  AnswerBuffer[AnswerLen++] = FS;
  return true;
}
}  // namespace

void ResetAnswer() {
  CMOS[cmos::kPacketId] = 0x20;
  CurCmdState = 'r';
  CMOS[cmos::kCmdCode] = 0;
  CMOS[cmos::kCmdError] = 0;
  CMOS[cmos::kCmdSubError] = 0;
  AnswerLen = kAnswerHeaderLen;
  g_overflowed = false;
  g_overflow_sub = 0;
  ClearCData();
}

bool AnswerOverflowed() { return g_overflowed; }

AnswerMark AnswerMarkHere() {
  return AnswerMark{AnswerLen, CMOS[cmos::kCmdError], CMOS[cmos::kCmdSubError], g_overflowed};
}

// Only the length and the error state were saved, not the bytes: what lay below m.len must still
// be there. After an overflow it is, because refused fields write nothing.
void AnswerBackTo(const AnswerMark& m) {
  AnswerLen = m.len;
  CMOS[cmos::kCmdError] = m.error;
  CMOS[cmos::kCmdSubError] = m.sub;
  g_overflowed = m.overflowed;
}

// Adds no FS, so bytes run together until a later field call writes one; AnswerAddText("") writes
// just the FS.
bool AnswerAddByte(uint8_t b) {
  // The byte keeps room for the FS that ends its field.
  if (g_overflowed) return false;
  if (!Fits(1)) return Overflow(kSubText);
  AnswerBuffer[AnswerLen++] = b;
  return true;
}

bool AnswerAddText(const char* text) { return AddField(text ? text : "", text ? (unsigned)strlen(text) : 0u); }

bool AnswerAddRaw(const void* data, unsigned n) { return AddField(data, n); }

bool AnswerAddHex(const void* data, unsigned n) {
  if (g_overflowed) return false;
  // n is checked first because 2 * n could wrap around and seem to fit.
  if (n > kAnswerBufferSize || !Fits(2 * n)) return Overflow(kSubHex);
  const uint8_t* p = (const uint8_t*)data;
  for (unsigned i = 0; i < n; ++i) PutHex2(AnswerBuffer + AnswerLen + 2 * i, p[i]);
  AnswerLen = (uint16_t)(AnswerLen + 2 * n);
  AnswerBuffer[AnswerLen++] = FS;
  return true;
}

bool AnswerAddHexByte(uint8_t b) { return AnswerAddHex(&b, 1); }

bool AnswerAddHexWord(uint16_t w) {
  // Low byte first: 0x1234 goes out as 3412.
  uint8_t b[2] = {(uint8_t)w, (uint8_t)(w >> 8)};
  return AnswerAddHex(b, 2);
}

bool AnswerAddHexDword(uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  return AnswerAddHex(b, 4);
}

bool AnswerAddMoney(int64_t money) {
  char t[32];
  int n = MoneyToText(t, money);
  return AddField(t, (unsigned)n);
}

bool AnswerAddFixed3(int32_t value) {
  char t[32];
  int n = Fixed3ToText(t, value);
  return AddField(t, (unsigned)n);
}

// The + 1 in the room check is the FS between the two fields; Fits itself counts the last one.
bool AnswerAddClock(uint16_t date, uint16_t minutes) {
  char d[16], t[16];
  int nd = PutDateDigits(d, date);
  int nt = PutTimeDigits(t, minutes);
  // both fields or neither
  if (!g_overflowed && !Fits((unsigned)(nd + 1 + nt))) return Overflow(kSubText);
  return AddField(d, (unsigned)nd) && AddField(t, (unsigned)nt);
}

// {25, 3, 7} (year, month, day) becomes 070325; % 100 keeps each part to two digits.
bool AnswerAddFnDate(const uint8_t ymd[3]) {
  char t[8];
  PutDec2(t, ymd[2] % 100);
  PutDec2(t + 2, ymd[1] % 100);
  PutDec2(t + 4, ymd[0] % 100);
  return AddField(t, 6);
}

bool AnswerAddFnDateTime(const uint8_t v[5]) {
  char t[12];
  PutDec2(t, v[2] % 100);
  PutDec2(t + 2, v[1] % 100);
  PutDec2(t + 4, v[0] % 100);
  PutDec2(t + 6, v[3] % 100);
  PutDec2(t + 8, v[4] % 100);
  return AddField(t, 10);
}

bool AnswerAddTotals(unsigned n) {
  // Blocks lie 64 bytes apart, but only the first four 8-byte amounts are added: n = 2 reads
  // offsets 128, 136, 144 and 152 from kPaymentTotals.
  unsigned off = cmos::kPaymentTotals + 64 * n;
  for (unsigned i = 0; i < 4; ++i)
    if (!AnswerAddMoney(CmosMoney(off + 8 * i))) return false;
  return true;
}

uint8_t AnswerHardStatus() {
  uint8_t core = CMOS[cmos::kCoreStatus];
  CheckZReportRoom(false);
  uint8_t h = 0;
  // These FlashState bits count when clear: 0x1E adds nothing, 0x00 adds 0xB8.
  if (!(FlashState & 0x02)) h |= 0x80;
  if (!(FlashState & 0x04)) h |= 0x08;
  if (!(FlashState & 0x08)) h |= 0x10;
  if (!(FlashState & 0x10)) h |= 0x20;
  h |= core & 0xC0;
  if (FlashHeader[12] > 4) h |= 0x40;
  return h;
}

void SendAnswer() {
  // a frame whose fields overflowed never goes out as a success
  if (g_overflowed && CMOS[cmos::kCmdError] == 0) SetCmdError(KX_E_TOO_MANY_RECORDS, g_overflow_sub);
  if (AnswerLen > kAnswerBufferSize - 5) {
    g_overflowed = true;
    SetCmdError(KX_E_TOO_MANY_RECORDS, kSubText);
  }
  uint8_t* a = AnswerBuffer;
  a[0] = STX;
  a[1] = CMOS[cmos::kPacketId] ? CMOS[cmos::kPacketId] : 0x20;
  PutHex2(a + 2, CMOS[cmos::kCmdCode]);
  a[4] = FS;
  PutHex2(a + 5, AnswerHardStatus());
  a[7] = FS;
  PutHex2(a + 8, CMOS[cmos::kStateWord]);
  PutHex2(a + 10, CMOS[cmos::kStateWord + 1]);
  a[12] = FS;
  PutHex2(a + 13, CMOS[cmos::kCmdError]);
  PutHex2(a + 15, CMOS[cmos::kCmdSubError]);
  a[17] = FS;
  for (int i = 0; i < 5; ++i) PutHex2(a + 18 + 2 * i, PrinterStatus[i].load());
  a[28] = FS;
  if (AnswerLen < kAnswerHeaderLen) AnswerLen = kAnswerHeaderLen;
  a[AnswerLen] = ETX;
  // The sum covers STX through ETX: with AnswerLen 29, ETX is a[29], the sum takes 30 bytes and 34
  // are sent.
  kx::PutFrameSum(a + AnswerLen + 1, kx::FrameSum(a, AnswerLen + 1u));
  HostSendBlock(a, AnswerLen + 5);
}

// Sends the stored frame again, so it must run before ResetAnswer moves AnswerLen. While AnswerLen
// is still 0 no answer exists, and a bare header goes out instead.
void ResendAnswer() {
  if (AnswerLen != 0 && AnswerLen <= kAnswerBufferSize - 5) {
    HostSendBlock(AnswerBuffer, AnswerLen + 5);
  } else {
    ResetAnswer();
    SendAnswer();
  }
}

}  // namespace core
