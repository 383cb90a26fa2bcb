// A clean core state for the TLV, dictionary and QR tests, the request's
// bytes, byte-string helpers and an independent CP866 encoder (iconv).
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmos.h"
#include "core_state.h"
#include "fn_dict.h"
#include "fn_link.h"
#include "fn_tlv.h"
#include "frame_reader.h"

namespace tlvtest {

using namespace core;
using namespace fn;

using Bytes = std::vector<uint8_t>;

// Each int keeps only its low eight bits, so callers can pass shifted or wider values without a
// cast.
inline Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back((uint8_t)x);
  return b;
}
inline Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// TLV header and value.
inline Bytes T(uint16_t tag, const Bytes& v) {
  // The header is four bytes, tag then value length, both low byte first. Tag 1038 (0x040E) with
  // the value 05 gives 0E 04 01 00 05. For a nested list the length covers the headers of the
  // inner TLVs too.
  return Cat({B({tag & 0xFF, tag >> 8, (int)(v.size() & 0xFF), (int)(v.size() >> 8)}), v});
}
inline std::string Hex(const Bytes& b) {
  static const char* h = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    if (!s.empty()) s += ' ';
    s += h[c >> 4];
    s += h[c & 15];
  }
  return s;
}

// UTF-8 to a code page through iconv (not the code under test).
inline std::string Iconv(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  // A character of CP866 or CP1251 is one byte and takes at least one in UTF-8, so the buffer
  // cannot be too short; the resize below cuts the unused tail.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inleft = utf8.size(), outleft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inleft, &o, &outleft);
  iconv_close(cd);
  out.resize(out.size() - outleft);
  return out;
}
inline std::string Oem(const std::string& utf8) { return Iconv(utf8, "CP866"); }
inline std::string Win(const std::string& utf8) { return Iconv(utf8, "CP1251"); }

// The core keeps its state in globals, so whatever one test leaves there would reach the next.
// Tests derive from this class to start with an empty request, no error and zeroed memory.
class CoreState : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(CMOS, 0, sizeof CMOS);
    memset(FlashHeader, 0, sizeof FlashHeader);
    memset(&BCD_Item, 0, sizeof BCD_Item);
    // A zero first byte is enough to empty these C strings; the bytes after it stay as they were.
    iCashier[0] = iINN[0] = t1009[0] = t1187[0] = 0;
    t1173[0] = t1178[0] = t1179[0] = 0;
    Teg_Format = 0;
    CurSTLVId = 0;
    FnResetRequest();
    SetCmdError(0, 0);
  }
  // The request's data starts after four leading bytes of the buffer. The result is a copy, so a
  // test can hold it and compare after further calls.
  static Bytes Request() { return Bytes(BufReceiveAKL + 4, BufReceiveAKL + 4 + FnRequestDataLen()); }
  static void SetCommand(uint8_t code) { CMOS[cmos::kCmdCode] = code; }
  static void SetFfd(uint8_t v) { FlashHeader[kRegFfd] = v; }
  static void SetRegText(unsigned off, const char* s) { strcpy((char*)FlashHeader + off, s); }
  static uint8_t Error() { return CMOS[cmos::kCmdError]; }
  static uint8_t Sub() { return CMOS[cmos::kCmdSubError]; }
};

}  // namespace tlvtest
