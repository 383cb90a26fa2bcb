// The receipt commands through the core's frame path against the drive
// simulator on a pseudo-terminal: the state machine as a table of (state,
// command), a refusal leaving the receipt, the pending item, the registers and
// the drive as they were; a whole receipt with its drive document, QR text and
// registers; returns, cancel, and the tender's tax TLVs sent only once its
// checks have passed.
#include <gtest/gtest.h>

#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

class ReceiptCommands : public ReceiptFixture {};

struct Step {
  uint8_t code;
  std::vector<std::string> fields;
};
const Step kOpen{0x10, {"00", "IVANOV", "", "", "01", "00", ""}};
const Step kItem{0x11, {"ITEM", "", "100.00", "1", "", "01020401", ""}};
const Step kDepItem{0x18, {"01", "00", "10.00", "1.000", "", ""}};
const Step kSubtotal{0x16, {}};
const Step kTotal{0x12, {}};
const Step kDiscount{0x15, {"01", "0", "1.00"}};
const Step kTender{0x13, {"00", "50.00", ""}};
const Step kTenderAll{0x13, {"00", "100.00", ""}};
const Step kClose{0x14, {}};
const Step kCancel{0x17, {}};
const Step kTax{0x1B, {"02"}};
const Step kComment{0x1C, {}};
const Step kHeader{0x1D, {}};
const Step kBarcode{0x1A, {"02", "02", "00", "50", "03", "460123456789"}};
const Step kFreeOpen{0x50, {}};

