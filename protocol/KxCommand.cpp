// The frame of the fiscal command protocol: encoders, the answer check and
// the field readers.  The command builders are in KxBuilders.cpp.
#include "KxCommand.h"

#include "KxFrame.h"

#include <stdlib.h>
#include <string.h>

namespace {

// This is both the growth step of the frame buffer and the bound on one request: ReserveBuffer
// refuses this size or more, so a single added step makes enough room for whatever it accepts.
constexpr unsigned kChunk = 4096;
using kx::kHexDigits;
constexpr const char* kHex = kHexDigits;

// A character that is not a hex digit counts as 0.
int hex_value(unsigned char c) {
  int v = kx::HexValue(c);
  return v < 0 ? 0 : v;
}

bool valid_password(const char* p) {
  // getenv gives null for an unset variable, so null must be turned down before strlen sees it.
  if (p == nullptr || strlen(p) != 4) return false;
  // The range runs from '!' to '~', which leaves out the space and the control characters; bytes
  // from 0x80 up fail one bound or the other whether char is signed or not.
  for (const char* c = p; *c; ++c)
    if (*c < 0x21 || *c > 0x7E) return false;
  return true;
}

}  // namespace

extern "C" const char* KxTransferPassword(void) {
  // The initialiser runs once, even when several threads make the first call together, and the
  // environment is read only then. The text has static storage, so the returned pointer stays good
  // for the whole process.
  static const char* const password = [] {
    static char text[5];
    const char* env = getenv("KKT_TRANSFER_PASSWORD");
    // An unset or unfit variable falls back to PREFIX. Both sources hold four characters and a
    // terminator, so copying exactly five bytes yields a complete string.
    memcpy(text, valid_password(env) ? env : KxCommand::PREFIX, 5);
    return static_cast<const char*>(text);
  }();
  return password;
}

const char KxCommand::PREFIX[5] = "QJXW";
// This runs at program start-up. Code in another source file that runs earlier sees a null pointer
// here, which MakeHeader and HeaderInfo treat as PREFIX.
const char* KxCommand::cmdPrefix = KxTransferPassword();
// The first MakeHeader steps this to 1, finds it below the allowed range and sends 0x20 instead.
std::atomic<unsigned char> KxCommand::cmdId{0};

KxCommand::KxCommand() = default;

KxCommand::~KxCommand() { free(buffer_); }

// ---- static helpers -------------------------------------------------------------

unsigned short KxCommand::CalcBCC(const char* data, unsigned n) {
  return kx::FrameSum(reinterpret_cast<const unsigned char*>(data), n);
}

void KxCommand::ByteToHex(const unsigned char* data, unsigned n, char* out) {
  // The high digit goes first and no terminator is written, so out needs 2 * n characters: the
  // byte 0x4B becomes '4', 'B'.
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0x0F];
  }
}

char KxCommand::ByteToHexNibble(unsigned char b, int low) { return low ? kHex[b & 0x0F] : kHex[b >> 4]; }

unsigned char* KxCommand::HexToByte(const char* text, unsigned n, unsigned char* out) {
  for (unsigned i = 0; i < n; ++i) {
    int v = hex_value(static_cast<unsigned char>(text[i]));
    // An even position assigns the whole byte and an odd one adds the low digit, so out need not
    // be cleared first. With an odd n the last digit stays a high one: "ABC" gives 0xAB, 0xC0.
    if (i % 2 == 0)
      out[i / 2] = static_cast<unsigned char>(v << 4);
    else
      out[i / 2] = static_cast<unsigned char>(out[i / 2] + v);
  }
  return out;
}

unsigned char KxCommand::HexToByte(const char* text) {
  return static_cast<unsigned char>((hex_value(static_cast<unsigned char>(text[0])) << 4) |
                                    hex_value(static_cast<unsigned char>(text[1])));
}

unsigned short KxCommand::HexToWord(const char* text) {
  return static_cast<unsigned short>(HexToByte(text) | (HexToByte(text + 2) << 8));
}

