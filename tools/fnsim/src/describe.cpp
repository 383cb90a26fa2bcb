/*
 * Turns the payload of a drive command or its answer into one line of log text. The command code
 * picks the layout and fields are read at fixed offsets after a length check; a fixed-layout
 * payload of unexpected size gives an empty string instead of a partial reading. Payloads that are
 * TLV lists go to describe_tlvs, which calls itself for nested lists. No state is kept between
 * calls.
 */
#include "describe.h"

#include <cstdio>

namespace fnsim {

namespace {

// Tags whose value is itself a TLV list. A tag missing here is still logged, but as text or hex
// instead of being opened.
bool is_stlv(uint16_t tag) {
  switch (tag) {
    case 1059: case 1084: case 1174: case 1223: case 1224: case 7:
      return true;
    default:
      return tag < 100;  // document containers
  }
}

// The type of a tag is not consulted, just its bytes: 41 42 prints as "AB" in quotes, 01 00 as
// hex. A number whose bytes all happen to be printable therefore shows up as text.
std::string value_text(const Bytes& v) {
  bool text = !v.empty();
  for (uint8_t c : v)
    if (c < 0x20 || c == 0x7F) text = false;  // bytes >= 0x80 are CP866 letters
  if (text) {
    std::string s = "\"";
    for (uint8_t c : v) s += (c < 0x80) ? static_cast<char>(c) : '?';
    return s + "\"";
  }
  return to_hex(v);
}

// The five bytes are plain binary, not BCD, with the year counted from 2000. The caller must have
// checked the length; the buffer has room even for three-digit values from out-of-range bytes.
std::string dt(const uint8_t* p) {
  char b[40];
  std::snprintf(b, sizeof b, "20%02u-%02u-%02u %02u:%02u", p[0], p[1], p[2], p[3], p[4]);
  return b;
}

std::string num(const char* name, unsigned long v) { return std::string(name) + "=" + std::to_string(v); }

}  // namespace

std::string describe_tlvs(const uint8_t* p, size_t n, int depth) {
  std::vector<Tlv> v;
  // A malformed list, at any level, is given in hex so its bytes are not lost from the log.
  if (!split_tlvs(p, n, v)) return "(not a TLV list: " + to_hex(p, n) + ")";
  std::string s;
  for (auto& t : v) {
    if (!s.empty()) s += ", ";
    s += std::to_string(t.tag) + "=";
    // Tag 1059 holding tag 1030 with the text AB gives 1059={1030="AB"}. The depth limit bounds
    // the recursion; deeper containers are printed as plain values.
    if (is_stlv(t.tag) && depth < 4) s += "{" + describe_tlvs(t.value.data(), t.value.size(), depth + 1) + "}";
    else s += value_text(t.value);
  }
  return s;
}

std::string describe_request(uint8_t cmd, const Bytes& d) {
  switch (cmd) {
    case 0x07:
    case 0x26:
      return describe_tlvs(d.data(), d.size());
    case 0x11: case 0x13: case 0x15: case 0x17: case 0x18:
      return d.size() == 5 ? dt(d.data()) : "";
    case 0x16:
      if (d.size() == 11) {
        uint64_t total = 0;
        // The total is five bytes, least significant first, so the loop starts at the last: 10 27
        // 00 00 00 gives 0x2710 = 10000.
        for (int i = 4; i >= 0; --i) total = (total << 8) | d[6 + static_cast<size_t>(i)];
        return dt(d.data()) + " " + num("type", d[5]) + " " + num("total", total);
      }
      return "";
    case 0x03: case 0xA3:
      // Covers the 39 bytes common to both registration forms: 5 + 12 + 20 + 1 + 1. The tail that
      // depends on the version is not shown.
      if (d.size() >= 39)
        return dt(d.data()) + " INN=" + std::string(d.begin() + 5, d.begin() + 17) + " RN=" +
               std::string(d.begin() + 17, d.begin() + 37) + " " + num("tax", d[37]) + " " + num("mode", d[38]);
      return "";
    case 0x05:
      return d.size() == 25 ? dt(d.data()) + " RN=" + std::string(d.begin() + 5, d.end()) : "";
    case 0x23:
      return d.size() == 4 ? num("offset", get_u16(d.data())) + " " + num("length", get_u16(d.data() + 2)) : "";
    case 0x40: case 0x41: case 0x45:
      return d.size() == 4 ? num("fd", get_u32(d.data())) : "";
    case 0x44:
      return d.size() == 3 ? num("registration", d[0]) + " " + num("tag", get_u16(d.data() + 1)) : "";
    default:
      return "";
  }
}

std::string describe_answer(uint8_t cmd, uint8_t result, const Bytes& d) {
  // A refused command has no answer fields to show.
  if (result != 0) return "";
  switch (cmd) {
    case 0x30:
      // 30 bytes: five single-byte fields, a five-byte time, the 16-character number and a
      // four-byte document number.
      if (d.size() == 30) {
        char b[160];
        std::snprintf(b, sizeof b, "phase=0x%02X open=0x%02X data=%u shift=%u warnings=0x%02X last=", d[0], d[1],
                      d[2], d[3], d[4]);
        return b + dt(d.data() + 5) + " fn=" + std::string(d.begin() + 10, d.begin() + 26) + " " +
               num("fd", get_u32(d.data() + 26));
      }
      return "";
    case 0x03: case 0xA3: case 0x05:
      return d.size() >= 8 ? num("fd", get_u32(d.data())) + " " + num("fp", get_u32(d.data() + 4)) : "";
    case 0x12: case 0x14: case 0x16:
      // The three answers share one layout; for 0x16 the first word is the receipt number instead
      // of the shift number.
      return d.size() >= 10 ? num(cmd == 0x16 ? "receipt" : "shift", get_u16(d.data())) + " " +
                                  num("fd", get_u32(d.data() + 2)) + " " + num("fp", get_u32(d.data() + 6))
                            : "";
    case 0x19:
      return d.size() >= 12 ? num("fd", get_u32(d.data())) + " " + num("fp", get_u32(d.data() + 4)) + " " +
                                  num("unsent", get_u32(d.data() + 8))
                            : "";
    case 0x10:
      return d.size() == 5 ? num("open", d[0]) + " " + num("shift", get_u16(d.data() + 1)) + " " +
                                 num("receipt", get_u16(d.data() + 3))
                           : "";
    case 0x46:
      return describe_tlvs(d.data(), d.size());
    default:
      return "";
  }
}

}  // namespace fnsim
