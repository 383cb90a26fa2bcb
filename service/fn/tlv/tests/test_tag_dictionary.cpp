// The FFD dictionary, the value texts, the TLV walk and its filters, dates.
#include <set>

#include "answer.h"
#include "tlv_fixture.h"

using namespace core;
using namespace fn;

using namespace tlvtest;

namespace {

class Dictionary : public CoreState {};

// Rows fall into three groups by tag number: document types below 100, FFD tags up to 0x3FFF and
// the core's pseudo tags from 0x4000. The exact counts mean that adding or removing a row requires
// changing this test as well.
TEST_F(Dictionary, RowsAreUniqueAndCoverWhatDocumentsCarry) {
  std::set<uint16_t> tags;
  unsigned ffd = 0, pseudo = 0, docs = 0;
  for (unsigned i = 0; i < kTagDictionarySize; ++i) {
    const TagDictionaryRow& r = TLV_Structs11[i];
    // The set's insert reports false for a tag already present, which is how a second row for one
    // tag is caught.
    EXPECT_TRUE(tags.insert(r.tag).second) << "twice: " << r.tag;
    EXPECT_TRUE(r.full_name && r.short_label && r.short_label[0]) << r.tag;
    uint8_t kind = (uint8_t)r.type;
    EXPECT_GE(kind, 1);
    EXPECT_LE(kind, 11);
    if (r.tag < 100) ++docs;
    else if (r.tag < 0x4000) ++ffd;
    else ++pseudo;
  }
  EXPECT_EQ(docs, 11u);
  EXPECT_EQ(ffd, 142u + 4u);
  EXPECT_EQ(pseudo, 59u);
  // tags the drive adds to its documents, the walk's own, the core's head
  // and footer tags: every one is known
  const uint16_t needed[] = {1012, 1040, 1041, 1077, 1018, 1037, 1042, 1038, 1054, 1020, 1111, 1118, 1097, 1098,
                             1050, 1051, 1052, 1053, 1062, 1056, 1002, 1001, 1109, 1110, 1108, 1209, 1017, 1207,
                             1193, 1126, 1221, 1205, 1101, 1071, 1069, 1232, 1233, 1129, 1130, 1131, 1132, 1145,
                             1146, 1059, 1084, 1223, 1224, 1174, 1157, 1158, 1194, 1013, 1078, 1206, 1173};
  for (uint16_t t : needed) EXPECT_NE(FindTagRow(t), nullptr) << t;
  for (unsigned i = 0; i < Double_Tegs_Count; ++i) EXPECT_NE(FindTagRow(Double_Tegs[i]), nullptr);
  for (uint16_t t : PAY_TEG) EXPECT_NE(FindTagRow(t), nullptr);
}

// One tag can have two labels, chosen by the command: 1020 is short under 0x10 and spelled out
// under 0x8B. With Teg_Format set the label becomes the tag number, but a pseudo tag such as
// 0x4C00 keeps its words. The kind does not depend on either setting.
TEST_F(Dictionary, LookupLabels) {
  struct Case {
    uint16_t tag;
    uint8_t cmd;
    bool format;
    std::string want;  // UTF-8; compared in CP866
    uint8_t kind;
  } cases[] = {
      {1020, 0x10, false, "ИТОГ:", 3},
      {1020, 0x8B, false, "СУММА РАСЧЕТА, УКАЗАННОГО В ЧЕКЕ (БСО):", 3},
      {1020, 0x10, true, "1020", 3},
      {0x4C00, 0x10, false, "НДС 20%", 5},
      {0x4C00, 0x8B, false, "НДС 20%", 5},
      {0x4C00, 0x10, true, "НДС 20%", 5},
      {1057, 0x10, false, "ПР. АГЕНТА:", 10},
      {1214, 0x10, false, " :", 9},
      {3, 0x10, false, "КАССОВЫЙ ЧЕК:", 6},
      {11, 0x8B, false, "ОТЧЕТ ОБ ИЗМ. ПАРАМЕТРОВ РЕГИСТРАЦИИ:", 6},
      {1077, 0x10, false, "ФП:", 8},
      {0x4001, 0x10, false, "УСН ДОХОД", 5},
      {0x4004, 0x10, false, "ЕСXН", 5},
  };
  for (auto& c : cases) {
    SetCommand(c.cmd);
    Teg_Format = c.format;
    ASSERT_TRUE(LookupTag(c.tag)) << c.tag;
    EXPECT_EQ(std::string(LookupTagLabel()), Oem(c.want)) << c.tag << " cmd " << int(c.cmd);
    EXPECT_EQ(Teg.kind, c.kind) << c.tag;
    EXPECT_EQ(Teg.tag, c.tag);
  }
  EXPECT_EQ(Error(), 0);
}

// The lookup fails in both label modes; only the worded mode raises error 0x61. In the numbered
// mode the label is still usable after the failure, holding the number itself.
TEST_F(Dictionary, UnknownTag) {
  SetCommand(0x10);
  EXPECT_FALSE(LookupTag(1999));
  EXPECT_EQ(Error(), 0x61);
  EXPECT_EQ(Sub(), 0);
  // The first lookup's error is cleared so that the zero checked below can only come from the
  // second one.
  SetCmdError(0, 0);
  Teg_Format = 1;
  EXPECT_FALSE(LookupTag(1999));
  EXPECT_EQ(Error(), 0);  // numbered labels: no error
  EXPECT_STREQ(LookupTagLabel(), "1999");
}

// Cyrillic letters come out as capitals while Latin ones keep their case. Byte 0xAB is a small л
// in CP866 and 0x8B the capital Л, so the quotation mark ends up as a letter.
TEST_F(Dictionary, Cp1251ToOem) {
  struct Case {
    std::string in;  // CP1251 bytes
    std::string want;
  } cases[] = {
      {Win("кассир"), Oem("КАССИР")},
      {Win("ёЁ"), Oem("ЁЁ")},
      {Win("Абвгд жзия"), Oem("АБВГД ЖЗИЯ")},
      {"Latin abc", "Latin abc"},
      {"", ""},
      {"\xAB", "\x8B"},  // « through the second pass
  };
  for (auto& c : cases) EXPECT_EQ(std::string(Cp1251ToOem(c.in.c_str())), c.want) << c.in;
  // The result is limited to 99 characters; longer text is cut, not refused.
  std::string longer(150, 'a');
  EXPECT_EQ(strlen(Cp1251ToOem(longer.c_str())), 99u);
}

// Numbers are read low byte first, so 39 30 is 12345 and prints as 123.45. A quantity begins with
// its count of decimal places: 3, then 1234, gives 1.234. The sign is the exception: its first two
// bytes are skipped and the other four are read high byte first. Trailing spaces are trimmed from
// strings, yet a lone space survives, and tag 1162 prints as hex although its kind is string.
TEST_F(Dictionary, ValueTexts) {
  struct Case {
    uint16_t tag;
    uint8_t kind;
    Bytes v;
    const char* want;
  } cases[] = {
      {1038, kKindU16, B({5, 0}), "5"},
      {1040, kKindU16, B({0x10, 0x27, 0, 0}), "10000"},
      {1001, kKindFlag, B({1}), "1"},
      {1055, kKindBits8, B({3}), "3"},
      {1020, kKindMoney, B({0x39, 0x30}), "123.45"},
      {1023, kKindQuantity, B({3, 0xD2, 0x04}), "1.234"},
      {1021, kKindString, S("ABC   "), "ABC"},
      {1021, kKindString, S(" "), " "},
      {1162, kKindString, B({0x44, 0x4D, 0xAB}), "444DAB"},
      {1012, kKindUnixTime, B({0, 0, 0, 0}), "00.00.00"},
      {1012, kKindUnixTime, B({0x80, 0x43, 0x6D, 0x38}), "01.01.00 00:00"},
      {1077, kKindSign, B({0, 0, 0x49, 0x96, 0x02, 0xD2}), "1234567890"},
      {1205, kKindBits32, B({0x01, 0x00, 0x00, 0x80}), "2147483649"},
  };
  for (auto& c : cases) {
    char out[64];
    // The time formatter has no tag parameter and takes the current tag from this global, so it
    // has to match the tag being formatted.
    CurTLVId = c.tag;
    FormatTagValue(c.tag, c.kind, c.v.data(), (uint16_t)c.v.size(), out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.tag;
  }
  // 1098 prints the date alone
  CurTLVId = 1098;
  char out[32];
  // The hour added here must vanish from the text; the same moment under 1012 would show 01:00.
  FormatUnixTime(946684800u + 3600u, out);
  EXPECT_STREQ(out, "01.01.00");
  CurTLVId = 1012;
  FormatUnixTime(946684800u + 3600u + 60u * 7, out);
  EXPECT_STREQ(out, "01.01.00 01:07");
}

// Dates are checked in their three forms: Unix time, packed words and text. The last flag of
// DateToUnixTime selects seconds instead of days: 10957 days times 86400 is 946684800, the start
// of 2000.
TEST_F(Dictionary, Dates) {
  EXPECT_EQ(DateToUnixTime(0, 1, 1, false), 10957u);
  EXPECT_EQ(DateToUnixTime(0, 1, 1, true), 946684800u);
  EXPECT_EQ(DateToUnixTime(24, 3, 1, true), 1709251200u);  // after a leap February
  char text[20];
  // The minutes start at 99 so that the expected 0 proves they were written.
  uint16_t date = 0, minutes = 99;
  UnixTimeToDate(946684800u, text, &date, &minutes);
  EXPECT_STREQ(text, "01.01.00 00:00");
  // The packed date holds the day in the low five bits, the month from bit 5 and the year from bit
  // 9, where 2000 is stored as 4.
  EXPECT_EQ(date, 1 | 1 << 5 | 4 << 9);
  EXPECT_EQ(minutes, 0);
  EXPECT_EQ(parceYear, 0);
  // The text pointer may be null when only the numbers are wanted. The last second of the day must
  // still give minute 1439 (23 * 60 + 59) and not roll over to March.
  UnixTimeToDate(951782400u + 86399u, nullptr, &date, &minutes);  // 29.02.2000 23:59:59
  EXPECT_EQ(date, 29 | 2 << 5 | 4 << 9);
  EXPECT_EQ(minutes, 1439);
  // Each dot is optional on its own, so "01.0221" parses. Another separator, a day the month lacks
  // or too few digits gives 0.
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"010221", 1612137600u}, {"01.02.21", 1612137600u}, {"01.0221", 1612137600u},
      {"01/02/21", 0},         {"310221", 0},             {"0102", 0},
      {"29.02.24", 1709164800u},
  };
  for (auto& c : cases) EXPECT_EQ(ParseDateToUnix(c.text), c.want) << c.text;
}