unsigned int KxCommand::HexToDWord(const char* text) {
  unsigned v = 0;
  // The last pair of digits is taken first, because the text has the low byte in front: "78563412"
  // gives 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | HexToByte(text + 2 * i);
  return v;
}

int KxCommand::DecToInt(const char* text) {
  unsigned v = 0;  // wraps like the terminal's arithmetic, without undefined overflow
  if (text == nullptr) return 0;
  // Characters are not checked, so anything but a digit distorts the value rather than ending the
  // number.
  for (; *text; ++text) v = v * 10u + static_cast<unsigned>(*text - '0');
  return static_cast<int>(v);
}

void KxCommand::CP1251toCP866(char* text, unsigned n) {
  if (text == nullptr) return;
  for (unsigned i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The Cyrillic letters form one run in CP1251 but two in CP866, hence two offsets: 0xC0
    // becomes 0x80, while 0xF0 becomes 0xE0. The other branches handle single characters, and
    // whatever matches none is left as it is.
    if (c >= 0xC0 && c <= 0xEF)
      c = static_cast<unsigned char>(c - 0x40);
    else if (c >= 0xF0)
      c = static_cast<unsigned char>(c - 0x10);
    else if (c == 0xA8)
      c = 0xF0;
    else if (c == 0xB8)
      c = 0xF1;
    else if (c == 0xB9)
      c = 0xFC;
    else if (c == 0xAB || c == 0xBB)
      c = 0x22;
    text[i] = static_cast<char>(c);
  }
}

void KxCommand::CP866toCP1251(char* text, unsigned n) {
  if (text == nullptr) return;
  for (unsigned i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // This undoes the letter offsets of CP1251toCP866. The angle quotes do not come back, since
    // that conversion turned them into the plain quote 0x22.
    if (c >= 0x80 && c <= 0xAF)
      c = static_cast<unsigned char>(c + 0x40);
    else if (c >= 0xE0 && c <= 0xEF)
      c = static_cast<unsigned char>(c + 0x10);
    else if (c == 0xF0)
      c = 0xA8;
    else if (c == 0xF1)
      c = 0xB8;
    else if (c == 0xFC)
      c = 0xB9;
    text[i] = static_cast<char>(c);
  }
}

int KxCommand::CheckPacket(const char* data, unsigned size) {
  // The smallest size let through is 6: STX, ETX and four checksum digits. The test also keeps
  // size - 5 and size - 4 below from wrapping around.
  if (data == nullptr || size <= 5 || static_cast<unsigned char>(data[0]) != KX_STX) return 0;
  if (static_cast<unsigned char>(data[size - 5]) != KX_ETX) return 0;
  // The sum covers everything up to and including ETX, which is all but the last four characters.
  unsigned short sum = CalcBCC(data, size - 4);
  const char* t = data + size - 4;
  return kx::FrameSumIs(reinterpret_cast<const unsigned char*>(t), sum);
}

int KxCommand::GetPacketMainError(const char* data, unsigned size) {
  if (!CheckPacket(data, size)) return -1;
  unsigned fs = 0;
  // Only the bytes between STX and ETX are searched. The first FS ends the header, the second
  // field 1 and the third field 2, so the error field starts right after the third.
  for (unsigned i = 1; i < size - 5; ++i) {
    if (static_cast<unsigned char>(data[i]) != KX_FS) continue;
    if (++fs == 3) {
      if (i + 2 >= size - 5) return -1;  // the error characters would reach ETX
      return HexToByte(data + i + 1);
    }
  }
  return -1;
}

// Null brings back the built-in PREFIX, not the password taken from the environment at start.
void KxCommand::SetPrefix(const char* password) { cmdPrefix = password ? password : PREFIX; }

// ---- buffer ---------------------------------------------------------------------

int KxCommand::ReserveBuffer(unsigned n) {
  // Refusing large requests here is what lets one added chunk be enough below, given that length_
  // never exceeds capacity_.
  if (n >= kChunk) return -1;
  if (length_ + n <= capacity_) return 0;
  // The new block is obtained before the old one is released, so a failed allocation leaves the
  // frame as it was.
  auto* grown = static_cast<unsigned char*>(malloc(capacity_ + kChunk));
  if (grown == nullptr) return -1;
  if (length_) memcpy(grown, buffer_, length_);
  free(buffer_);
  buffer_ = grown;
  capacity_ += kChunk;
  return 0;
}

