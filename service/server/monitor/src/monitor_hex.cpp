// The monitor's file commands: unload as Intel HEX, load from Intel HEX, and
// the copy of one file into another.
#include <string.h>

#include <string>
#include <vector>

#include "console.h"
#include "core_thread.h"
#include "hostline.h"
#include "monitor.h"
#include "monitor_internal.h"

using core::CoreThreadStopping, core::HostRingHasByte, core::HostSendBlock, core::HostSendText,
    core::HostWaitInput, core::MonHexByte, core::MonInputDec2, core::MonPeekChar, core::MonReadChar,
    core::MonShowWord, core::TimerClear, core::TimerExpired, core::TimerStart;

namespace monitor {

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kMaxBlocks = 32768;
constexpr char kEndRecord[] = ":00000001FF\n\r";
// "\r\nВыгрузка в hex-файл "
constexpr char kUnloadText[] = "\r\n\x82\xEB\xA3\xE0\xE3\xA7\xAA\xA0 \xA2 hex-\xE4\xA0\xA9\xAB ";
// "Загрузка из hex-файла; Загружайте..."
constexpr char kLoadText[] =
    "\x87\xA0\xA3\xE0\xE3\xA7\xAA\xA0 \xA8\xA7 hex-\xE4\xA0\xA9\xAB\xA0; "
    "\x87\xA0\xA3\xE0\xE3\xA6\xA0\xA9\xE2\xA5...";
constexpr char kFileNumberText[] = "\r\nFlash N [0,1,2,3]:";

uint8_t Bcd(uint8_t b) { return (uint8_t)((b >> 4) * 10 + (b & 0xF)); }

void AppendHex2(std::string* s, uint8_t v) {
  s->push_back("0123456789ABCDEF"[v >> 4]);
  s->push_back("0123456789ABCDEF"[v & 0xF]);
}

// One record: ':', count, address, type, data, checksum, CR LF.
void AppendRecord(std::string* s, uint8_t type, uint16_t address, const uint8_t* data, uint8_t count) {
  uint8_t sum = (uint8_t)(count + (address >> 8) + (address & 0xFF) + type);
  s->push_back(':');
  AppendHex2(s, count);
  AppendHex2(s, (uint8_t)(address >> 8));
  AppendHex2(s, (uint8_t)address);
  AppendHex2(s, type);
  for (uint8_t i = 0; i < count; ++i) {
    AppendHex2(s, data[i]);
    sum = (uint8_t)(sum + data[i]);
  }
  AppendHex2(s, (uint8_t)(0x100 - sum));
  s->append("\r\n");
}

// The extended segment address record of the 64 KB part `high`: segment
// word 0xC0hh, the word the load expects.
void AppendSegment(std::string* s, uint8_t high) {
  const uint8_t word[2] = {0xC0, high};
  AppendRecord(s, 2, 0, word, 2);
}

// After the checksum of a record: CR LF (a lone LF is taken too).
bool ReadLineEnd() {
  uint8_t c = MonReadChar(false);
  if (c == kCr) c = MonReadChar(false);
  return c == kLf;
}

// After the end record: its line end, when it comes within a moment (either
// order), so that it is not taken for a command.
void TakeLineEnd() {
  for (int i = 0; i < 2; ++i) {
    if (!HostRingHasByte() && !HostWaitInput(200)) return;
    int c = MonPeekChar();
    if (c != kCr && c != kLf) return;
    MonReadChar(false);
  }
}

// The rest of a refused load is read and dropped (up to its end record, or
// until the host pauses), so that none of its letters reach the prompt as
// commands.
void DrainLoad() {
  std::string tail;
  while (!CoreThreadStopping()) {
    if (!HostRingHasByte() && !HostWaitInput(500)) return;
    tail.push_back((char)MonReadChar(true));
    if (tail.size() > 11) tail.erase(0, 1);
    if (tail == ":00000001FF") {
      TakeLineEnd();
      return;
    }
  }
}

uint32_t Min3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a < b ? a : b;
  return m < c ? m : c;
}

}  // namespace

