// Small helpers of the simulator: civil time, little-endian fields, TLVs, hex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fnsim {

using Bytes = std::vector<uint8_t>;

// Civil time in UTC (the drive keeps no time zone).
int64_t days_from_civil(int y, unsigned m, unsigned d);
void civil_from_unix(int64_t t, int& y, int& mo, int& d, int& h, int& mi, int& s);
// "YYYY-MM-DDTHH:MM[:SS]" (also with a blank for T); nullopt when malformed.
std::optional<int64_t> parse_iso(const std::string& s);
std::string format_iso(int64_t t);
// The drive's 5-byte date-time: YY MM DD hh mm.  nullopt when not a real time.
std::optional<int64_t> dt5_to_unix(const uint8_t* p);
void put_dt5(Bytes& out, int64_t t);
void put_date3(Bytes& out, int64_t t);

inline void put_u8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
inline void put_u16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put_text(Bytes& b, const std::string& s, size_t width, char pad = ' ');

// One TLV of a list.
struct Tlv {
  uint16_t tag;
  Bytes value;
};
// Splits a TLV list; false when a length runs past the end.
bool split_tlvs(const uint8_t* p, size_t n, std::vector<Tlv>& out);
void put_tlv(Bytes& b, uint16_t tag, const Bytes& value);
void put_tlv_u32(Bytes& b, uint16_t tag, uint32_t v);
void put_tlv_u8(Bytes& b, uint16_t tag, uint8_t v);
void put_tlv_vln(Bytes& b, uint16_t tag, uint64_t v);
void put_tlv_text(Bytes& b, uint16_t tag, const std::string& s);

std::string to_hex(const uint8_t* p, size_t n, const char* sep = "");
inline std::string to_hex(const Bytes& b, const char* sep = "") { return to_hex(b.data(), b.size(), sep); }
bool from_hex(const std::string& s, Bytes& out);
// Parses a decimal or 0x-hex number.
bool parse_num(const std::string& s, int64_t& out);

}  // namespace fnsim
