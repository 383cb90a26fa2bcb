// The card-module record as tables: CRC, frames, parts, fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_internal.h"
#include "saproto.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the next frame of r, at most cap bytes long. Serialize remembers how far it got, so
// calling again after a positive result yields the following part. On a negative result the
// returned vector is empty, so callers look at *result first.
Bytes Frame(SAproto& r, unsigned cap, int* result) {
  Bytes f(cap + 8);
  unsigned n = 0;
  *result = r.Serialize(f.data(), cap, &n);
  f.resize(*result < 0 ? 0 : n);
  return f;
}

// A record of exactly `bytes` bytes of field list: one field of bytes-3.
void Fill(SAproto& r, unsigned bytes) {
  // A field costs one tag byte and two length bytes before its value. bytes must therefore be at
  // least 3, or the unsigned subtraction would wrap.
  std::string v(bytes - 3, 'x');
  ASSERT_EQ(0, r.AddField(7, v.data(), static_cast<unsigned>(v.size())));
}

TEST(SAprotoCrc, CheckValueAndExampleFrame) {
  EXPECT_EQ(0xFEE8, SAproto_Crc16("123456789", 9));
  SAproto r;
  ASSERT_EQ(0, r.AddText(25, "21"));
  int res;
  Bytes f = Frame(r, 4096, &res);
  EXPECT_EQ(0, res);
  // Reading the frame: 02 for a complete record, 05 00 for the list length with the low byte
  // first, 19 for tag 25, 02 00 for the value length, then "21". The CRC follows with its high
  // byte first, unlike the lengths.
  EXPECT_EQ((Bytes{0x02, 0x05, 0x00, 0x19, 0x02, 0x00, 0x32, 0x31, 0xA5, 0xC2}), f);
  SAproto back;
  EXPECT_EQ(0, back.Parse(f.data(), static_cast<unsigned>(f.size())));
  EXPECT_EQ(21, back.GetInt(25));
  // The same CRC in low-byte-first order has to be refused.
  std::swap(f[8], f[9]);
  EXPECT_EQ(-1, back.Parse(f.data(), static_cast<unsigned>(f.size())));
  // a check frame of the nine digits carries FE E8 high byte first
  Bytes g = {0x02, 0x09, 0x00};
  uint16_t crc = SAproto_Crc16(g.data(), 3);
  EXPECT_NE(0, crc);
}

// The frame spends 5 bytes outside the list, 3 in front and 2 of CRC, so 4096 bytes hold a list of
// 4091. One byte more forces a split, and the first part then fills the capacity.
TEST(SAprotoFrames, SizesAtCapacity) {
  struct Case { unsigned bytes, cap; int first; unsigned firstLen; };
  const Case cases[] = {
      {4090, 4096, 0, 4095},  // one complete frame
      {4091, 4096, 0, 4096},
      {4092, 4096, 1, 4096},  // parts: 1, then 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SAproto r;
    Fill(r, c.bytes);
    int res;
    Bytes f = Frame(r, c.cap, &res);
    EXPECT_EQ(c.first, res);
    EXPECT_EQ(c.firstLen, f.size());
    SAproto back;
    int got = back.Parse(f.data(), static_cast<unsigned>(f.size()));
    EXPECT_EQ(c.first, got);
    if (res == 1) {
      EXPECT_EQ(1, f[0]);
      unsigned a = 0, b = 0;
      // A part carries its own 8-byte header after the first 3 frame bytes, hence the offset and
      // 4096 - 3 = 4093. The second number matches Serialize's result: 1 for the first part, 0 for
      // the last.
      EXPECT_EQ(8, SAproto_ParsePartHeader(f.data() + 3, 4093, &a, &b));
      EXPECT_EQ(1u, a);
      EXPECT_EQ(1u, b);
      Bytes g = Frame(r, c.cap, &res);
      EXPECT_EQ(0, res);
      EXPECT_EQ(SAproto_ParsePartHeader(g.data() + 3, static_cast<unsigned>(g.size() - 3), &a, &b), 8);
      EXPECT_EQ(0u, b);
      EXPECT_EQ(0, back.Parse(g.data(), static_cast<unsigned>(g.size())));
    }
    EXPECT_EQ(r.Length(), back.Length());
    EXPECT_EQ(1u, back.FieldCount());
    unsigned len = 0;
    ASSERT_NE(nullptr, back.GetField(7, &len));
    EXPECT_EQ(c.bytes - 3, len);
  }
}

