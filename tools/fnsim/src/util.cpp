/*
 * Converts the simulator's values to bytes or text and back: times between Unix seconds, ISO text
 * and the drive's packed form, and numbers and strings to TLVs or hex. The time code goes through
 * a day count from 1970-01-01, and both time parsers check their fields with one validator before
 * they count. The put functions append to the caller's buffer, and the typed TLV writers all end
 * in put_tlv. Nothing is kept between calls.
 */
#include "util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fnsim {

int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // Years here start in March, so a leap day falls at the end of its year and the month formula
  // needs no leap case. For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_unix(int64_t t, int& y, int& mo, int& d, int& h, int& mi, int& s) {
  // Rounds down before 1970 too, so rem stays within 0..86399: t = -1 gives day -1 and 23:59:59.
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t rem = t - days * 86400;
  h = static_cast<int>(rem / 3600);
  mi = static_cast<int>(rem / 60 % 60);
  s = static_cast<int>(rem % 60);
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Leap days are taken out before the division, or the last day of an era would land in year 400:
  // 146096 - 100 + 4 - 1 is 145999, and / 365 gives 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (mo <= 2));
}

static bool valid_civil(int y, int mo, int d, int h, int mi, int s) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must precede the table lookup, whose index is mo - 1. A leap second (60) is refused.
  if (mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  int md = mdays[mo - 1];
  if (mo == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) md = 29;
  return d <= md;
}

std::optional<int64_t> parse_iso(const std::string& s) {
  int y, mo, d, h = 0, mi = 0, sec = 0;
  char sep = 0;
  int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &sec);
  // Three fields are a date alone, taken as midnight; six lack only the seconds. Four or five mean
  // the time broke off before its minutes.
  if (n != 3 && n != 6 && n != 7) return std::nullopt;
  if (n > 3 && sep != 'T' && sep != ' ') return std::nullopt;
  if (!valid_civil(y, mo, d, h, mi, sec)) return std::nullopt;
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + sec;
}

std::string format_iso(int64_t t) {
  int y, mo, d, h, mi, s;
  civil_from_unix(t, y, mo, d, h, mi, s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

std::optional<int64_t> dt5_to_unix(const uint8_t* p) {
  int y = 2000 + p[0];
  // Five zero bytes fail here on month 0, so the blank time put_dt5 writes for t <= 0 reads back
  // as nullopt.
  if (p[0] > 99 || !valid_civil(y, p[1], p[2], p[3], p[4], 0)) return std::nullopt;
  return days_from_civil(y, p[1], p[2]) * 86400 + p[3] * 3600 + p[4] * 60;
}

void put_dt5(Bytes& out, int64_t t) {
  if (t <= 0) {
    out.insert(out.end(), 5, 0);
    return;
  }
  int y, mo, d, h, mi, s;
  civil_from_unix(t, y, mo, d, h, mi, s);
  // The century and the seconds are lost; dt5_to_unix puts the year back into 2000..2099.
  out.push_back(static_cast<uint8_t>(y % 100));
  out.push_back(static_cast<uint8_t>(mo));
  out.push_back(static_cast<uint8_t>(d));
  out.push_back(static_cast<uint8_t>(h));
  out.push_back(static_cast<uint8_t>(mi));
}

void put_date3(Bytes& out, int64_t t) {
  Bytes b;
  put_dt5(b, t);
  out.insert(out.end(), b.begin(), b.begin() + 3);
}

// Appends exactly width bytes: longer text is cut, shorter text padded, and no terminator is
// added.
void put_text(Bytes& b, const std::string& s, size_t width, char pad) {
  for (size_t i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(i < s.size() ? s[i] : pad));
}

// Items split before a bad one stay in out when this returns false. An empty list is valid.
bool split_tlvs(const uint8_t* p, size_t n, std::vector<Tlv>& out) {
  size_t i = 0;
  while (i < n) {
    if (n - i < 4) return false;
    uint16_t tag = get_u16(p + i);
    size_t len = get_u16(p + i + 2);
    if (n - i - 4 < len) return false;
    out.push_back(Tlv{tag, Bytes(p + i + 4, p + i + 4 + len)});
    i += 4 + len;
  }
  return true;
}

// The length field has 16 bits, so value must not exceed 65535 bytes.
void put_tlv(Bytes& b, uint16_t tag, const Bytes& value) {
  put_u16(b, tag);
  put_u16(b, static_cast<unsigned>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}
void put_tlv_u32(Bytes& b, uint16_t tag, uint32_t v) {
  Bytes x;
  put_u32(x, v);
  put_tlv(b, tag, x);
}
void put_tlv_u8(Bytes& b, uint16_t tag, uint8_t v) { put_tlv(b, tag, Bytes{v}); }
void put_tlv_vln(Bytes& b, uint16_t tag, uint64_t v) {
  Bytes x;
  // Runs at least once, so 0 still takes one byte; 300 becomes 2C 01.
  do {
    x.push_back(static_cast<uint8_t>(v));
    v >>= 8;
  } while (v != 0);
  put_tlv(b, tag, x);
}
void put_tlv_text(Bytes& b, uint16_t tag, const std::string& s) { put_tlv(b, tag, Bytes(s.begin(), s.end())); }

std::string to_hex(const uint8_t* p, size_t n, const char* sep) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i && *sep) s += sep;
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Bytes are appended to out, and those before a bad digit stay there on failure.
bool from_hex(const std::string& s, Bytes& out) {
  if (s.size() % 2) return false;
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int a = v(s[i]), b = v(s[i + 1]);
    if (a < 0 || b < 0) return false;
    out.push_back(static_cast<uint8_t>(a * 16 + b));
  }
  return true;
}

bool parse_num(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an older error would look like
  // a failure.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace fnsim
