// Frames of the drive line: 0x04, LEN (2 bytes, little-endian, CODE + DATA),
// CODE, DATA, CRC-16/CCITT-FALSE over LEN..DATA, low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fnsim {

constexpr uint8_t kStart = 0x04;
constexpr size_t kMaxFrame = 1200;           // whole frame, start byte to CRC
constexpr size_t kMaxLen = kMaxFrame - 5;    // LEN: CODE + DATA
constexpr size_t kMaxData = kMaxLen - 1;     // DATA alone

// CRC-16/CCITT-FALSE: polynomial 0x1021, MSB first, init 0xFFFF, no final XOR.
uint16_t crc16(const uint8_t* p, size_t n, uint16_t crc = 0xFFFF);

// A whole frame with its CRC.  data beyond kMaxData is cut.
std::vector<uint8_t> build_frame(uint8_t code, const uint8_t* data, size_t n);
inline std::vector<uint8_t> build_frame(uint8_t code, const std::vector<uint8_t>& d) {
  return build_frame(code, d.data(), d.size());
}

// Reads request frames out of a byte stream.  Bytes before a start byte are
// skipped; a frame that stops arriving for gap_ms is dropped.
class FrameReader {
 public:
  enum class Event { None, Frame, BadCrc, BadLen, Dropped };
  struct Result {
    Event event = Event::None;
    uint8_t code = 0;
    std::vector<uint8_t> data;   // DATA of a frame
    std::vector<uint8_t> raw;    // every byte of the frame (or what was dropped)
    size_t skipped = 0;          // noise bytes skipped before it
  };

  explicit FrameReader(uint64_t gap_ms = 1000) : gap_ms_(gap_ms) {}
  // Appends bytes that arrived at now_ms.
  void feed(const uint8_t* p, size_t n, uint64_t now_ms);
  // Takes the next complete event out of the buffer (None when there is none yet).
  Result next(uint64_t now_ms);
  // True while part of a frame waits for its rest.
  bool partial() const { return !buf_.empty(); }
  // When a partial frame is dropped if nothing more arrives.
  uint64_t deadline() const { return last_ms_ + gap_ms_; }

 private:
  std::vector<uint8_t> buf_;
  uint64_t last_ms_ = 0;
  uint64_t gap_ms_;
};

}  // namespace fnsim
