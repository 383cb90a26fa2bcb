// The frame of the fiscal command protocol, as the client, the server and the
// fiscal core all read and write it: the control bytes, the hex digits of
// codes and fields, and the frame sum (the 16-bit sum of every byte from STX
// to ETX, sent as four hex digits, low byte first).
#pragma once

#include <stdint.h>

namespace kx {

// Control bytes.
constexpr uint8_t STX = 0x02;  // frame start
constexpr uint8_t ETX = 0x03;  // end of the fields (the sum follows)
constexpr uint8_t ENQ = 0x05;  // outside a frame: open the cash drawer
constexpr uint8_t SO = 0x0E;   // outside a frame: the version answer
constexpr uint8_t DLE = 0x10;  // a real-time request follows
constexpr uint8_t NAK = 0x15;  // send the last answer again
constexpr uint8_t ESC = 0x1B;  // ESC ESC ESC brackets print data in the core's output
constexpr uint8_t FS = 0x1C;   // field separator
constexpr uint8_t US = 0x1F;   // outside a frame: the hardware state answer

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The upper-case hex digit of the low four bits.
constexpr char HexDigit(unsigned v) { return kHexDigits[v & 0x0F]; }
// 0..15 for a hex digit (either case), -1 for anything else.
constexpr int HexValue(unsigned char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
// Two digits, high first.
inline void PutHexByte(unsigned char* at, uint8_t v) {
  at[0] = (unsigned char)HexDigit(v >> 4);
  at[1] = (unsigned char)HexDigit(v);
}
// The byte of two hex digits; a character that is not a digit counts as 0.
constexpr uint8_t HexByte(const unsigned char* two) {
  int hi = HexValue(two[0]), lo = HexValue(two[1]);
  return (uint8_t)((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
}

// The 16-bit wrapping sum of n bytes.
constexpr uint16_t FrameSum(const unsigned char* p, unsigned n) {
  uint16_t sum = 0;
  for (unsigned i = 0; i < n; ++i) sum = (uint16_t)(sum + p[i]);
  return sum;
}
// The sum's four characters: low byte first, each byte high digit first.
inline void PutFrameSum(unsigned char* at, uint16_t sum) {
  PutHexByte(at, (uint8_t)(sum & 0xFF));
  PutHexByte(at + 2, (uint8_t)(sum >> 8));
}
// True when the four characters at `at` are the sum (upper-case digits).
inline bool FrameSumIs(const unsigned char* at, uint16_t sum) {
  unsigned char want[4];
  PutFrameSum(want, sum);
  return at[0] == want[0] && at[1] == want[1] && at[2] == want[2] && at[3] == want[3];
}

}  // namespace kx