// What a walk printed: "label|text" per TLV, ">" after a list.
struct Collect {
  std::vector<std::string> lines;
};
// Label and text are copied into a new string, so the collected lines do not depend on the item
// after the callback returns.
bool CollectItem(const TlvItem& it, bool, void* ctx) {
  auto* c = (Collect*)ctx;
  c->lines.push_back(std::string(it.label) + "|" + it.text);
  return true;
}
bool CollectEnd(const TlvItem&, bool, void* ctx) {
  ((Collect*)ctx)->lines.push_back(">");
  return true;
}

// The same bytes are walked under different commands and document types to show that the filters
// depend on CMOS and CurSTLVId, not on the data. Tags inside 1059 come out with "-:" as their
// label, the list itself as a line with empty text, and ">" marks its end.
TEST_F(Dictionary, WalkFiltersAndUnknownTags) {
  SetCommand(0x10);
  CurSTLVId = 3;
  Bytes doc = Cat({T(1040, B({7, 0, 0, 0})), T(1999, B({0xAB, 0x01})), T(1021, S("IVAN  ")), T(1203, S("1")),
                   T(1059, Cat({T(1030, S("MILK")), T(1043, B({100}))})), T(1031, {})});
  Collect c;
  ASSERT_TRUE(WalkTlvList(doc.data(), doc.size(), false, false, CollectItem, CollectEnd, &c));
  std::vector<std::string> want = {Oem("ФД:") + "|7", "1999:|AB01", Oem("КАССИР:") + "|IVAN", "-:|",
                                   "-:|MILK", "-:|1.00", ">"};
  EXPECT_EQ(c.lines, want);  // 1203 filtered, 1031 empty skipped, 1999 as its number
  EXPECT_EQ(Error(), 0);

  // the shift closing leaves the head tags out
  SetCommand(0x31);
  // The lines are emptied because the collector only appends; otherwise front() would still show
  // the first walk.
  c.lines.clear();
  ASSERT_TRUE(WalkTlvList(doc.data(), doc.size(), false, false, CollectItem, CollectEnd, &c));
  EXPECT_EQ(c.lines.front(), "1999:|AB01");

  // a registration report prints 1009/1048/1187 from the record instead
  SetCommand(0x10);
  CurSTLVId = 1;
  // Under 0x10 all five tags are dropped, 1002 among them. Under 0x8B four lines return, while
  // 1084 is left out together with the 1085 inside it.
  Bytes reg = Cat({T(1048, S("U")), T(1009, S("A")), T(1187, S("P")), T(1084, T(1085, S("x"))), T(1002, B({1}))});
  c.lines.clear();
  ASSERT_TRUE(WalkTlvList(reg.data(), reg.size(), false, false, CollectItem, CollectEnd, &c));
  EXPECT_TRUE(c.lines.empty());
  SetCommand(0x8B);
  ASSERT_TRUE(WalkTlvList(reg.data(), reg.size(), false, false, CollectItem, CollectEnd, &c));
  EXPECT_EQ(c.lines.size(), 4u);  // 1084 only in receipts
}