int KxCommand::CalcFields() {
  if (buffer_ == nullptr || length_ <= 5) return 0;
  int count = 0;
  // The loop skips STX in front and the five closing bytes, ETX and the sum. As an FS ends each
  // field, the number of FS bytes is the number of fields.
  for (unsigned i = 1; i < length_ - 5; ++i)
    if (buffer_[i] == KX_FS) ++count;
  return count;
}

const char* KxCommand::GetField(unsigned n, unsigned* len) {
  if (buffer_ == nullptr || fieldCount_ <= 0 || n >= static_cast<unsigned>(fieldCount_)) return nullptr;
  unsigned start = 1, field = 0;
  // The scan covers the whole length because a frame still being built has no tail yet; the check
  // of n against fieldCount_ has already turned down fields that do not exist. Two FS bytes in a
  // row give an empty field: a valid pointer with length 0.
  for (unsigned i = 1; i < length_; ++i) {
    if (buffer_[i] != KX_FS) continue;
    if (field == n) {
      if (len) *len = i - start;
      return reinterpret_cast<const char*>(buffer_ + start);
    }
    ++field;
    start = i + 1;
  }
  return nullptr;
}

// ---- encoders ---------------------------------------------------------------------

int KxCommand::AppendRaw(const char* data, unsigned n) {
  // There is no room check here, so the caller must have reserved n bytes beforehand.
  if (n) memcpy(buffer_ + length_, data, n);
  length_ += n;
  return 0;
}

int KxCommand::EndField() {
  if (Reserve(1) < 0) return -1;
  buffer_[length_++] = KX_FS;
  ++fieldCount_;
  return static_cast<int>(length_);
}

int KxCommand::MakeHeader(unsigned char code) {
  // The old frame goes first, so if anything below fails the object is empty and the encoders that
  // follow return -1.
  free(buffer_);
  buffer_ = nullptr;
  length_ = capacity_ = 0;
  fieldCount_ = 0;
  const char* prefix = cmdPrefix ? cmdPrefix : PREFIX;
  size_t plen = strlen(prefix);
  // The five extra bytes are STX, the packet id, two code digits and FS; the header is written
  // without further checks, so it must fit in the first chunk.
  if (plen + 5 > kChunk) return -1;
  buffer_ = static_cast<unsigned char*>(malloc(kChunk));
  if (buffer_ == nullptr) return -1;
  capacity_ = kChunk;

  unsigned char id = cmdId.load(std::memory_order_relaxed), next;
  // Concurrent builders each take their own step of the counter: when another thread got in
  // between, the exchange reloads id and next is worked out again. After 0x7F comes 0x20, so ids
  // repeat after 96 frames. Relaxed order is enough because no other data depends on the counter.
  do {
    next = static_cast<unsigned char>(id + 1);
    if (next < 0x20 || next > 0x7F) next = 0x20;
  } while (!cmdId.compare_exchange_weak(id, next, std::memory_order_relaxed));
  packetId_ = next;

  buffer_[length_++] = KX_STX;
  AppendRaw(prefix, static_cast<unsigned>(plen));
  buffer_[length_++] = next;
  buffer_[length_++] = static_cast<unsigned char>(kHex[code >> 4]);
  buffer_[length_++] = static_cast<unsigned char>(kHex[code & 0x0F]);
  buffer_[length_++] = KX_FS;
  // The header counts as field 0.
  fieldCount_ = 1;
  return static_cast<int>(length_);
}

int KxCommand::HexField(const unsigned char* bytes, unsigned n) {
  // Without the null check, Reserve would allocate a buffer and a field could be written with no
  // header before it. Digits and FS are reserved together, so a failure adds nothing.
  if (buffer_ == nullptr || Reserve(2 * n + 1) < 0) return -1;
  ByteToHex(bytes, n, reinterpret_cast<char*>(buffer_ + length_));
  length_ += 2 * n;
  buffer_[length_++] = KX_FS;
  ++fieldCount_;
  return static_cast<int>(length_);
}