TEST_F(ReceiptCommands, StateMachine) {
  // The road to each state.
  const std::vector<Step> roads[8] = {
      {},
      {kOpen},
      {kOpen, kItem},
      {kOpen, kItem, kTotal},
      {kOpen, kItem, kTotal, kTender},
      {kOpen, kItem, kTotal, kTenderAll},
      {kOpen, kItem, kTotal, kDiscount},
      {kFreeOpen},
  };
  struct Cmd {
    const char* name;
    Step step;
    uint8_t mask;                // the refusal's sub-code (the states allowed, one-hot)
    int next[8];                 // state after, -1 refused
  } cmds[] = {
      {"open", kOpen, 0x01, {1, -1, -1, -1, -1, -1, -1, -1}},
      {"item", kItem, 0x06, {-1, 2, 2, -1, -1, -1, -1, -1}},
      {"department item", kDepItem, 0x06, {-1, 2, 2, -1, -1, -1, -1, -1}},
      {"subtotal", kSubtotal, 0x44, {-1, -1, 2, -1, -1, -1, 6, -1}},
      {"total", kTotal, 0x44, {-1, -1, 3, -1, -1, -1, 3, -1}},
      {"discount", kDiscount, 0x4C, {-1, -1, 2, 6, -1, -1, 6, -1}},
      {"tender", kTender, 0x58, {-1, -1, -1, 4, 5, -1, 4, -1}},
      {"close", kClose, 0x81, {-1, -1, -1, -1, -1, 0, -1, -1}},
      {"cancel", kCancel, 0x00, {-1, 0, 0, 0, 0, 0, 0, 0}},
      {"tax query", kTax, 0x0C, {-1, -1, 2, 3, -1, -1, -1, -1}},
      {"comment", kComment, 0x7E, {-1, 1, 2, 3, 4, 5, 6, -1}},
      {"header", kHeader, 0xFF, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"barcode", kBarcode, 0x00, {-1, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (auto& c : cmds) {
    for (int s = 0; s < 8; ++s) {
      SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(s));
      if (State() != 0) Send(Frame(0x17, {}));
      ASSERT_EQ(State(), 0);
      for (auto& st : roads[s]) {
        Answer a = Send(Frame(st.code, st.fields));
        ASSERT_EQ(a.error(), 0) << "road step " << std::hex << (int)st.code << " " << a.raw;
      }
      ASSERT_EQ(State(), s);
      std::vector<uint8_t> regs(CMOS + cmos::kLive, CMOS + cmos::kLiveSum);
      PendingItem pending = Pending;
      Ctl("history clear");
      Answer a = Send(Frame(c.step.code, c.step.fields));
      if (c.next[s] < 0) {
        EXPECT_EQ(a.error(), 13) << a.raw;
        EXPECT_EQ(a.sub(), c.mask) << a.raw;
        EXPECT_EQ(State(), s);
        EXPECT_TRUE(std::vector<uint8_t>(CMOS + cmos::kLive, CMOS + cmos::kLiveSum) == regs);
        EXPECT_EQ(memcmp(&pending, &Pending, sizeof pending), 0);
        EXPECT_EQ(History(), "");
      } else {
        EXPECT_EQ(a.error(), 0) << a.raw;
        EXPECT_EQ(State(), c.next[s]);
      }
    }
  }
}

TEST_F(ReceiptCommands, CancelWithNothingOpen) {
  Answer a = Send(Frame(0x17, {}));
  EXPECT_EQ(a.error(), 13);
  EXPECT_EQ(a.sub(), 0);
}

TEST_F(ReceiptCommands, WholeReceipt) {
  long fd_before = StatusValue(Ctl("status"), "fd");
  // 2 x 19.99 at 20 % (rate 5) in department 2, 0.5 x 100.00 at 10 % (rate 4).
  ASSERT_EQ(Open().error(), 0);
  Answer a = Item("19.99", "2", "02050401");
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(a.fields.at(5), "39.98");
  EXPECT_EQ(a.fields.at(6), "39.98");
  a = Item("100.00", "0.5", "01040401");
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(a.fields.at(6), "89.98");
  // 10 % off the pending item: 5.00.
  a = Send(Frame(0x15, {"01", "10", "0"}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(a.fields.at(6), "-5.00");
  EXPECT_EQ(a.fields.at(7), "84.98");
  ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
  // 30.00 by card (type 1), then 60.00 in cash: 5.02 change.
  a = Tender("01", "30.00");
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(a.fields.at(5), "54.98");
  EXPECT_EQ(State(), 4);
  a = Tender("00", "60.00");
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(a.fields.at(5), "0.00");
  EXPECT_EQ(a.fields.at(6), "5.02");
  EXPECT_EQ(a.fields.at(7), "84.98");
  EXPECT_EQ(State(), 5);
  a = Send(Frame(0x14, {}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(State(), 0);

  // The drive made one document: its number is the answer's.
  std::string status = Ctl("status");
  long fd = StatusValue(status, "fd");
  EXPECT_EQ(fd, fd_before + 1);
  uint32_t answered = 0;
  ASSERT_TRUE(ParseHexDword(a.fields.at(5).c_str(), &answered));
  EXPECT_EQ((long)answered, fd);
  EXPECT_EQ(a.fields.at(6), std::string(bufQR));
  EXPECT_NE(a.fields.at(6).find("&s=84.98&"), std::string::npos);
  // The make: type 1 (income) and the total.
  EXPECT_EQ(LastMake(), std::make_pair(1, (int64_t)8498));
  // The registers.
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 8498);
  EXPECT_EQ(CmosMoney(PaymentReg(0, 0)), 5498);
  EXPECT_EQ(CmosMoney(PaymentReg(1, 0)), 3000);
  EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 5498);
  EXPECT_EQ(CmosMoney(DiscountReg(0)), 500);
  EXPECT_EQ(CmosW(ReceiptCountReg(0)), 1);
  EXPECT_EQ(CmosMoney(TaxReg(5, 0)), TaxOfAmount(3998, 20000, true));
}

TEST_F(ReceiptCommands, RefusedTenderSendsNoTaxes) {
  ASSERT_EQ(Open().error(), 0);
  ASSERT_EQ(Item().error(), 0);
  ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
  Ctl("history clear");
  std::vector<uint8_t> regs(CMOS + cmos::kLive, CMOS + cmos::kLiveSum);
  Answer a = Tender("09", "10.00");  // type 9 is not programmed
  EXPECT_EQ(a.error(), 32);
  EXPECT_EQ(a.sub(), 0);
  EXPECT_EQ(History(), "");
  EXPECT_EQ(State(), 3);
  EXPECT_TRUE(std::vector<uint8_t>(CMOS + cmos::kLive, CMOS + cmos::kLiveSum) == regs);
  a = Tender("00", "100.00");
  EXPECT_EQ(a.error(), 0);
  EXPECT_EQ(Send(Frame(0x14, {})).error(), 0);
}

// A step that finishes the pending item (sends it to the drive) and is then
// refused would leave the drive with an item whose tax the roll-back takes
// out of the receipt: such a step is refused before the item goes.
TEST_F(ReceiptCommands, StepRefusedBeforeThePendingItemGoes) {
  struct Case {
    const char* what;
    Step step;
    bool paper_out;
    uint8_t err;
  } cases[] = {
      {"department item with a bad tag in its text", {0x18, {"01", "00", "10.00", "1.000", "", "", "<12a4>X"}}, false, 0x61},
      {"comment with a bad tag", {0x1C, {"<12a4>X"}}, false, 0x61},
      {"barcode without paper", kBarcode, true, 24},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t booked = CmosMoney(TaxReg(5, 0));
    ASSERT_EQ(Open().error(), 0);
    ASSERT_EQ(Item("100.00", "1", "01050401").error(), 0);  // 20 % included: 16.67
    std::vector<uint8_t> regs(CMOS + cmos::kLive, CMOS + cmos::kLiveSum);
    PendingItem pending = Pending;
    Ctl("history clear");
    if (c.paper_out) PrinterStatus[3] |= 0x40;
    Answer a = Send(Frame(c.step.code, c.step.fields));
    PrinterStatus[3] &= (uint8_t)~0x40;
    EXPECT_EQ(a.error(), c.err) << a.raw;
    EXPECT_EQ(History(), "");
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(std::vector<uint8_t>(CMOS + cmos::kLive, CMOS + cmos::kLiveSum) == regs);
    EXPECT_EQ(memcmp(&pending, &Pending, sizeof pending), 0);
    // The receipt goes on and books the item's tax once.
    ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
    ASSERT_EQ(Tender("00", "100.00").error(), 0);
    ASSERT_EQ(Send(Frame(0x14, {})).error(), 0);
    EXPECT_EQ(CmosMoney(TaxReg(5, 0)), booked + 1667);
  }
}

// An item refused after its fields were read (here: its total past the
// limit) leaves the last accepted item's values to the steps that read them.
TEST_F(ReceiptCommands, RefusedItemLeavesTheLastItemsValues) {
  struct Case {
    const char* what;
    std::string op, attr, tail;  // of the refused item
    Step next;
    int field;  // an answer field of the next step to check, -1 none
    std::string value;
  } cases[] = {
      {"its item-detail tag", "00", "01020401", "<1191>ABC",
       {0x11, {"ITEM", "", "1.00", "1", "", "01020401", "", "<1191>ABC"}}, -1, ""},
      {"its subject type 6", "04", "01020406", "", {0x11, {"ITEM", "", "1.00", "1", "", "01020401", ""}}, -1, ""},
      {"its rate", "00", "01040401", "", {0x18, {"01", "00", "10.00", "1.000", "", ""}}, -1, ""},
      {"its quantity", "00", "01020401", "", {0x15, {"01", "10", "0"}}, 6, "-6.00"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Open(c.op).error(), 0);
    ASSERT_EQ(Item("19.99", "3", "01020401").error(), 0);
    Answer a = Send(Frame(0x11, {"BAD", "", "9999999.99", "1000", "", c.attr, "", c.tail}));
    ASSERT_EQ(a.error(), 16) << a.raw;
    ASSERT_EQ(a.sub(), 255);
    a = Send(Frame(c.next.code, c.next.fields));
    EXPECT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(Pending.rate, 2);
    if (c.field >= 0) {
      EXPECT_EQ(a.fields.at(c.field), c.value);
    }
    ASSERT_EQ(Send(Frame(0x17, {})).error(), 0);
  }
}

TEST_F(ReceiptCommands, ReturnsBookTheirOperation) {
  CmosSetMoney(cmos::kCashInDrawer, 1000000);
  CommitWorkCopy(true);
  struct Case {
    std::string op_byte;
    unsigned op;
    uint8_t drive_type;
  } cases[] = {{"02", 1, 2}, {"04", 2, 3}, {"05", 3, 4}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.op_byte);
    ASSERT_EQ(Open(c.op_byte).error(), 0);
    ASSERT_EQ(Item("12.34", "1", "01020401").error(), 0);
    ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
    ASSERT_EQ(Tender("00", "12.34").error(), 0);
    ASSERT_EQ(Send(Frame(0x14, {})).error(), 0);
    EXPECT_EQ(CmosMoney(TurnoverReg(c.op)), 1234);
    EXPECT_EQ(CmosW(ReceiptCountReg(c.op)), 1);
    EXPECT_EQ(LastMake(), std::make_pair((int)c.drive_type, (int64_t)1234));
  }
  EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 1000000 - 1234 - 1234 + 1234);
  // The operation byte values that name no operation.
  for (const char* bad : {"01", "03"}) {
    Answer a = Open(bad);
    EXPECT_EQ(a.error(), 2) << bad;
    EXPECT_EQ(State(), 0);
  }
}

TEST_F(ReceiptCommands, CancelUndoesTheDriveDocument) {
  ASSERT_EQ(Open().error(), 0);
  ASSERT_EQ(Item().error(), 0);
  long fd = StatusValue(Ctl("status"), "fd");
  Answer a = Send(Frame(0x17, {}));
  EXPECT_EQ(a.error(), 0);
  EXPECT_EQ(State(), 0);
  std::string status = Ctl("status");
  EXPECT_EQ(StatusValue(status, "open"), 0);
  EXPECT_EQ(StatusValue(status, "fd"), fd);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 0);
  EXPECT_EQ(CmosMoney(cmos::kDocTotal), 0);
  // The next receipt works.
  ASSERT_EQ(Open().error(), 0);
  ASSERT_EQ(Item().error(), 0);
  ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
  ASSERT_EQ(Tender("00", "100.00").error(), 0);
  ASSERT_EQ(Send(Frame(0x14, {})).error(), 0);
  EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd + 1);
}