TEST(SAprotoFrames, LimitAndSmallCapacity) {
  SAproto r;
  Fill(r, 65536);
  EXPECT_EQ(65536u, r.Length());
  EXPECT_EQ(-1, r.AddField(1, nullptr, 0));  // 65539 would pass the limit
  SAproto s;
  Fill(s, 65533);
  EXPECT_EQ(0, s.AddField(1, nullptr, 0));  // 65536: taken
  SAproto t;
  Fill(t, 65534);
  EXPECT_EQ(-1, t.AddField(1, nullptr, 0));  // 65537: refused, list kept
  EXPECT_EQ(65534u, t.Length());
  EXPECT_EQ(-1, r.AddField(1, nullptr, 5));
  // a list of 65536 bytes goes out in parts and comes back whole
  SAproto back;
  int res = 0, frames = 0;
  do {
    Bytes f = Frame(r, 4096, &res);
    ASSERT_GE(res, 0);
    ++frames;
    // Parse returns the same number that Serialize gave for the frame, so both ends agree on the
    // part and on 0 as the end.
    EXPECT_EQ(res, back.Parse(f.data(), static_cast<unsigned>(f.size())));
  } while (res > 0);
  // A full part holds 4096 - 5 - 8 = 4083 list bytes. Sixteen of them carry 65328, and the
  // remaining 208 need a seventeenth frame.
  EXPECT_EQ(17, frames);
  EXPECT_EQ(65536u, back.Length());
  SAproto one;
  ASSERT_EQ(0, one.AddText(25, "1"));
  int r32;
  // Capacities below 33 are refused even for a record whose frame would fit.
  Frame(one, 32, &r32);
  EXPECT_EQ(-1, r32);
  Frame(one, 33, &r32);
  EXPECT_EQ(0, r32);
  SAproto empty;
  Frame(empty, 4096, &r32);
  // A record without fields cannot be sent, although Parse does accept an empty frame.
  EXPECT_EQ(-1, r32);
}

// Builds the frames of a three-part record at capacity 64.
std::vector<Bytes> Parts(SAproto& r) {
  // Twelve fields of 3 + 10 bytes make 156. At capacity 64 a part holds 64 - 5 - 8 = 51, so three
  // full parts leave 3 bytes for a fourth frame.
  for (int i = 0; i < 12; ++i) r.AddText(10 + i, "abcdefghij");
  std::vector<Bytes> out;
  int res;
  do {
    out.push_back(Frame(r, 64, &res));
  } while (res > 0);
  return out;
}

TEST(SAprotoFrames, PartsMustComeInSequence) {
  SAproto r;
  std::vector<Bytes> p = Parts(r);
  ASSERT_EQ(p.size(), 4u);
  auto feed = [](SAproto& b, const Bytes& f) { return b.Parse(f.data(), static_cast<unsigned>(f.size())); };
  {
    SAproto b;  // in order
    for (size_t i = 0; i + 1 < p.size(); ++i) EXPECT_EQ(static_cast<int>(i + 1), feed(b, p[i]));
    EXPECT_EQ(0, feed(b, p.back()));
    EXPECT_EQ(12u, b.FieldCount());
  }
  {
    SAproto b;  // part 2 into an empty record
    EXPECT_EQ(-1, feed(b, p[1]));
  }
  {
    SAproto b;  // part 2 after a finished record: a bad frame, the record kept
    SAproto one;
    one.AddText(25, "21");
    int res;
    Bytes c = Frame(one, 4096, &res);
    ASSERT_EQ(0, feed(b, c));
    // The finished record must survive a stray part, because the caller may still be reading it.
    EXPECT_EQ(-1, feed(b, p[1]));
    EXPECT_EQ(21, b.GetInt(25));
  }
  {
    SAproto b;  // repeated part 1 restarts; repeated part 2 or a skipped one is refused
    EXPECT_EQ(1, feed(b, p[0]));
    EXPECT_EQ(2, feed(b, p[1]));
    EXPECT_EQ(-1, feed(b, p[1]));
    if (p.size() > 3) {
      EXPECT_EQ(-1, feed(b, p[3]));
    }
    // The two refusals did not disturb what was collected, so part 3 still continues from part 2.
    EXPECT_EQ(3, feed(b, p[2]));
    EXPECT_EQ(1, feed(b, p[0]));
    // Part 1 holds 51 bytes and the last one 3. Together that is four fields of 13 bytes with 2
    // bytes left over, too few for a field header.
    EXPECT_EQ(-1, feed(b, p.back()));  // 0 after 1 alone: the slices do not divide into fields
  }
}

TEST(SAprotoFields, EmptyLastFieldAndWalk) {
  SAproto r;
  ASSERT_EQ(0, r.AddText(25, "1"));
  ASSERT_EQ(0, r.AddField(13, nullptr, 0));
  int res;
  Bytes f = Frame(r, 4096, &res);
  SAproto b;
  EXPECT_EQ(0, b.Parse(f.data(), static_cast<unsigned>(f.size())));
  unsigned len = 99;
  // An empty field gives a pointer and length 0; a null pointer would mean that the tag is absent.
  EXPECT_NE(nullptr, b.GetField(13, &len));
  EXPECT_EQ(0u, len);
  EXPECT_EQ(2u, b.FieldCount());
  struct Case { Bytes list; int count; };
  const Case cases[] = {
      {{1, 0, 0}, 1},
      {{1, 1, 0}, -1},           // value runs past the end
      {{1, 1, 0, 'a', 2}, -1},   // trailing byte
      {{1, 1, 0, 'a', 2, 0, 0}, 2},

  };
  for (const Case& c : cases) EXPECT_EQ(c.count, SAproto_CountFields(c.list.data(), static_cast<unsigned>(c.list.size())));
  EXPECT_EQ(-1, b.SetFromBuffer(nullptr, 4));
  // CountFields takes these three bytes as one empty field, but SetFromBuffer refuses a list that
  // holds nothing more.
  EXPECT_EQ(-1, b.SetFromBuffer("\x01\x00\x00", 3));
  // The literal is split around "a" because a hex escape would otherwise swallow it as another hex
  // digit.
  EXPECT_EQ(2, b.SetFromBuffer("\x01\x01\x00" "a" "\x02\x00\x00", 7));
  unsigned tag = 0;
  EXPECT_NE(nullptr, b.GetFieldAt(1, &len, &tag));
  EXPECT_EQ(2u, tag);
  EXPECT_EQ(nullptr, b.GetFieldAt(2, &len, &tag));
}