void UnloadHex() {
  static uint8_t number = 0;  // BCD, kept for the next time
  HostSendText(kFileNumberText);
  if (!MonInputDec2(&number, 0, 4)) return;
  int n = Bcd(number);
  HostSendText(kUnloadText);
  // The host says it is ready with a line feed (10 s at most).
  TimerStart(4, 10000);
  while (!TimerExpired(4) && !CoreThreadStopping()) {
    if (!HostRingHasByte()) {
      HostWaitInput(20);
      continue;
    }
    if (MonReadChar(false) == kLf) break;
  }
  TimerClear(4);

  uint32_t size = ImageSize(n);
  uint32_t stop_at = n == 0 ? 3328 : 4096;
  bool failed = false;
  uint8_t block[kBlock];
  std::string out;
  for (uint32_t b = 0; b < kMaxBlocks && !CoreThreadStopping(); ++b) {
    uint32_t off = b * kBlock;
    if (off >= size || HostRingHasByte()) break;
    uint32_t len = size - off < kBlock ? size - off : kBlock;
    if (!ReadImage(n, off, block, len)) {
      failed = true;
      break;
    }
    if (block[0] == 0xFF && off >= stop_at) break;
    out.clear();
    // A segment record at every 64 KB, with the real 64 KB part.
    if ((off & 0xFFFF) == 0) AppendSegment(&out, (uint8_t)(off >> 16));
    for (uint32_t r = 0; r < len; r += 16)
      AppendRecord(&out, 0, (uint16_t)(off + r), block + r, (uint8_t)(len - r < 16 ? len - r : 16));
    HostSendBlock(out.data(), (int)out.size());
  }
  HostSendText(kEndRecord);
  if (HostRingHasByte()) MonReadChar(false);
  HostSendText(failed ? kFail : kOk);
}

void LoadHex() {
  static uint8_t number = 0;
  HostSendText(kFileNumberText);
  if (!MonInputDec2(&number, 0, 3)) return;
  int n = Bcd(number);
  HostSendText(kLoadText);
  std::vector<uint8_t> image;
  bool readable = LoadImage(n, &image);
  uint32_t size = ImageSize(n);
  bool started = false, ended = false, good = true;
  uint32_t at = 0;  // where the next data byte goes
  while (good) {
    good = false;
    if (MonReadChar(false) != ':') break;
    uint8_t sum = 0, count, high, low, type, data[255], check;
    if (!(MonHexByte(&count, &sum) && MonHexByte(&high, &sum) && MonHexByte(&low, &sum) &&
          MonHexByte(&type, &sum)))
      break;
    bool hex = true;
    for (unsigned i = 0; hex && i < count; ++i) hex = MonHexByte(&data[i], &sum);
    if (!hex || !MonHexByte(&check, &sum) || sum != 0) break;  // a record with a wrong checksum is refused
    if (type == 1) {
      ended = started && count == 0;
      good = ended;
      TakeLineEnd();
      break;
    }
    if (!ReadLineEnd()) break;
    if (type == 2) {
      if (!started) {
        if (count != 2 || data[0] != 0xC0) break;
        at = (uint32_t)data[1] * 65536u;
        if (at >= size) break;  // a start past the file's end
        started = true;
      }
      good = true;
    } else if (type == 0) {
      if (!started || count > size - at) break;  // data past the file's end are refused
      memcpy(image.data() + at, data, count);
      at += count;
      good = true;
    } else if (type == 3) {
      good = started && count == 4;
    }
  }
  bool ok = good && ended && readable;
  if (ok && at % kBlock) {
    // the last page partly filled: the rest of its block is blank
    uint32_t end = (at / kBlock + 1) * kBlock;
    if (end > size) end = size;
    memset(image.data() + at, 0xFF, end - at);
  }
  if (ok) ok = CommitImage(n, image);
  if (!good) DrainLoad();
  HostSendText(ok ? kOk : kFail);
}

void CopyFile() {
  static uint8_t from = 0, to = 0;
  HostSendText("Move Flash\r\n FROM:");
  if (!MonInputDec2(&from, 0, 3)) return;
  HostSendText("\r\n TO:");
  if (!MonInputDec2(&to, 0, 3)) return;
  int s = Bcd(from), t = Bcd(to);
  if (s == t) return;
  HostSendText("\r\n0000");
  std::vector<uint8_t> image;
  bool ok = LoadImage(t, &image);
  uint32_t ssize = ImageSize(s), tsize = ImageSize(t);
  uint8_t block[kBlock];
  for (uint32_t i = 0; ok && i < kMaxBlocks && !CoreThreadStopping(); ++i) {
    uint32_t off = i * kBlock;
    if (off >= ssize || off >= tsize) break;  // the end of either file
    uint32_t len = Min3(kBlock, ssize - off, tsize - off);
    if (!ReadImage(s, off, block, len)) {
      ok = false;
      break;
    }
    if (block[0] == 0xFF && i > 12) break;
    memcpy(image.data() + off, block, len);
    MonShowWord((uint16_t)off);
  }
  if (ok) ok = CommitImage(t, image);
  HostSendText("\r\n");
  HostSendText(ok ? kOk : kFail);
}

}  // namespace monitor
