/*
 * Builds frames with a CRC and recovers them from a byte stream that may arrive in pieces or with
 * noise. FrameReader::feed appends bytes to a buffer, and next takes at most one event from its
 * front, so several buffered frames need several calls. Both directions share crc16.
 */
#include "frame.h"

#include <algorithm>

namespace fnsim {

namespace {
struct Table {
  uint16_t v[256];
  Table() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      v[i] = c;
    }
  }
};
const Table& table() {
  static const Table t;
  return t;
}
}  // namespace

uint16_t crc16(const uint8_t* p, size_t n, uint16_t crc) {
  const Table& t = table();
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ t.v[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

std::vector<uint8_t> build_frame(uint8_t code, const uint8_t* data, size_t n) {
  // Longer data is silently cut to kMaxData. LEN counts the code byte as well, hence n + 1.
  n = std::min(n, kMaxData);
  std::vector<uint8_t> f;
  f.reserve(n + 6);
  size_t len = n + 1;
  f.push_back(kStart);
  f.push_back(static_cast<uint8_t>(len & 0xFF));
  f.push_back(static_cast<uint8_t>(len >> 8));
  f.push_back(code);
  f.insert(f.end(), data, data + n);
  uint16_t c = crc16(f.data() + 1, f.size() - 1);
  f.push_back(static_cast<uint8_t>(c & 0xFF));
  f.push_back(static_cast<uint8_t>(c >> 8));
  return f;
}

void FrameReader::feed(const uint8_t* p, size_t n, uint64_t now_ms) {
  // An empty read must not renew last_ms_, or an unfinished frame would never reach its timeout.
  if (n == 0) return;
  buf_.insert(buf_.end(), p, p + n);
  last_ms_ = now_ms;
}

FrameReader::Result FrameReader::next(uint64_t now_ms) {
  Result r;
  // Skip noise up to a start byte.
  auto it = std::find(buf_.begin(), buf_.end(), kStart);
  r.skipped = static_cast<size_t>(it - buf_.begin());
  buf_.erase(buf_.begin(), it);
  if (buf_.empty()) return r;
  if (buf_.size() >= 3) {
    size_t len = buf_[1] | (static_cast<size_t>(buf_[2]) << 8);
    if (len == 0 || len > kMaxLen) {
      r.event = Event::BadLen;
      r.raw.assign(buf_.begin(), buf_.begin() + 3);
      buf_.clear();  // the rest of a frame of unknown size is noise
      return r;
    }
    // Start byte, two LEN bytes and two CRC bytes surround the len counted bytes. With len = 3 the
    // frame has 8 bytes: data at 4 and 5, CRC at 6 and 7.
    if (buf_.size() >= len + 5) {
      r.raw.assign(buf_.begin(), buf_.begin() + static_cast<long>(len + 5));
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(len + 5));
      uint16_t want = crc16(r.raw.data() + 1, len + 2);
      uint16_t got = static_cast<uint16_t>(r.raw[len + 3] | (r.raw[len + 4] << 8));
      if (want != got) {
        r.event = Event::BadCrc;
        return r;
      }
      r.event = Event::Frame;
      r.code = r.raw[3];
      r.data.assign(r.raw.begin() + 4, r.raw.begin() + static_cast<long>(len + 3));
      return r;
    }
  }
  // Reached only with an incomplete frame, which is given up after gap_ms_ without new bytes.
  if (now_ms >= last_ms_ + gap_ms_) {
    r.event = Event::Dropped;
    r.raw.swap(buf_);
    buf_.clear();
  }
  return r;
}

}  // namespace fnsim