// With the third argument true the walk writes fields to the answer itself and needs no callbacks.
// A field is the tag in angle brackets, the value and an FS byte.
TEST_F(Dictionary, WalkIntoTheAnswer) {
  ResetAnswer();
  SetCommand(0x8B);
  Bytes doc = Cat({T(1038, B({5})), T(1021, Cat({S("A"), B({0x1C}), S("B")}))});
  ASSERT_TRUE(WalkTlvList(doc.data(), doc.size(), true, false, nullptr, nullptr, nullptr));
  std::string answer((const char*)AnswerBuffer, AnswerLen);
  EXPECT_NE(answer.find("<1038>5\x1C"), std::string::npos);
  // FS separates fields, so one inside a value would split it for whoever reads the answer; it is
  // replaced by a space.
  EXPECT_NE(answer.find("<1021>A B\x1C"), std::string::npos);  // an FS of the drive's text never ends the field
}

// Each case breaks a length in another way: three header bytes where four are needed, a value of 9
// bytes with 2 left, and a child claiming 32 bytes inside a list of 5. The last shows that a child
// is bounded by its parent's length. All must stop the walk with error 0x61.
TEST_F(Dictionary, WalkNeverReadsPastTheList) {
  struct Case {
    const char* name;
    Bytes doc;
  } cases[] = {
      {"header cut", B({0x10, 0x04, 0x02})},
      {"length past the end", Cat({T(1038, B({5})), B({0x10, 0x04, 0x09, 0x00, 1, 2})})},
      {"stlv longer than its parent", T(1059, B({0x06, 0x04, 0x20, 0x00, 'A'}))},
  };
  for (auto& c : cases) {
    SetCmdError(0, 0);
    Collect col;
    EXPECT_FALSE(WalkTlvList(c.doc.data(), c.doc.size(), false, false, CollectItem, CollectEnd, &col)) << c.name;
    EXPECT_EQ(Error(), 0x61) << c.name;
  }
  // nesting deeper than any document is refused, not followed
  Bytes deep = T(1030, S("x"));
  // Every wrapper has a correct length, so the 20 levels of nesting are the only reason left for
  // the refusal.
  for (int i = 0; i < 20; ++i) deep = T(1059, deep);
  SetCmdError(0, 0);
  Collect col;
  EXPECT_FALSE(WalkTlvList(deep.data(), deep.size(), false, false, CollectItem, CollectEnd, &col));
}

}  // namespace

namespace {

// The operation words are written into a CMOS region that is covered by a checksum, so
// BuildMessageTable must leave the stored sum matching the changed bytes.
TEST_F(Dictionary, OperationWordsCopiedIntoTheImageKeepItsSum) {
  RegisterFnTlvHandlers();
  SetCommand(0);
  // A valid sum is stored first; without this baseline the final check would not tell whether the
  // words broke it.
  CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
  ASSERT_TRUE(CheckCmosRegion(0));
  BuildMessageTable();
  EXPECT_EQ(std::string((const char*)CMOS + cmos::kTagLabels), Oem("ПРИХ."));
  // Labels lie at a fixed step of kTagLabelLen, indexed by operation type from 0, so the fourth
  // starts three steps in.
  EXPECT_EQ(std::string((const char*)CMOS + cmos::kTagLabels + 3 * cmos::kTagLabelLen), Oem("ВОЗВР. РАСХ."));
  EXPECT_TRUE(CheckCmosRegion(0));  // a later image still loads
}

}  // namespace
