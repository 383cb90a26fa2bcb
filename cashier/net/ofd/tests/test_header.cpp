// The exchange header and its FFD lookup: a table of crafted messages.
#include <gtest/gtest.h>

#include <vector>

#include "ofd_header.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Tag and length go low byte first: 1209 is 0x04B9, so it is stored as B9 04.
void tlv(Bytes& b, unsigned tag, const Bytes& v) {
  b.push_back(tag & 0xFF);
  b.push_back(tag >> 8);
  b.push_back(v.size() & 0xFF);
  b.push_back((v.size() >> 8) & 0xFF);
  b.insert(b.end(), v.begin(), v.end());
}

// A message of the drive's layout: 32 bytes of container header, then the
// document TLV (tag, length) and its list.
Bytes message(const Bytes& list, int docLenDelta = 0, size_t cut = 0) {
  Bytes m(32, 0xEE);
  // The delta falsifies only the stated length, not the list. With the 13 bytes of `one`, a delta
  // of 5 states 18, so 54 bytes are needed where 49 exist.
  unsigned dl = static_cast<unsigned>(static_cast<int>(list.size()) + docLenDelta);
  m.insert(m.end(), {0x03, 0x00, static_cast<unsigned char>(dl & 0xFF), static_cast<unsigned char>(dl >> 8)});
  m.insert(m.end(), list.begin(), list.end());
  // Cut after the length was written, so the document claims more bytes than the message has.
  if (cut) m.resize(m.size() - cut);
  return m;
}

// Codes 0 and 2 have bytes of their own; 1, 3 and everything above share 0x10, up to the largest
// byte a tag can yield.
TEST(Header, VersionBytesByTheFfdCode) {
  struct {
    unsigned code;
    unsigned char b7;
  } rows[] = {{0, 0x00}, {1, 0x10}, {2, 0x05}, {3, 0x10}, {4, 0x10}, {255, 0x10}};
  for (auto& r : rows) {
    unsigned char v[2];
    OFD_HeaderVersion(r.code, v);
    EXPECT_EQ(v[0], 0x01) << r.code;
    EXPECT_EQ(v[1], r.b7) << r.code;
  }
}

TEST(Header, LayoutFnNumberPaddedAndLength) {
  unsigned char h[OFD_HEADER_SIZE];
  // The two bytes of 0x1234 differ, so a swapped order would show as 12 34 in place of 34 12.
  OFD_HeaderFill(h, "99990789", 2, 0x1234);
  const unsigned char want[OFD_HEADER_SIZE] = {0x2A, 0x08, 0x41, 0x0A, 0x81, 0xA2, 0x01, 0x05, '9', '9',
                                               '9',  '9',  '0',  '7',  '8',  '9',  ' ',  ' ',  ' ', ' ',
                                               ' ',  ' ',  ' ',  ' ',  0x34, 0x12, 0x14, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(h, h + 30), Bytes(want, want + 30));
  // 17 characters: only 16 go; no number: blanks
  OFD_HeaderFill(h, "12345678901234567", 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 16), "1234567890123456");
  EXPECT_EQ(h[7], 0x00);
  // 65535 is the largest length the two bytes can carry, and it must survive the parse below.
  OFD_HeaderFill(h, nullptr, 3, 65535);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 16), std::string(16, ' '));
  EXPECT_EQ(h[24], 0xFF);
  EXPECT_EQ(h[25], 0xFF);
  unsigned len = 0;
  char fn[17];
  unsigned char ver[2];
  EXPECT_EQ(OFD_HeaderParse(h, &len, fn, ver), 0);
  EXPECT_EQ(len, 65535u);
  // The signature stays right here, so the refusal comes from the constant bytes after the length.
  h[27] = 1;
  EXPECT_EQ(OFD_HeaderParse(h, &len, fn, ver), -1);
}

TEST(Header, FfdCodeFromTag1209OrTheCache) {
  // The cached code in the table is 7, a value that no list holds, so a result of 7 can only be
  // the fallback.
  Bytes one, two, before, absent, wrongLen;
  tlv(one, 1040, {5, 0, 0, 0});
  tlv(one, 1209, {4});
  tlv(two, 1209, {2});
  tlv(two, 1209, {4});
  tlv(before, 1209, {1, 2});  // length 2: not the code
  tlv(before, 1209, {2});
  tlv(absent, 1040, {5, 0, 0, 0});
  tlv(absent, 1012, {1, 2, 3, 4});
  tlv(wrongLen, 1209, {2, 0});
  Bytes shortDoc;  // a document of 4 bytes
  // An empty value leaves just tag and length, 4 bytes, which is the largest document size refused
  // outright.
  tlv(shortDoc, 1209, {});
  struct Row {
    const char* what;
    Bytes msg;
    unsigned want;
  } rows[] = {
      {"found after another tag", message(one), 4},
      {"the first 1209 counts", message(two), 2},
      {"only of length 1", message(before), 2},
      {"absent: the cache", message(absent), 7},
      {"length 2 only: the cache", message(wrongLen), 7},
      {"document of 4 bytes: the cache", message(shortDoc), 7},
      {"message shorter than its document", message(one, 0, 1), 7},
      {"document length past the message", message(one, 5), 7},
      {"a TLV past the document", message(one, -1), 7},
      {"35 bytes", Bytes(35, 0), 7},
      {"empty", Bytes(), 7},
  };
  // In the row with delta -1 the list is stated as 12 bytes: the first entry ends at 8, the second
  // needs 1 value byte, and 12 - 8 - 4 leaves 0. The tag 1209 is there, but the broken list makes
  // the lookup return the cache.
  for (auto& r : rows) EXPECT_EQ(OFD_FfdCodeOf(r.msg.data(), r.msg.size(), 7), r.want) << r.what;
  // 36 bytes exactly with a document length of 0: the cache
  Bytes m = message({});
  // 36 is the shortest message whose length field is read, so the next check reaches the test of
  // the document size and not the one of the message size.
  EXPECT_EQ(m.size(), 36u);
  EXPECT_EQ(OFD_FfdCodeOf(m.data(), m.size(), 3), 3u);
  // trailing bytes after the document do not matter
  Bytes t = message(two);
  // The list has 10 bytes, so 46 are needed and 49 are present; the walk stops at the stated end
  // and never reads the added ones.
  t.insert(t.end(), {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(OFD_FfdCodeOf(t.data(), t.size(), 7), 2u);
}

}  // namespace