TEST_F(ReceiptCommands, DriveRefusingTheMakeLeavesTheReceiptToCloseAgain) {
  ASSERT_EQ(Open().error(), 0);
  ASSERT_EQ(Item().error(), 0);
  ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
  ASSERT_EQ(Tender("00", "100.00").error(), 0);
  Ctl("fault error cmd=0x16 code=0x16");
  Answer a = Send(Frame(0x14, {}));
  EXPECT_NE(a.error(), 0);
  EXPECT_EQ(State(), 5);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 0);  // rolled back
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
  a = Send(Frame(0x14, {}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 10000);  // booked once
}

TEST_F(ReceiptCommands, AMakeWhoseAnswerIsLostIsAskedOfTheDrive) {
  // The drive makes the receipt and its answer is lost on the line: the
  // close asks the drive's status, finds the receipt made and keeps it
  // (booked, closed, its number and sign answered) instead of rolling back a
  // receipt the drive holds.  (The time-out itself leaves the drive fault
  // for the next start to clear.)
  FnSetTimeouts(1000, 1000, 300);
  long fd = StatusValue(Ctl("status"), "fd");
  ASSERT_EQ(Open().error(), 0);
  ASSERT_EQ(Item().error(), 0);
  ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
  ASSERT_EQ(Tender("00", "100.00").error(), 0);
  ASSERT_EQ(Ctl("fault noanswer cmd=0x16 exec=1").substr(0, 2), "ok");
  Answer a = Send(Frame(0x14, {}));
  FnDefaultTimeouts();
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 10000);
  EXPECT_EQ(CmosW(ReceiptCountReg(0)), 1);
  EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd + 1);
  uint32_t answered = 0;
  ASSERT_TRUE(ParseHexDword(a.fields.at(5).c_str(), &answered));
  EXPECT_EQ((long)answered, fd + 1);
  EXPECT_NE(a.fields.at(6).find("&fp=" + std::to_string(CmosDW(cmos::kFnLastSign)) + "&"), std::string::npos)
      << a.fields.at(6);
  EXPECT_NE(CmosDW(cmos::kFnLastSign), 0u);
}

}  // namespace