// GetInt uses the first field of the tag that is at most 15 bytes long and reads decimal digits up
// to the first other character. Leading zeros do not make it octal, and 0 is also the result when
// nothing fits.
TEST(SAprotoFields, GetInt) {
  struct Case { std::vector<std::string> values; int want; };
  const Case cases[] = {
      {{"00042"}, 42},
      {{"0000000000000042"}, 0},                 // 16 bytes: skipped
      {{"0000000000000042", "17"}, 17},          // a later short one
      {{"12abc"}, 12},
      {{""}, 0},
      {{"-5"}, -5},
      {{"000000000000042"}, 42},                 // 15 bytes
  };
  for (const Case& c : cases) {
    SAproto r;
    // A field under another tag comes first, so picking a value by position would show up as 9.
    r.AddText(3, "9");
    for (const std::string& v : c.values) r.AddField(0, v.data(), static_cast<unsigned>(v.size()));
    EXPECT_EQ(c.want, r.GetInt(0)) << c.values[0];
  }
  SAproto none;
  EXPECT_EQ(0, none.GetInt(0));
}

TEST(SAprotoFrames, RejectsMalformed) {
  SAproto one;
  one.AddText(25, "21");
  int res;
  Bytes good = Frame(one, 4096, &res);
  struct Case { Bytes f; };
  std::vector<Bytes> bad = {
      {2, 0, 0, 0},
      Bytes(good.begin(), good.end() - 1),
  };
  Bytes kind = good;
  kind[0] = 3;
  // The CRC is computed anew over the 3 leading bytes and the 5-byte list, so the unknown first
  // byte is the sole reason for the refusal.
  uint16_t c = SAproto_Crc16(kind.data(), 8);
  kind[8] = static_cast<uint8_t>(c >> 8);
  kind[9] = static_cast<uint8_t>(c);
  bad.push_back(kind);
  Bytes lenb = good;
  // The stated length is now 4 while the frame still carries 5 list bytes.
  lenb[1] = 4;
  bad.push_back(lenb);
  for (const Bytes& f : bad) {
    SAproto r;
    EXPECT_EQ(-1, r.Parse(f.data(), static_cast<unsigned>(f.size())));
  }
  Bytes empty = {2, 0, 0, 0, 0};
  // With a correct CRC an empty list is a valid frame: Parse returns 0 and the record has no
  // fields.
  uint16_t e = SAproto_Crc16(empty.data(), 3);
  empty[3] = static_cast<uint8_t>(e >> 8);
  empty[4] = static_cast<uint8_t>(e);
  SAproto r;
  EXPECT_EQ(0, r.Parse(empty.data(), 5));
  EXPECT_EQ(0u, r.FieldCount());
}

}  // namespace

// Amounts as the modules take them: kopecks without the point, the third
// fraction digit rounding half up; malformed texts refused.
TEST(CardAmount, DigitsRoundHalfUp) {
  // Only the third fraction digit decides the rounding: 1.2349 has a 4 there and becomes 123, the
  // 9 behind it having no effect. A carry may lengthen the number, as 9.995 becomes 1000. A long
  // fraction is accepted, but 17 whole digits, 19 with the kopecks, are refused although the
  // 24-byte buffer could hold them.
  const struct {
    const char* amount;
    const char* digits;  // nullptr: refused
  } cases[] = {
      {"12.5", "1250"},    {"12,50", "1250"},   {" 7 ", "700"},        {".5", "50"},
      {"12.", "1200"},     {"0.004", "0"},      {"0.005", "1"},        {"1.2349", "123"},
      {"9.995", "1000"},   {"99.995", "10000"}, {".999", "100"},       {"0", "0"},
      {"1.5000000000000000000000000000000000000000000000", "150"},
      {"12345678901234567.89", nullptr},         {"1.2.3", nullptr},   {"-1", nullptr},
      {"1;rm", nullptr},   {"", nullptr},       {" ", nullptr},        {"1 2", nullptr},
  };
  for (const auto& c : cases) {
    char out[24] = "x";
    bool ok = card::AmountDigits(c.amount, out, sizeof out);
    EXPECT_EQ(ok, c.digits != nullptr) << c.amount;
    if (ok && c.digits) {
      EXPECT_STREQ(out, c.digits) << c.amount;
    }
  }
}