int KxCommand::MakeHexB(unsigned char v) { return HexField(&v, 1); }

int KxCommand::MakeHexW(unsigned short v) {
  unsigned char b[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
  return HexField(b, 2);
}

int KxCommand::MakeHexDW(unsigned int v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return HexField(b, 4);
}

int KxCommand::MakeBin(const unsigned char* data, unsigned n) {
  if (buffer_ == nullptr) return -1;
  if (data != nullptr && n != 0) {
    // The bound keeps 2 * n from wrapping and within what ReserveBuffer accepts: at most 2047
    // bytes, or 4094 digits.
    if (n >= kChunk / 2 || Reserve(2 * n) < 0) return -1;
    ByteToHex(data, n, reinterpret_cast<char*>(buffer_ + length_));
    length_ += 2 * n;
  }
  return EndField();
}

int KxCommand::AppendText(const char* text, bool recode) {
  size_t n = text != nullptr ? strlen(text) : 0;
  if (n == 0) return 0;
  // The length is compared as size_t before it is narrowed to unsigned, so a huge string cannot
  // slip through shortened.
  if (n >= kChunk || Reserve(static_cast<unsigned>(n)) < 0) return -1;
  // This address may only be taken after Reserve, which can move the buffer. Recoding is done on
  // the copy in the frame, so the caller's text stays unchanged.
  char* at = reinterpret_cast<char*>(buffer_ + length_);
  AppendRaw(text, static_cast<unsigned>(n));
  if (recode) CP1251toCP866(at, static_cast<unsigned>(n));
  return 0;
}

int KxCommand::MakeValue(const char* text) {
  if (buffer_ == nullptr || AppendText(text, false) < 0) return -1;
  return EndField();
}

int KxCommand::MakeString(const char* text) {
  if (buffer_ == nullptr || AppendText(text, true) < 0) return -1;
  return EndField();
}

int KxCommand::MakeCashier(const char* name, const char* inn) {
  if (buffer_ == nullptr) return -1;
  if (name != nullptr) {
    if (AppendText(name, true) < 0) return -1;
    size_t m = inn ? strlen(inn) : 0;
    if (m) {
      // The extra byte is for the bar between the two parts.
      if (m + 1 >= kChunk || Reserve(static_cast<unsigned>(m + 1)) < 0) return -1;
      buffer_[length_++] = '|';
      AppendRaw(inn, static_cast<unsigned>(m));
    }
  }
  return EndField();
}

namespace {
// The given time, or the local time now when none is given.
const struct tm* TimeOrNow(const struct tm* t, struct tm* now) {
  // The storage for the current time belongs to the caller, so the returned pointer remains valid
  // after this function ends.
  if (t != nullptr) return t;
  time_t s = time(nullptr);
  localtime_r(&s, now);
  return now;
}
}  // namespace

int KxCommand::DigitPairsField(const unsigned* v, unsigned n) {
  if (buffer_ == nullptr || Reserve(2 * n + 1) < 0) return -1;
  for (unsigned i = 0; i < n; ++i) {
    // Values must be below 100, or the first character would run past '9'; the callers reduce
    // theirs with % 100.
    buffer_[length_++] = static_cast<unsigned char>('0' + v[i] / 10);
    buffer_[length_++] = static_cast<unsigned char>('0' + v[i] % 10);
  }
  buffer_[length_++] = KX_FS;
  ++fieldCount_;
  return static_cast<int>(length_);
}

int KxCommand::MakeDate(const struct tm* t) {
  struct tm now{};
  t = TimeOrNow(t, &now);
  // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 has 2 and 124 there and is written
  // as 050324.
  unsigned v[3] = {static_cast<unsigned>(t->tm_mday) % 100, static_cast<unsigned>(t->tm_mon + 1) % 100,
                   static_cast<unsigned>(t->tm_year) % 100};
  return DigitPairsField(v, 3);
}

int KxCommand::MakeDate() { return MakeDate(nullptr); }

int KxCommand::MakeTime(const struct tm* t) {
  struct tm now{};
  t = TimeOrNow(t, &now);
  unsigned v[2] = {static_cast<unsigned>(t->tm_hour) % 100, static_cast<unsigned>(t->tm_min) % 100};
  return DigitPairsField(v, 2);
}

int KxCommand::MakeTime() { return MakeTime(nullptr); }

int KxCommand::MakeTail() {
  if (buffer_ == nullptr || Reserve(5) < 0) return -1;
  // ETX goes in before the sum is taken because the sum includes it.
  buffer_[length_++] = KX_ETX;
  unsigned short sum = CalcBCC(reinterpret_cast<const char*>(buffer_), length_);
  kx::PutFrameSum(buffer_ + length_, sum);
  length_ += 4;
  // The recount must come after length_ has grown by the four digits, as CalcFields leaves out the
  // last five bytes. It also brings in any FS that arrived inside a text.
  fieldCount_ = CalcFields();
  return static_cast<int>(length_);
}

int KxCommand::MakeGField(unsigned short w1, unsigned short w2, unsigned char b) {
  int r;
  if ((r = MakeHexW(w1)) <= 0) return r;
  if ((r = MakeHexW(w2)) <= 0) return r;
  return MakeHexB(b);
}

int KxCommand::MakeGFieldExt(unsigned short w1, unsigned short w2, unsigned char b, const char* text) {
  int r;
  if ((r = MakeGField(w1, w2, b)) <= 0) return r;
  return MakeString(text);
}

int KxCommand::MakeGFieldFree(unsigned short w1, unsigned short w2, unsigned char b1, unsigned char b2,
                              unsigned char b3, const char* text) {
  int r;
  if ((r = MakeHexW(w1)) <= 0) return r;
  if ((r = MakeHexW(w2)) <= 0) return r;
  if ((r = MakeHexB(b1)) <= 0) return r;
  if ((r = MakeHexB(b2)) <= 0) return r;
  if ((r = MakeHexB(b3)) <= 0) return r;
  return MakeString(text);
}

int KxCommand::MakeFiscalDoc(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                             unsigned char b5, unsigned char b6, unsigned short w1, unsigned short w2,
                             unsigned char b7) {
  const unsigned char bytes[6] = {b1, b2, b3, b4, b5, b6};
  int r;
  for (unsigned char b : bytes)
    if ((r = MakeHexB(b)) <= 0) return r;
  if ((r = MakeHexW(w1)) <= 0) return r;
  if ((r = MakeHexW(w2)) <= 0) return r;
  return MakeHexB(b7);
}

// ---- reading ---------------------------------------------------------------------

int KxCommand::SetPacket(const char* data, unsigned size) {
  // The check comes before the old frame is freed, so a damaged packet leaves the object
  // unchanged.
  if (!CheckPacket(data, size)) return -1;
  free(buffer_);
  length_ = capacity_ = 0;
  fieldCount_ = 0;
  buffer_ = static_cast<unsigned char*>(malloc(size));
  if (buffer_ == nullptr) return -1;
  memcpy(buffer_, data, size);
  length_ = capacity_ = size;
  // packetId_ is left alone on purpose of the match in IsCmdId: it still holds the id of the last
  // command built here.
  fieldCount_ = CalcFields();
  return static_cast<int>(size);
}

int KxCommand::HeaderInfo(const char** id, const char** code) {
  unsigned len = 0;
  const char* h = GetField(0, &len);
  if (h == nullptr || len == 0) return -1;
  // Three characters are an answer header, id and code. Otherwise the password stands in front:
  // with four characters the id is at offset 4 and the code at 5. The password now in use must be
  // as long as the one in the frame.
  if (len == 3) {
    *id = h;
    *code = h + 1;
    return 0;
  }
  size_t p = strlen(cmdPrefix ? cmdPrefix : PREFIX);
  if (len < p + 3) return -1;  // too short to hold password, id and code
  *id = h + p;
  *code = h + p + 1;
  return 0;
}

int KxCommand::GetCmdCode() {
  const char *id, *code;
  if (HeaderInfo(&id, &code) < 0) return -1;
  return HexToByte(code);
}

int KxCommand::GetCmdId() {
  const char *id, *code;
  if (HeaderInfo(&id, &code) < 0) return -1;
  return static_cast<unsigned char>(*id);
}

int KxCommand::IsCmdId() {
  int id = GetCmdId();
  return id >= 0 && id == packetId_ ? 1 : 0;
}

int KxCommand::GetFieldLen(unsigned n) {
  unsigned len = 0;
  return GetField(n, &len) ? static_cast<int>(len) : 0;
}

int KxCommand::GetFieldValue(unsigned n, char* dst, unsigned size) {
  unsigned len = 0;
  const char* f = GetField(n, &len);
  if (f == nullptr || dst == nullptr) return -1;
  if (size == 0) return static_cast<int>(len);
  if (len < size) {
    memcpy(dst, f, len);
    dst[len] = 0;
  } else {
    memcpy(dst, f, size - 1);
    dst[size - 1] = 0;
  }
  return static_cast<int>(len);
}

int KxCommand::GetFieldString(unsigned n, char* dst, unsigned size) {
  int r = GetFieldValue(n, dst, size);
  // Only the characters really copied are converted: the whole field if it fitted, otherwise size
  // - 1.
  if (r >= 0 && size) CP866toCP1251(dst, static_cast<unsigned>(r) < size ? static_cast<unsigned>(r) : size - 1);
  return r;
}

int KxCommand::GetFieldBin(unsigned n, unsigned char* out, unsigned size) {
  unsigned len = 0;
  const char* f = GetField(n, &len);
  if (f == nullptr || out == nullptr) return -1;
  // An odd digit count is rounded up, so 5 digits need 3 bytes.
  unsigned count = (len + 1) / 2;
  if (len && count <= size) HexToByte(f, len, out);
  return static_cast<int>(count);
}

int KxCommand::GetFieldHexB(unsigned n) {
  unsigned len = 0;
  const char* f = GetField(n, &len);
  return f && len == 2 ? HexToByte(f) : 0;
}

int KxCommand::GetFieldHexW(unsigned n) {
  unsigned len = 0;
  const char* f = GetField(n, &len);
  if (f == nullptr) return 0;
  if (len == 4) return HexToWord(f);
  if (len == 2) return HexToByte(f);
  return 0;
}

int KxCommand::GetFieldHexDW(unsigned n) {
  unsigned len = 0;
  const char* f = GetField(n, &len);
  return f && len == 8 ? static_cast<int>(HexToDWord(f)) : 0;
}

int KxCommand::GetFieldFlagW(unsigned n) {
  unsigned len = 0;
  const char* f = GetField(n, &len);
  // Here the first pair is the high byte, unlike in HexToWord: "1234" gives 0x1234, where
  // GetFieldHexW would give 0x3412.
  return f && len == 4 ? (HexToByte(f) << 8) | HexToByte(f + 2) : 0;
}

int KxCommand::GetHardStatus() {
  unsigned len = 0;
  const char* f = GetField(1, &len);
  return f && len == 2 ? HexToByte(f) : -1;
}

int KxCommand::GetDinamicStatus() {
  unsigned len = 0;
  const char* f = GetField(2, &len);
  return f && len == 4 ? HexToWord(f) : -1;
}

int KxCommand::GetMainError() {
  // Field 3 holds two bytes as four digits, main error first: "0A01" means main 0x0A and sub 0x01.
  // GetPacketMainError is less strict and needs just the first two characters.
  unsigned len = 0;
  const char* f = GetField(3, &len);
  return f && len == 4 ? HexToByte(f) : -1;
}

int KxCommand::GetSubError() {
  unsigned len = 0;
  const char* f = GetField(3, &len);
  return f && len == 4 ? HexToByte(f + 2) : -1;
}