namespace {

TEST_F(ReceiptCommands, LinearBarcodes) {
  struct Case {
    std::vector<std::string> fields;  // m, HRI position, font, height, width, data
    uint8_t err, sub;
    std::string stream;  // the barcode's bytes in the print stream
  } cases[] = {
      {{"02", "02", "00", "50", "03", "460123456789"}, 0, 0,
       std::string("\x1DH\x02\x1D" "f\x00\x1Dh\x50\x1Dw\x03\x1Dk\x02", 15) + "460123456789" + std::string(1, '\0')},
      {{"49", "00", "00", "40", "02", "01FF"}, 0, 0,
       std::string("\x1DH\x00\x1D" "f\x00\x1Dh\x40\x1Dw\x02\x1Dk\x49\x02\x01\xFF", 18)},
      {{"44", "00", "01", "40", "02", "12345670"}, 0, 0,
       std::string("\x1DH\x00\x1D" "f\x01\x1Dh\x40\x1Dw\x02\x1Dk\x44\x08", 16) + "12345670"},
      {{"02", "02", "00", "50", "03", "46012345678901"}, 2, 6, ""},  // EAN-13 of 14 digits
      // Data the printer cannot encode: not digits, a wrong check digit.
      {{"02", "02", "00", "50", "03", "46012345678X"}, 2, 6, ""},
      {{"43", "02", "00", "50", "03", "4601234567890"}, 2, 6, ""},
      {{"43", "02", "00", "50", "03", "4601234567893"}, 0, 0,
       std::string("\x1DH\x02\x1D" "f\x00\x1Dh\x50\x1Dw\x03\x1Dk\x43\x0D", 16) + "4601234567893"},
      {{"00", "02", "00", "50", "03", "012345678900"}, 2, 6, ""},
      {{"03", "02", "00", "50", "03", "59012344"}, 0, 0, ""},
      {{"44", "02", "00", "50", "03", "59012345"}, 2, 6, ""},
      {{"05", "02", "00", "50", "03", "12-34"}, 2, 6, ""},
      {{"05", "02", "00", "50", "03", "1234567890123"}, 0, 0, ""},
      {{"46", "02", "00", "50", "03", "12345678901234"}, 2, 6, ""},  // past ITF-14
      {{"04", "02", "00", "50", "03", "KKT-42 a"}, 0, 0, ""},
      {{"45", "02", "00", "50", "03", "KKT_42"}, 2, 6, ""},
      {{"06", "02", "00", "50", "03", "A40156B"}, 0, 0, ""},
      {{"47", "02", "00", "50", "03", "40156"}, 2, 6, ""},         // no start and stop
      {{"06", "02", "00", "50", "03", "A40X56B"}, 2, 6, ""},
      {{"03", "02", "00", "50", "03", "123456"}, 2, 6, ""},          // EAN-8 of 6
      {{"49", "00", "00", "40", "02", "01F"}, 2, 6, ""},             // Code 128 below 4 digits
      {{"49", "00", "00", "40", "02", "01FG"}, 2, 6, ""},            // not hex
      // ESC bytes would end the print data of the receipt early
      {{"49", "00", "00", "40", "02", "411B1B1B42"}, 2, 6, ""},
      {{"49", "00", "00", "40", "02", "41421B"}, 2, 6, ""},
      {{"48", "00", "00", "40", "02", "1b"}, 2, 6, ""},
      {{"48", "00", "00", "40", "02", "411D42"}, 0, 0,  // GS, as in GS1 data, is carried
       std::string("\x1DH\x00\x1D" "f\x00\x1Dh\x40\x1Dw\x02\x1Dk\x48\x03" "A\x1D" "B", 18)},
      {{"07", "00", "00", "40", "02", "123"}, 2, 1, ""},
      {{"4A", "00", "00", "40", "02", "123"}, 2, 1, ""},
  };
  ASSERT_EQ(Open().error(), 0);
  ASSERT_EQ(Item().error(), 0);
  for (auto& c : cases) {
    SCOPED_TRACE(c.fields[0] + " " + c.fields[5]);
    Answer a = Send(Frame(0x1A, c.fields));
    EXPECT_EQ(a.error(), c.err) << a.raw;
    EXPECT_EQ(a.sub(), c.sub);
    if (c.err == 0) {
      EXPECT_NE(printed_.find(c.stream), std::string::npos);
    }
  }
  // The pending item was finished by the first barcode: the receipt goes on.
  EXPECT_EQ(Pending.pending, 0);
  EXPECT_EQ(State(), 2);
  ASSERT_EQ(Send(Frame(0x17, {})).error(), 0);
  Answer a = Send(Frame(0x1A, {"02", "02", "00", "50", "03", "460123456789"}));
  EXPECT_EQ(a.error(), 13);  // no document
  EXPECT_EQ(a.sub(), 0);
}

// A receipt opened as not printed takes its mark with it wherever it ends:
// made, cancelled, or refused once the open had taken the mark.  The next
// document prints (the header reprint runs in any state and honours the
// mark).
TEST_F(ReceiptCommands, TheNoPrintMarkEndsWithItsReceipt) {
  strcpy((char*)CMOS + cmos::kHeaderLines, "SHOP ROMASHKA");
  CommitWorkCopy(true);
  auto header_printed = [&] {
    Answer a = Send(Frame(0x1D, {}));
    EXPECT_EQ(a.error(), 0) << a.raw;
    return printed_.find("SHOP ROMASHKA") != std::string::npos;
  };
  ASSERT_TRUE(header_printed()) << printed_;
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after the open with the no-print bit
    uint8_t last_error;       // of the last step
  };
  const Case cases[] = {
      {"made", {kItem, kTotal, kTenderAll, kClose}, 0},
      {"cancelled with an item", {kItem, kCancel}, 0},
      {"cancelled at once", {kCancel}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = Open("80");
    ASSERT_EQ(a.error(), 0) << a.raw;
    ASSERT_EQ(CMOS[cmos::kDocNoPrint], 1);
    ASSERT_FALSE(header_printed()) << "the open receipt is not printed: " << printed_;
    for (const Step& s : c.steps) a = Send(Frame(s.code, s.fields));
    ASSERT_EQ(a.error(), c.last_error) << a.raw;
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(CMOS[cmos::kDocNoPrint], 0);
    EXPECT_TRUE(header_printed()) << printed_;
  }
  // A no-print open refused after it took the mark (the drive refuses to
  // begin the receipt): nothing open, nothing marked.
  Ctl("fault error cmd=0x15 code=0x02");
  Answer a = Open("80");
  ASSERT_NE(a.error(), 0);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(CMOS[cmos::kDocNoPrint], 0);
  EXPECT_TRUE(header_printed()) << printed_;
  // The mark survives a refused command of its own receipt.
  ASSERT_EQ(Open("80").error(), 0);
  EXPECT_NE(Open("00").error(), 0);
  EXPECT_EQ(CMOS[cmos::kDocNoPrint], 1);
  EXPECT_FALSE(header_printed());
  ASSERT_EQ(Send(Frame(0x17, {})).error(), 0);
  EXPECT_EQ(CMOS[cmos::kDocNoPrint], 0);
}

}  // namespace

