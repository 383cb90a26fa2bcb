// The packed-document readers through the real host line and frame reader:
// the layout record table they build (order, places, fonts, tags, barcodes,
// payments) and the refusals of bad fields, with their error pairs.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "numbers.h"
#include "packed_frames.h"
#include "packed_reader.h"
#include "receipt_state.h"

using namespace coretest;
using namespace packedtest;

namespace {

// An owned copy of one layout record, so the checks do not depend on the core's buffers once the
// command is over.
struct Seen {
  uint8_t kind, font, group, flags;
  uint16_t row, column, tag, number;
  std::string text;
};

// What the handler saw of the last frame. Each test assigns a fresh Snapshot before a further
// frame, so that called tells whether that very frame got through the reader.
struct Snapshot {
  bool called = false;
  std::vector<Seen> records;
  int64_t pay[16];
  int64_t summa;
  uint8_t is_pay, barcodes, ware;
  uint16_t max_group;
  std::string bar_text[2];
  uint8_t bar_kind[2], bar_feed[2], bar_col[2];
} snap;

// Stands in for the real command handlers. It runs after the reader has accepted the frame, copies
// the reader's global results and ends the command with success, so an error in the answer comes
// from the reader or the checks before it.
void Capture() {
  snap.called = true;
  snap.records.clear();
  for (unsigned i = 0; i < CurRecord; ++i) {
    const LayoutRecord& r = mem[i];
    std::string t;
    // The text points into field data that ends at a separator, not at a zero byte, so its length
    // has to be measured. A record without text gives an empty string.
    if (r.text) t.assign(r.text, FieldLength(r.text));
    snap.records.push_back({r.kind, r.font, r.group, r.flags, r.row, r.column, r.tag, r.number, t});
  }
  memcpy(snap.pay, PaySum, sizeof snap.pay);
  snap.summa = Summa;
  snap.is_pay = IsPay;
  snap.barcodes = BarB;
  snap.max_group = MaxNJour;
  snap.ware = WareType;
  for (unsigned j = 0; j < 2; ++j) {
    // BarText is read just for the BarB barcodes of this frame; entries past that count do not
    // belong to it.
    snap.bar_text[j] = j < BarB ? BarText[j] : "";
    snap.bar_kind[j] = Bark[j];
    snap.bar_feed[j] = BarJJ[j];
    snap.bar_col[j] = BarCol[j];
  }
  EndCommandOk();
}

class PackedReader : public CoreFixture {
 protected:
  // Payment kinds 0 and 1 and department 2 get names, while kind 5 and department 3 get a zero
  // first byte, which means unnamed. The refusal tests depend on exactly this split.
  void SetUp() override {
    CoreFixture::SetUp();
    Install(0x73, Capture);
    Install(0x75, Capture);
    snap = Snapshot{};
    CMOS[PaymentSetting(0)] = 'C';
    CMOS[PaymentSetting(1)] = 'E';
    CMOS[PaymentSetting(5)] = 0;
    memcpy(CMOS + DepartmentName(2), "DEP2", 5);
    CMOS[DepartmentName(3)] = 0;
  }
  static unsigned PaymentSetting(unsigned t) { return cmos::kPayments + cmos::kPaymentLen * t; }
  // Departments are numbered from 1 and payment kinds from 0, hence the d - 1 here alone.
  static unsigned DepartmentName(unsigned d) { return cmos::kDepartments + cmos::kDepartmentLen * (d - 1); }
};

// Free records and standard fields end up in one table. The sort must be stable: two records at
// 5/20 keep the order in which the frame gave them.
TEST_F(PackedReader, RecordsAreSortedByRowThenColumnAndKeepTheirOrderAtOnePlace) {
  PackedDoc d;
  d.total = "91.00";
  // Row, column and font of the seven standard fields, in frame order: serial, document number,
  // date, time, INN, cashier, total.
  d.layout = {{2, 1, 0}, {2, 30, 0x20}, {3, 0, 0x01}, {3, 5, 0}, {4, 1, 0}, {9, 1, 0}, {10, 1, 0}};
  // Each free record is row, column, font, print flags, journal group and text. They are given out
  // of order on purpose.
  d.records = {
      {5, 20, 0x00, 3, 2, "SECOND AT 5/20"},
      {1, 10, 0x01, 1, 1, "FIRST ROW"},
      {5, 20, 0x00, 3, 3, "THIRD AT 5/20"},
      {5, 0, 0x20, 2, 0, "<1059>ITEM|45.50|2|01020401|"},
      {6, 1, 0x00, 3, 1, "<104303>12.00"},
  };
  Answer a = Send(d.Frame());
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  ASSERT_TRUE(snap.called);
  // Seven standard fields and five free records.
  ASSERT_EQ(snap.records.size(), 12u);
  struct Want {
    uint16_t row, column;
    uint8_t kind;
    const char* text;
  } want[] = {
      {1, 10, kLayoutText, "FIRST ROW"},
      {2, 1, kLayoutSerial, ""},
      {2, 30, kLayoutDocNumber, ""},
      {3, 1, kLayoutDate, ""},  // column 0 is column 1
      {3, 5, kLayoutTime, ""},
      {4, 1, kLayoutInn, ""},
      {5, 1, kLayoutText, "ITEM|45.50|2|01020401|"},
      {5, 20, kLayoutText, "SECOND AT 5/20"},
      {5, 20, kLayoutText, "THIRD AT 5/20"},
      {6, 1, kLayoutText, "12.00"},
      {9, 1, kLayoutCashier, "IVANOV"},
      {10, 1, kLayoutTotal, "91.00"},
  };
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snap.records[i].row, want[i].row);
    EXPECT_EQ(snap.records[i].column, want[i].column);
    EXPECT_EQ(snap.records[i].kind, want[i].kind);
    EXPECT_EQ(snap.records[i].text, want[i].text);
  }
  // fonts kept with bit 0 inverted; layout fields print with flags 3 and group 0
  EXPECT_EQ(snap.records[2].font, 0x21);
  EXPECT_EQ(snap.records[3].font, 0x00);
  EXPECT_EQ(snap.records[2].flags, 3);
  EXPECT_EQ(snap.records[0].flags, 1);
  EXPECT_EQ(snap.records[0].group, 1);
  // tag prefixes: the tag, the item number, the text after the prefix
  EXPECT_EQ(snap.records[6].tag, 1059);
  EXPECT_EQ(snap.records[6].number, 0);
  // In <104303> the first four digits are the tag, 1043, and the next two the item number, 03. The
  // prefix <1059> has no number, which reads as 0.
  EXPECT_EQ(snap.records[9].tag, 1043);
  EXPECT_EQ(snap.records[9].number, 3);
  EXPECT_EQ(snap.summa, 9100);
  // The highest journal group among the free records, here from the one with THIRD in its text.
  EXPECT_EQ(snap.max_group, 3);
  EXPECT_EQ(snap.is_pay, 0);
}

