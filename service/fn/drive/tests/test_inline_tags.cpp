// Inline tag items of host text fields, the tag prefix and the name|value check.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cmos.h"
#include "core_state.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_tlv.h"
#include "frame_reader.h"

using namespace core;
using namespace fn;

namespace {

// Keeps a copy of the value, since the handler gets a pointer into the field with a length, not a
// text that ends there.
struct Handed {
  uint16_t tag;
  std::string value;
};
std::vector<Handed> g_handed;
// Stands in for the receipt TLV operation and accepts whatever it gets, so a refusal seen in a
// test comes from the parser.
bool Collect(uint16_t tag, const char* value, uint16_t n) {
  g_handed.push_back({tag, std::string(value, n)});
  return true;
}

// Starts each test as command 0x11, where details are stored in BCD_Item. The handler is a global,
// so it is saved here and put back in TearDown.
class InlineTags : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(CMOS, 0, sizeof CMOS);
    memset(FlashHeader, 0, sizeof FlashHeader);
    memset(&BCD_Item, 0, sizeof BCD_Item);
    t1173[0] = t1178[0] = t1179[0] = 0;
    // Marks of the tags already met, kept apart for storing and checking; left set, they would
    // turn a later test's first tag into a repeat.
    DoubleTeg = DoubleSimulateTeg = 0;
    isHasM = 0;
    AgentItemType = 0;
    g_handed.clear();
    saved_ = fn_drive_seams.AddReceiptTag;
    fn_drive_seams.AddReceiptTag = Collect;
    SetCmdError(0, 0);
    CMOS[cmos::kCmdCode] = 0x11;
  }
  void TearDown() override { fn_drive_seams.AddReceiptTag = saved_; }
  ReceiptTagHandler saved_ = nullptr;
  static uint8_t Error() { return CMOS[cmos::kCmdError]; }
  static uint8_t Sub() { return CMOS[cmos::kCmdSubError]; }
  // Clears the error pair first, so what Error and Sub return belongs to this call. The length and
  // tag are not cleared: the parser itself must set them to 0 when it finds no item.
  bool Parse(const char* field, bool check = false) {
    SetCmdError(0, 0);
    return ParseInlineTag(field, &len_, &tag_, check);
  }
  uint16_t len_ = 0, tag_ = 0;
};

TEST_F(InlineTags, ItemsOfAField) {
  // The length covers the six-character head and the value up to '|', FS or NUL, without the
  // separator: "<1191>abc|" gives 6 + 3 = 9. It is reported for a refused value too. Text that
  // holds no item is no error; it returns true with length 0.
  struct Case {
    const char* field;
    bool ok;
    uint16_t tag, length;
    uint8_t error, sub;
  } cases[] = {
      {"<1191>", true, 1191, 6, 0, 0},          // an empty value
      {"<1191>abc|<1230>643", true, 1191, 9, 0, 0},
      {"<1191>abc\x1C" "x", true, 1191, 9, 0, 0},
      {"<11a1>abc", false, 0, 0, 0x61, 0},
      {"<1191", true, 0, 0, 0, 0},             // too short: no item
      {"plain text", true, 0, 0, 0, 0},        // no '<'
      {"<11911>x", true, 0, 0, 0, 0},          // no '>' at index 5
      {"<1177>ignored", true, 1177, 13, 0, 0},
      {"<1178>01.02.21", true, 1178, 14, 0, 0},
      {"<1178>01/02/21", false, 1178, 14, 0x61, 0x78},
      {"<1230>6430", false, 1230, 10, 0x68, 13},  // longer than 3
      {"<1075>+7900", false, 1075, 11, 0x68, 0},  // agent row outside an agent item
  };
  for (auto& c : cases) {
    // Tag 1191 and others come up in several rows and would otherwise be refused as repeats.
    DoubleTeg = DoubleSimulateTeg = 0;
    EXPECT_EQ(Parse(c.field), c.ok) << c.field;
    EXPECT_EQ(tag_, c.tag) << c.field;
    EXPECT_EQ(len_, c.length) << c.field;
    EXPECT_EQ(Error(), c.error) << c.field;
    EXPECT_EQ(Sub(), c.sub) << c.field;
  }
  EXPECT_STREQ(BCD_Item.t1191, "abc");
  // The later row with slashes was refused, and it must not have overwritten the good date.
  EXPECT_STREQ(t1178, "01.02.21");
  EXPECT_TRUE(g_handed.empty());
  // an agent item takes the agent rows
  AgentItemType = 1;
  DoubleTeg = 0;
  EXPECT_TRUE(Parse("<1075>+7900"));
  EXPECT_STREQ(BCD_Item.t1075, "+7900");
}

TEST_F(InlineTags, RepeatsAndModes) {
  EXPECT_TRUE(Parse("<1230>643"));
  EXPECT_FALSE(Parse("<1230>643"));
  EXPECT_EQ(Error(), 0x6B);
  // The sub-code names the tag's row: 1230 gave 13 for a value too long as well.
  EXPECT_EQ(Sub(), 13);
  // the same tag once checking, once storing is no repeat
  EXPECT_TRUE(Parse("<1231>D1", true));
  EXPECT_EQ(BCD_Item.t1231[0], 0);  // checking stores nothing
  EXPECT_TRUE(Parse("<1231>D1", false));
  EXPECT_STREQ(BCD_Item.t1231, "D1");
  // the receipt open takes only the correction tags as details
  CMOS[cmos::kCmdCode] = 0x10;
  EXPECT_TRUE(Parse("<1173>1"));
  EXPECT_STREQ(t1173, "1");
  // Under 0x11 this tag filled BCD_Item; under the receipt open it goes to the handler.
  EXPECT_TRUE(Parse("<1191>to the receipt"));
  ASSERT_EQ(g_handed.size(), 1u);
  EXPECT_EQ(g_handed[0].tag, 1191);
  EXPECT_EQ(g_handed[0].value, "to the receipt");
  // other tags go to the receipt TLV operation only when storing
  EXPECT_TRUE(Parse("<1008>a@b.c", true));
  // Still the one entry from above: checking accepted the tag without handing it over.
  EXPECT_EQ(g_handed.size(), 1u);
  // with no receipt TLV operation installed they are refused
  fn_drive_seams.AddReceiptTag = nullptr;
  EXPECT_FALSE(Parse("<1008>a@b.c"));
  EXPECT_EQ(Error(), 0x61);
}

