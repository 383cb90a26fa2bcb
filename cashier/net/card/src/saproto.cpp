// The card-module record: field list, frames, parts and CRC.
#include "saproto.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

// A field at offset is looked at while its tag and length fit (offset + 3 <=
// length) and its value ends inside the list: a last field with an empty
// value is a field.  Calls fn(offset, tag, L) for each; returns the count, or
// -1 when the walk does not end exactly at the length.
template <typename Fn>
int Walk(const uint8_t* p, unsigned length, Fn&& fn) {
  // The bytes 04 03 00 '6' '4' '3' are one field: L is 3, off moves from 0 to 6, equals the
  // length, and the count is 1. One more byte at the end would give -1.
  unsigned off = 0;
  int count = 0;
  while (off + 3 <= length) {
    unsigned L = p[off + 1] | (p[off + 2] << 8);
    if (off + 3 + L > length) return -1;
    // A false from fn stops the walk; the field it stopped at is not counted and the rest of the
    // list is not checked.
    if (!fn(off, p[off], L)) return count;
    off += 3 + L;
    ++count;
  }
  return off == length ? count : -1;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Bitwise CRC with polynomial 0x8005, start value 0, high bit first and no final inversion. For
// the single byte 01 the register starts at 0100, reaches 8000 after seven shifts, and the eighth
// gives 8005. Zero bytes give 0.
uint16_t SAproto_Crc16(const void* bytes, unsigned length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint16_t crc = 0;
  for (unsigned i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

int SAproto_CountFields(const void* bytes, unsigned length) {
  if (!bytes) return -1;
  return Walk(static_cast<const uint8_t*>(bytes), length, [](unsigned, unsigned, unsigned) { return true; });
}

// For first 1 and second 12 the bytes are 09 00, 01 01 00 '1', 02 02 00 '1' '2', and 11 is
// returned. Two ten-digit numbers would need 28 bytes, so a 32-byte buffer is enough.
unsigned SAproto_MakePartHeader(uint8_t* out, unsigned first, unsigned second) {
  char a[12], b[12];
  unsigned la = static_cast<unsigned>(snprintf(a, sizeof a, "%u", first));
  unsigned lb = static_cast<unsigned>(snprintf(b, sizeof b, "%u", second));
  // The first two bytes wait for the length, which is known after both fields are written and does
  // not count itself.
  unsigned p = 2;
  out[p++] = 1;
  out[p++] = static_cast<uint8_t>(la);
  out[p++] = 0;
  memcpy(out + p, a, la);
  p += la;
  out[p++] = 2;
  out[p++] = static_cast<uint8_t>(lb);
  out[p++] = 0;
  memcpy(out + p, b, lb);
  p += lb;
  out[0] = static_cast<uint8_t>((p - 2) & 0xFF);
  out[1] = static_cast<uint8_t>((p - 2) >> 8);
  return p;
}

int SAproto_ParsePartHeader(const uint8_t* header, unsigned avail, unsigned* first, unsigned* second) {
  if (!header || avail < 2) return -1;
  unsigned H = Get16(header);
  if (H + 2 > avail) return -1;
  unsigned end = H + 2, p = 2;
  bool got1 = false, got2 = false;
  while (p + 3 <= end) {
    unsigned tag = header[p], L = Get16(header + p + 1);
    // Seven digits at most keep v below ten million, so it cannot overflow.
    if ((tag != 1 && tag != 2) || L > 7 || L == 0 || p + 3 + L > end) return -1;
    unsigned v = 0;
    for (unsigned i = 0; i < L; ++i) {
      uint8_t c = header[p + 3 + i];
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    if (tag == 1) { if (first) *first = v; got1 = true; }
    else { if (second) *second = v; got2 = true; }
    p += 3 + L;
  }
  // Both fields are required, in either order. The result excludes the two length bytes, so the
  // slice starts at 2 + H.
  if (p != end || !got1 || !got2) return -1;
  return static_cast<int>(H);
}

SAproto::~SAproto() { Clear(); }

void SAproto::Clear() {
  free(buf_);
  buf_ = nullptr;
  // Resetting part_ also drops a half-sent or half-joined record.
  capacity_ = length_ = sendOffset_ = part_ = count_ = 0;
}

int SAproto::AddField(unsigned tag, const void* value, unsigned length) {
  if (tag > 255 || (length && !value)) return -1;
  // Summed in 64 bits, so a huge length cannot wrap past the limit.
  uint64_t size = uint64_t(length_) + length + 3;
  if (size > SAPROTO_MAX_LIST) return -1;
  // A new buffer is filled before the old one is freed: on failure the list is unchanged, and
  // value may point into this same record.
  uint8_t* nb = static_cast<uint8_t*>(malloc(size));
  if (!nb) return -1;
  if (length_) memcpy(nb, buf_, length_);
  uint8_t* p = nb + length_;
  p[0] = static_cast<uint8_t>(tag);
  p[1] = static_cast<uint8_t>(length & 0xFF);
  p[2] = static_cast<uint8_t>(length >> 8);
  if (length) memcpy(p + 3, value, length);
  free(buf_);
  buf_ = nb;
  capacity_ = length_ = static_cast<uint32_t>(size);
  ++count_;
  return 0;
}

int SAproto::AddText(unsigned tag, const char* text) {
  // A null text adds a field with an empty value.
  return AddField(tag, text, text ? static_cast<unsigned>(strlen(text)) : 0);
}

// Finds the first field with the tag. The pointer leads into the record's buffer without a
// terminating zero and is good until the record is next changed. When nothing is found, length is
// not written.
const uint8_t* SAproto::GetField(unsigned tag, unsigned* length) const {
  if (!buf_ || count_ == 0 || length_ < 3) return nullptr;
  const uint8_t* found = nullptr;
  Walk(buf_, length_, [&](unsigned off, unsigned t, unsigned L) {
    if (t != tag) return true;
    found = buf_ + off + 3;
    if (length) *length = L;
    return false;
  });
  return found;
}

int SAproto::GetInt(unsigned tag) const {
  if (!buf_ || count_ == 0 || length_ < 3) return 0;
  int value = 0;
  Walk(buf_, length_, [&](unsigned off, unsigned t, unsigned L) {
    // A value over 15 bytes is passed over and the search goes on. A missing field gives 0, the
    // same as a value of "0".
    if (t != tag || L > 15) return true;
    char text[16];
    memcpy(text, buf_ + off + 3, L);
    text[L] = 0;
    value = static_cast<int>(strtol(text, nullptr, 10));
    return false;
  });
  return value;
}

const uint8_t* SAproto::GetFieldAt(unsigned index, unsigned* length, unsigned* tag) const {
  if (!buf_ || index >= count_) return nullptr;
  const uint8_t* found = nullptr;
  unsigned i = 0;
  Walk(buf_, length_, [&](unsigned off, unsigned t, unsigned L) {
    if (i++ != index) return true;
    found = buf_ + off + 3;
    if (length) *length = L;
    if (tag) *tag = t;
    return false;
  });
  return found;
}

int SAproto::SetFromBuffer(const void* bytes, unsigned length) {
  if (!bytes || length <= 3 || length > SAPROTO_MAX_LIST) return -1;
  int n = SAproto_CountFields(bytes, length);
  if (n < 0) return -1;
  uint8_t* nb = static_cast<uint8_t*>(malloc(length));
  if (!nb) return -1;
  memcpy(nb, bytes, length);
  // The copy is made before Clear, so a failed allocation keeps the old list and bytes may point
  // into it.
  Clear();
  buf_ = nb;
  capacity_ = length_ = length;
  count_ = static_cast<uint32_t>(n);
  return n;
}

int SAproto::Serialize(uint8_t* frame, unsigned capacity, unsigned* frameLength) {
  if (!frame || !frameLength || !buf_ || length_ == 0 || capacity <= 32) return -1;
  // Five bytes surround the list: kind, two of length, two of CRC. If all fits, one complete frame
  // is sent and the part state is not touched.
  if (uint64_t(capacity) >= uint64_t(length_) + 5) {
    if (length_ > 0xFFFF) return -1;  // the body length has 16 bits
    frame[0] = SAPROTO_KIND_COMPLETE;
    frame[1] = static_cast<uint8_t>(length_ & 0xFF);
    frame[2] = static_cast<uint8_t>(length_ >> 8);
    memcpy(frame + 3, buf_, length_);
    uint16_t crc = SAproto_Crc16(frame, length_ + 3);
    // The CRC goes high byte first, unlike the lengths, which go low byte first.
    frame[length_ + 3] = static_cast<uint8_t>(crc >> 8);
    frame[length_ + 4] = static_cast<uint8_t>(crc & 0xFF);
    *frameLength = length_ + 5;
    return 0;
  }
  // Splits the list across calls, keeping the place in part_ and sendOffset_. With capacity 100
  // and a 200-byte list the header takes 10 bytes, so the parts carry 85, 85 and 30 bytes and the
  // calls return 1, 2 and 0.
  if (part_ == 0) sendOffset_ = 0;
  ++part_;
  uint8_t header[32];
  unsigned hs = SAproto_MakePartHeader(header, 1, part_);
  unsigned rest = length_ - sendOffset_;
  if (uint64_t(rest) + hs + 5 <= capacity) {
    part_ = 0;
    // The last part is numbered 0. Its header is no longer than the one just measured, so the rest
    // still fits.
    hs = SAproto_MakePartHeader(header, 1, 0);
  }
  unsigned room = capacity - 5 - hs;
  unsigned n = rest < room ? rest : room;
  frame[0] = SAPROTO_KIND_PART;
  unsigned body = hs + n;
  frame[1] = static_cast<uint8_t>(body & 0xFF);
  frame[2] = static_cast<uint8_t>(body >> 8);
  memcpy(frame + 3, header, hs);
  memcpy(frame + 3 + hs, buf_ + sendOffset_, n);
  uint16_t crc = SAproto_Crc16(frame, body + 3);
  frame[body + 3] = static_cast<uint8_t>(crc >> 8);
  frame[body + 4] = static_cast<uint8_t>(crc & 0xFF);
  *frameLength = body + 5;
  if (part_ != 0) sendOffset_ += n;
  else sendOffset_ = 0;
  return static_cast<int>(part_);
}

int SAproto::Parse(const uint8_t* frame, unsigned frameLength) {
  if (!frame || frameLength <= 4) return -1;
  unsigned B = Get16(frame + 1);
  // frameLength is at least 5 here, so the subtraction cannot wrap. The body must fill the frame
  // exactly.
  if (B != frameLength - 5) return -1;
  uint16_t crc = SAproto_Crc16(frame, B + 3);
  if (frame[B + 3] != (crc >> 8) || frame[B + 4] != (crc & 0xFF)) return -1;
  const uint8_t* body = frame + 3;
  if (frame[0] == SAPROTO_KIND_COMPLETE) {
    int n = SAproto_CountFields(body, B);
    if (n < 0) return -1;
    uint8_t* nb = nullptr;
    if (B) {
      nb = static_cast<uint8_t*>(malloc(B));
      if (!nb) return -1;
      memcpy(nb, body, B);
    }
    // The old record is dropped after every check and the allocation have passed, so a bad frame
    // leaves it whole.
    Clear();
    buf_ = nb;
    capacity_ = length_ = B;
    count_ = static_cast<uint32_t>(n);
    return 0;
  }
  if (frame[0] != SAPROTO_KIND_PART) return -1;
  unsigned first = 0, number = 0;
  int H = SAproto_ParsePartHeader(body, B, &first, &number);
  if (H < 0) return -1;
  const uint8_t* slice = body + 2 + H;
  // The header parser has made sure that H + 2 is within B, so this cannot wrap.
  unsigned n = B - 2 - static_cast<unsigned>(H);
  // Part 1 starts over even in the middle of another list. The field count stays 0 until the last
  // part, so the getters find nothing in a half-joined record.
  if (number == 1) {
    uint8_t* nb = nullptr;
    if (n) {
      nb = static_cast<uint8_t*>(malloc(n));
      if (!nb) return -1;
      memcpy(nb, slice, n);
    }
    Clear();
    buf_ = nb;
    capacity_ = length_ = n;
    part_ = 1;
    return 1;
  }
  // Parts come in sequence: 2 after 1, 3 after 2 ..., 0 after any of them.
  // A repeated, missing or stray part is a bad frame; the list joined so far
  // stays for the right part to follow.
  if (part_ == 0) return -1;
  if (number != 0 && number != part_ + 1) return -1;
  uint64_t joined = uint64_t(length_) + n;
  if (joined > SAPROTO_MAX_LIST) return -1;
  if (n) {
    uint8_t* nb = static_cast<uint8_t*>(realloc(buf_, joined ? joined : 1));
    // A failed realloc leaves the old block valid, and buf_ still points to it.
    if (!nb) return -1;
    memcpy(nb + length_, slice, n);
    buf_ = nb;
    capacity_ = length_ = static_cast<uint32_t>(joined);
  }
  if (number != 0) {
    part_ = number;
    return static_cast<int>(number);
  }
  // A field may be cut between two parts, so the list is checked once it is whole.
  int fields = buf_ ? SAproto_CountFields(buf_, length_) : -1;
  if (fields < 0) return -1;
  part_ = 0;
  count_ = static_cast<uint32_t>(fields);
  return 0;
}