// A receipt opened as not printed is booked and journalled as a printed one
// and laid out as one: its print data holds its lines and its QR text and,
// from its close, ends with the keep-only record, so the server keeps it for
// a print on request instead of printing it.  The close answers no error.
TEST_F(ReceiptCommands, AReceiptNotPrintedIsLaidOutAndKeptOnly) {
  const std::string mark = coretest::kKeepOnlyShown;
  auto journal_at = [] { return (long)CmosW(ej::kWriteBlock) * 256 + CmosW(ej::kWriteOffset); };
  struct Made {
    std::string print;    // the receipt's print data, markers taken out
    std::string close;    // the close's own
    Answer answer;        // the close's answer
    std::string journal;  // its journal bytes, the document numbers and the fiscal sign left out
    int64_t turnover;
    int receipts;
  };
  auto make = [&](const char* op) {
    Made m;
    long journal = journal_at();
    int64_t turnover = CmosMoney(TurnoverReg(0));
    int receipts = CmosW(ReceiptCountReg(0));
    const Step steps[] = {{0x10, {op, "IVANOV", "", "", "01", "00", ""}}, kItem, kTotal, kTenderAll, kClose};
    for (const Step& s : steps) {
      m.answer = Send(Frame(s.code, s.fields));
      EXPECT_EQ(m.answer.error(), 0) << std::hex << int(s.code) << " " << m.answer.raw;
      std::string p = printed_;
      for (size_t at; (at = p.find("\x1B\x1B\x1B")) != std::string::npos;) p.erase(at, 3);
      m.print += p;
      m.close = p;
    }
    // the journal's last blocks are in its cache
    EXPECT_LT(journal_at() - journal, 3 * 256);
    for (long q = journal + 4; q < journal_at(); ++q) {
      uint8_t b = CMOS[cmos::kJournalCache + 256 * ((q / 256) % 4) + q % 256];
      if (b < '0' || b > '9') m.journal += (char)b;
    }
    m.turnover = CmosMoney(TurnoverReg(0)) - turnover;
    m.receipts = CmosW(ReceiptCountReg(0)) - receipts;
    return m;
  };
  Made printed = make("00");
  Made kept = make("80");
  ASSERT_FALSE(HasFailure());
  for (const Made* m : {&printed, &kept}) {
    EXPECT_EQ(m->answer.sub(), 0);
    EXPECT_NE(m->print.find("ITEM"), std::string::npos) << m->print;
    EXPECT_NE(m->print.find(m->answer.fields.at(6)), std::string::npos) << "the QR text";
    EXPECT_EQ(m->turnover, 10000);
    EXPECT_EQ(m->receipts, 1);
  }
  EXPECT_EQ(printed.print.find(mark), std::string::npos);
  ASSERT_GE(kept.close.size(), mark.size());
  EXPECT_EQ(kept.close.substr(kept.close.size() - mark.size()), mark);
  EXPECT_EQ(kept.print.find(mark), kept.print.size() - mark.size()) << "the mark only at the end";
  EXPECT_GT(kept.journal.size(), 100u);
  EXPECT_EQ(kept.journal, printed.journal);
  EXPECT_EQ(CMOS[cmos::kDocNoPrint], 0);
}