TEST_F(InlineTags, ProductCodes) {
  // The first four digits are a type. 0005, 1520 and 444D are all stored as 44 4D and count as
  // marked; 4508 is kept as it is. In "4508121" the odd last digit is dropped, leaving 45 08 12.
  struct Case {
    const char* field;
    bool ok;
    uint8_t marked;
    std::vector<uint8_t> stored;  // count (low byte) and bytes
    uint8_t error, sub;
  } cases[] = {
      {"<1162>0005AB", true, 1, {3, 0x44, 0x4D, 0xAB}, 0, 0},
      {"<1162>4508121", true, 0, {3, 0x45, 0x08, 0x12}, 0, 0},
      {"<1162>444d01", true, 1, {3, 0x44, 0x4D, 0x01}, 0, 0},
      {"<1162>1520FF", true, 1, {3, 0x44, 0x4D, 0xFF}, 0, 0},
      {"<1162>1234", false, 0, {}, 0x02, 0xB2},
      {"<1162>12G4", false, 0, {}, 0x61, 0x62},
  };
  for (auto& c : cases) {
    DoubleTeg = 0;
    memset(BCD_Item.t1162, 0, sizeof BCD_Item.t1162);
    // Neither 0 nor 1, so the check below proves that the parser wrote the flag.
    isHasM = 7;
    EXPECT_EQ(Parse(c.field), c.ok) << c.field;
    EXPECT_EQ(Error(), c.error) << c.field;
    EXPECT_EQ(Sub(), c.sub) << c.field;
    if (!c.ok) continue;
    EXPECT_EQ(isHasM, c.marked) << c.field;
    // The count takes two bytes, low first, and the code starts at offset 2.
    std::vector<uint8_t> got = {BCD_Item.t1162[0]};
    got.insert(got.end(), BCD_Item.t1162 + 2, BCD_Item.t1162 + 2 + BCD_Item.t1162[0]);
    EXPECT_EQ(got, c.stored) << c.field;
    EXPECT_EQ(BCD_Item.t1162[1], 0);
  }
  // 66 digits make 33 bytes, more than a code may have.
  std::string longer = "<1162>" + std::string(66, 'A');
  DoubleTeg = 0;
  EXPECT_FALSE(Parse(longer.c_str()));
  EXPECT_EQ(Error(), 0x68);
  EXPECT_EQ(Sub(), 11);
  // marked goods: at most 10 codes a receipt
  FlashHeader[kRegModes] = 0x02;
  // Ten marked codes are already counted, so the next one is refused although it is well formed.
  CMOS[kCmosMarkCount] = 10;
  DoubleTeg = 0;
  EXPECT_FALSE(Parse("<1162>444D01"));
  EXPECT_EQ(Error(), 0x68);
  EXPECT_EQ(Sub(), 98);
}

TEST_F(InlineTags, TagPrefix) {
  // Two digits behind the tag are a number: "<100805>" is tag 1008, number 5. A closed prefix with
  // bad digits still counts as present, with tag 0 and the fault in the error pair.
  struct Case {
    const char* field;
    bool present;
    uint16_t tag;
    uint8_t number, error, sub;
  } cases[] = {
      {"<1008>x", true, 1008, 0, 0, 0},
      {"<100805>x", true, 1008, 5, 0, 0},
      {"<10a8>x", true, 0, 0, 0x61, 0xCC},
      {"<1008ab>x", true, 0, 0, 0x61, 0xDD},
      {"<10>xxxx", true, 0, 0, 0x61, 0},
      {"<1008", false, 0, 0, 0, 0},
      {"plain text", false, 0, 0, 0, 0},
      {"<100800 no end", false, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SetCmdError(0, 0);
    // Starting from 9 shows that both outputs are written even when there is no prefix.
    uint16_t tag = 9;
    uint8_t number = 9;
    EXPECT_EQ(ParseTagPrefix(c.field, &tag, &number), c.present) << c.field;
    EXPECT_EQ(tag, c.tag) << c.field;
    EXPECT_EQ(number, c.number) << c.field;
    EXPECT_EQ(Error(), c.error) << c.field;
    EXPECT_EQ(Sub(), c.sub) << c.field;
  }
}

TEST_F(InlineTags, NameValueField) {
  // Leaves field 5 absent, which the check accepts.
  ClearCData();
  CData[3].present = 1;
  CData[3].text = "name|value\x1C";
  // The length stops before the FS: "name|value" is 10 characters.
  CData[3].len = 10;
  CData[4].present = 1;
  CData[4].text = "no bar\x1C";
  CData[4].len = 6;
  EXPECT_TRUE(CheckNameValueField(3));
  EXPECT_TRUE(CheckNameValueField(5));  // empty
  EXPECT_FALSE(CheckNameValueField(4));
  EXPECT_EQ(Error(), 0x65);
  // The sub-code is the index of the field that failed.
  EXPECT_EQ(Sub(), 4);
}

}  // namespace