TEST_F(PackedReader, PaymentsOfBothForms) {
  // 0x75: the payment records with their kinds and sums
  PackedDoc d(0x75);
  d.total = "91.00";
  d.department = "02";
  // Each payment is a place, a kind and an amount. Two of them share kind 0, so their sums must
  // add up: 5000 + 50 = 5050.
  d.payments = {{{20, 1, 0}, 0, "50.00"}, {{21, 1, 0}, 1, "41.00"}, {{22, 1, 0}, 0, "0.50"}};
  d.records = {{1, 1, 0, 3, 0, "TEXT"}};
  Answer a = Send(d.Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(snap.pay[0], 5050);
  EXPECT_EQ(snap.pay[1], 4100);
  EXPECT_EQ(snap.is_pay, 1);
  EXPECT_EQ(snap.ware, 2);
  unsigned payments = 0;
  // The payment kind is added to kLayoutPayment, so sixteen record kinds in a row are payments.
  // Their amounts go to PaySum and the record's text stays empty.
  for (auto& r : snap.records)
    if (r.kind >= kLayoutPayment && r.kind < kLayoutPayment + 16) {
      ++payments;
      EXPECT_EQ(r.text, "");
    }
  EXPECT_EQ(payments, 3u);
  // 0x73: a free record of journal group 0x81 pays by kind 1; 0x90 is a group text
  snap = Snapshot{};
  PackedDoc o;
  o.records = {{20, 1, 0, 3, 0x81, "12.34"}, {21, 1, 0, 3, 0x90, "GROUP"}};
  a = Send(o.Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(snap.pay[1], 1234);
  EXPECT_EQ(snap.is_pay, 1);
  // The seven standard fields come first, then the two free records, which lie on rows 20 and 21.
  ASSERT_EQ(snap.records.size(), 9u);
  EXPECT_EQ(snap.records[7].kind, kLayoutPayText);
  EXPECT_EQ(snap.records[8].kind, kLayoutGroupText);
}

// A free record becomes a barcode when its text parses as a barcode description and its journal
// group is not 0. Otherwise the frame is still accepted and the record stays a text, so these
// cases expect error 0 throughout.
TEST_F(PackedReader, BarcodesOfFreeRecords) {
  // In the text, k gives the type in hex (49 is 73, 4B is 75), w the module width, and T starts
  // the data. The feed comes from j, also in hex, and is 10 when j is absent.
  struct Case {
    uint8_t group;
    std::string text;
    int kind;  // -1: no barcode
    std::string data;
    uint8_t feed;
  } cases[] = {
      {1, "k02H02f00h50w03T4600000000003", 2, "4600000000003", 10},
      {1, "k02H02f00h50w03T46000000000031", -1, "", 0},  // 14 digits for EAN-13
      {0, "k02H02f00h50w03T4600000000003", -1, "", 0},   // journal group 0: a text
      {2, "k49H00f00h40w02j20T12345", 73, "12345", 0x20},
      {1, "k02H02f00h50T4600000000003", -1, "", 0},      // no module width
      {1, "k4BH02f00h50w03TQRDATA", 75, "QRDATA", 10},
      {1, "k20H02f00h50w03T123", -1, "", 0},             // not a barcode type
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    snap = Snapshot{};
    PackedDoc d;
    d.records = {{3, 7, 0, 3, c.group, c.text}};
    Answer a = Send(d.Frame());
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    if (c.kind < 0) {
      EXPECT_EQ(snap.barcodes, 0);
      continue;
    }
    ASSERT_EQ(snap.barcodes, 1);
    EXPECT_EQ(snap.bar_kind[0], c.kind);
    EXPECT_EQ(snap.bar_text[0], c.data);
    EXPECT_EQ(snap.bar_feed[0], c.feed);
    EXPECT_EQ(snap.bar_col[0], 7);
  }
  // at most two barcodes are taken; the third stays a text
  snap = Snapshot{};
  PackedDoc d;
  for (int i = 0; i < 3; ++i) d.records.push_back({(unsigned)(1 + i), 1, 0, 3, 1, "k04H00f00h50w02TABC" + std::to_string(i)});
  ASSERT_EQ(Send(d.Frame()).error(), 0);
  EXPECT_EQ(snap.barcodes, 2);
  EXPECT_EQ(snap.bar_text[1], "ABC1");
}

// Field indexes of the frames above: 0x73 has 9 header fields, then P fields
// of 3 sub-fields (4 for the cashier and the total), the count at 32 and the
// free records of 6 from 33; 0x75 has 8, the department at 26, the payment
// count at 41 and its records of 5 from 42.
TEST_F(PackedReader, BadFieldsAreRefusedWithTheirErrors) {
  const size_t L3 = FirstLayoutField(0x73), L5 = FirstLayoutField(0x75);
  std::string long_text(151, 'x'), long_bar = "k04H00f00h50w02T" + std::string(81, '7');
  struct Case {
    const char* what;
    PackedDoc doc;
    uint8_t error, sub;
  };
  std::vector<Case> cases;
  // Builds a valid frame and then replaces the field at index i, so the case differs from a good
  // frame in that one field.
  auto with_raw = [](uint8_t code, size_t i, std::string v) {
    PackedDoc d(code);
    d.raw.push_back({i, v});
    return d;
  };
  // Puts a good record before the bad one. The bad record is then the second, and its fields start
  // at 33 + 6 = 39.
  auto with_record = [](Free r, uint8_t code = 0x73) {
    PackedDoc d(code);
    d.records = {{1, 1, 0, 3, 0, "OK"}, r};
    return d;
  };
  // Error 2 carries a frame field index. The bad byte is in the column, yet the index is that of
  // the row, the first sub-field of the same place.
  cases.push_back({"control byte in a layout field", with_raw(0x73, L3 + 1, "01\x01" "0"), 2, (uint8_t)L3});
  // Error 31 carries a position in the layout instead: 0 to 6 for the standard fields, 7 for the
  // unused field of 0x75 and 8 for a free record. L3 + 4 is the column of the second field, so 1.
  cases.push_back({"column 41", with_raw(0x73, L3 + 4, W4(41)), 31, 1});
  cases.push_back({"row 0", with_raw(0x73, L3, W4(0)), 31, 0});
  cases.push_back({"row of three digits", with_raw(0x73, L3, "010"), 31, 0});
  cases.push_back({"font not hex", with_raw(0x73, L3 + 2, "0G"), 31, 0});
  cases.push_back({"empty cashier", with_raw(0x73, 27, ""), 31, 5});
  cases.push_back({"cashier of 78", with_raw(0x73, 27, std::string(78, 'C')), 31, 5});
  cases.push_back({"bad total", with_raw(0x73, 31, "1.2.3"), 31, 6});
  cases.push_back({"empty total", with_raw(0x73, 31, ""), 31, 6});
  cases.push_back({"department without name", with_raw(0x75, 29, "03"), 47, 3});
  // The field is hex, so 41 is department 65. Error 47 returns the department number itself.
  cases.push_back({"department 65", with_raw(0x75, 29, "41"), 47, 65});
  cases.push_back({"unused field empty", with_raw(0x75, 33, ""), 31, 7});
  {
    PackedDoc d(0x75);
    d.payments = {{{20, 1, 0}, 5, "1.00"}};
    // The document is copied into the case, so d can be changed and used again for the next one.
    cases.push_back({"payment kind without name", d, 32, 42});
    d.payments = {{{20, 1, 0}, 16, "1.00"}};
    cases.push_back({"payment kind 16", d, 32, 42});
    d.payments = {{{20, 1, 0}, 0, "1.00"}, {{20, 41, 0}, 0, "1.00"}};
    // Error 32 names the first field of the bad payment: the second record starts at 42 + 5 = 47.
    cases.push_back({"payment column 41", d, 32, 47});
    d.payments = {{{20, 1, 0}, 0, ""}};
    cases.push_back({"payment without amount", d, 32, 42});
    d.payments = {};
    cases.push_back({"payment count 0", d, 12, 41});
    d.pay_count = 17;
    cases.push_back({"payment count 17", d, 12, 41});
  }
  {
    PackedDoc d;
    d.count = 234;  // 234 + the 10 standard field numbers > 240
    cases.push_back({"record count past the table", d, 12, 32});
    d.count = 231;
    d.raw.push_back({32, "G1"});
    cases.push_back({"record count not hex", d, 12, 32});
  }
  cases.push_back({"print flags 0", with_record({2, 1, 0, 0, 0, "T"}), 31, 8});
  cases.push_back({"print flags 4", with_record({2, 1, 0, 4, 0, "T"}), 31, 8});
  cases.push_back({"text of 151", with_record({2, 1, 0, 3, 0, long_text}), 31, 8});
  cases.push_back({"record column 41", with_record({2, 41, 0, 3, 0, "T"}), 31, 8});
  // Group 0x85 means payment kind 5, which SetUp leaves without a name.
  cases.push_back({"pay record of an unnamed kind", with_record({2, 1, 0, 3, 0x85, "1.00"}), 31, 8});
  cases.push_back({"pay record with a bad amount", with_record({2, 1, 0, 3, 0x80, "x"}), 31, 8});
  cases.push_back({"barcode data past its buffer", with_record({2, 1, 0, 3, 1, long_bar}), 31, 8});
  cases.push_back({"prefix too short", with_record({2, 1, 0, 3, 0, "<123>TEXT"}), 97, 0});
  cases.push_back({"prefix tag not decimal", with_record({2, 1, 0, 3, 0, "<10x9>TEXT"}), 97, 204});
  cases.push_back({"prefix number not decimal", with_record({2, 1, 0, 3, 0, "<10590x>TEXT"}), 97, 221});
  cases.push_back({"control byte in a record", with_record({2, 1, 0, 3, 0, "A\x03" "B"}), 2, 39});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    snap = Snapshot{};
    Answer a = Send(c.doc.Frame());
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
    // A refused frame must not reach the handler, even when the bad field comes after good ones.
    EXPECT_FALSE(snap.called);
  }
  (void)L5;
}

TEST_F(PackedReader, ManyRecordsAndAShortFrame) {
  // 150 free records in any order come out sorted (the frame buffer, not the
  // table, bounds what one frame can carry)
  PackedDoc d;
  // 37 and 200 have no common factor, so the 150 rows are all different, lie between 1 and 200 and
  // arrive shuffled.
  for (unsigned i = 0; i < 150; ++i) d.records.push_back({1 + (i * 37) % 200, 1, 0, 1, 0, "A"});
  Answer a = Send(d.Frame());
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(snap.records.size(), 157u);
  // Equal rows are allowed, since a standard field may share its row with a free record.
  for (size_t i = 1; i < snap.records.size(); ++i) EXPECT_LE(snap.records[i - 1].row, snap.records[i].row);
  // a frame shorter than it announced ends at its ETX: a field error
  snap = Snapshot{};
  // The frame announces 151 records but still carries 150, so the reader meets ETX where the next
  // record should begin.
  d.count = 151;
  a = Send(d.Frame());
  EXPECT_EQ(a.error(), 2);
  EXPECT_FALSE(snap.called);
}

}  // namespace
