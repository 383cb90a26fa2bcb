// Packed receipts through the in-process core and the drive simulator: the
// receipt registered with its total and type, printed in its layout and
// journalled; the refusals, each leaving the drive, the registers and the
// state as they were; a drive that refuses the make; a print that fails
// after the make.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "docs_packed.h"
#include "packed_reader.h"
#include "packed_fixture.h"

using namespace rctest;
using namespace packedtest;
using packedtest::PackedReceipt;

namespace {

TEST_F(PackedReceipt, TheReceiptIsRegisteredPrintedAndJournalled) {
  long fd = Fd();
  uint16_t last = CmosW(cmos::kLastDocNumber);
  Answer a = Send(Basic().Frame());
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  // the drive made one receipt of income for the items sum, not the total field
  EXPECT_EQ(Fd(), fd + 1);
  auto made = LastMake();
  EXPECT_EQ(made.first, 1);
  EXPECT_EQ(made.second, 9100);
  // booked once, counted, the answer carries the document's number
  EXPECT_EQ(Turnover(), 9100);
  EXPECT_EQ(CmosMoney(PaymentReg(0, 0)), 9100);
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(last + 1));
  ASSERT_GE(a.fields.size(), 6u);
  EXPECT_EQ(a.fields.back(), Hex2((last + 1) & 0xFF) + Hex2((last + 1) >> 8));
  EXPECT_EQ(State(), 0);
  // printed in its layout: the item's name at row 10, the two texts of row
  // 13 on one line (ESC ! 0 and blanks up to column 20, then the field's own
  // mode), three new lines between the rows 10 and 13, the total line
  const std::string row13 = std::string("THANK YOU\x1B!\x00", 12) + std::string(10, ' ') + std::string("\x1B!\x00SEE YOU", 10);
  EXPECT_NE(printed_.find(row13), std::string::npos) << printed_;
  EXPECT_NE(printed_.find(std::string("MILK 3.2%\r\n\r\n", 13)), std::string::npos) << printed_;
  EXPECT_NE(printed_.find("91.00"), std::string::npos);
  EXPECT_NE(printed_.find("THANK YOU"), std::string::npos);
  // the journal holds the document's texts by group
  std::string j = JournalBytes();
  EXPECT_NE(j.find("MILK 3.2%|45.50|2|01020401|"), std::string::npos);
  EXPECT_NE(j.find("THANK YOU"), std::string::npos);
  // a second receipt is a new one
  a = Send(Basic().Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(Fd(), fd + 2);
  EXPECT_EQ(Turnover(), 18200);
}

TEST_F(PackedReceipt, OperationsMapToReceiptTypes) {
  CmosSetMoney(cmos::kCashInDrawer, 100000);
  struct Case {
    uint8_t op;
    int type;
    unsigned reg;
  } cases[] = {{0, 1, 0}, {2, 2, 1}, {4, 3, 2}, {5, 4, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.op));
    PackedDoc d = Basic();
    d.op = c.op;
    Answer a = Send(d.Frame());
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    EXPECT_EQ(LastMake().first, c.type);
    EXPECT_EQ(Turnover(c.reg), 9100);
  }
}

TEST_F(PackedReceipt, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* what;
    PackedDoc doc;
    uint8_t error, sub;
  };
  std::vector<Case> cases;
  auto edit = [](std::function<void(PackedDoc&)> f, uint8_t code = 0x73) {
    PackedDoc d = Basic();
    d.code = code;
    f(d);
    return d;
  };
  cases.push_back({"operation 1", edit([](PackedDoc& d) { d.op = 1; }), 2, 0});
  cases.push_back({"operation 3", edit([](PackedDoc& d) { d.op = 3; }), 2, 0});
  cases.push_back({"no 1038", edit([](PackedDoc& d) { d.records[1].text = "SHIFT"; }), 98, 1});
  cases.push_back({"no item", edit([](PackedDoc& d) { d.records[0].text = "<1059>NAME ONLY"; d.records[0].text = "NOTAG"; }), 98, 143});
  cases.push_back({"item without its last bar", edit([](PackedDoc& d) { d.records[0].text = "<1059>A|1.00|1|01020401"; }), 97, 7});
  cases.push_back({"bad price", edit([](PackedDoc& d) { d.records[0].text = "<1059>A|1.0.0|1|01020401|"; }), 2, 1});
  cases.push_back({"bad quantity", edit([](PackedDoc& d) { d.records[0].text = "<1059>A|1.00|x|01020401|"; }), 2, 2});
  cases.push_back({"rate above 5", edit([](PackedDoc& d) { d.records.push_back({14, 1, 0, 3, 0, "<1199>06"}); }), 12, 13});
  cases.push_back({"tag not of a receipt", edit([](PackedDoc& d) { d.records.push_back({14, 1, 0, 3, 0, "<1234>X"}); }), 97, 13});
  cases.push_back({"agent tag twice", edit([](PackedDoc& d) {
                     d.records.push_back({14, 1, 0, 3, 0, "<1044>A"});
                     d.records.push_back({15, 1, 0, 3, 0, "<1044>B"});
                   }), 97, 14});
  cases.push_back({"agent data without an agent type", edit([](PackedDoc& d) { d.records.push_back({14, 1, 0, 3, 0, "<1044>A"}); }), 98, 144});
  cases.push_back({"taxation not registered", edit([](PackedDoc& d) { d.records[3].text = "<1055>02"; }), 97, 10});
  cases.push_back({"a 2D code with none stored", edit([](PackedDoc& d) { d.records.push_back({14, 1, 0, 3, 1, "k4BH00f00h03w03TQR"}); }), 96, 10});
  // linear barcodes the printer could not draw: checked before the drive hears of the receipt
  for (const char* bar : {"k02H02f00h50w03T4600000000001",  // EAN-13, wrong check digit
                          "k03H02f00h50w03T46000001",       // EAN-8, wrong check digit
                          "k04H00f00h50w02TAB*C",           // Code 39, '*' outside its set
                          "k45H00f00h50w02TAB_C",           // Code 39 with a count, '_'
                          "k02H02f00h50w03T460000000000X",  // EAN-13, not a digit
                          "k06H00f00h50w02T1234",           // Codabar without start and stop
                          "k49H00f00h40w02T411B1B1B42",     // Code 128 holding ESC bytes
                          "k49H00f00h40w02T01FG"})          // Code 128, not hex
    cases.push_back({bar, edit([bar](PackedDoc& d) { d.records.push_back({14, 1, 0, 3, 1, bar}); }), 97, 13});
  cases.push_back({"numbered item incomplete", edit([](PackedDoc& d) {
                     d.records[0].text = "<105901>A|1.00|1|01020401|";
                     d.records.push_back({14, 1, 0, 3, 0, "<104301>1.00"});
                   }), 97, 170});
  cases.push_back({"mixed item numbers", edit([](PackedDoc& d) {
                     d.records[0].text = "<105901>A|1.00|1|01020401|";
                     d.records.push_back({14, 1, 0, 3, 0, "<104302>1.00"});
                   }), 97, 13});
  // product codes: checked before the drive hears of the receipt
  cases.push_back({"a product code not in hex", edit([](PackedDoc& d) { d.records.push_back({9, 1, 0, 3, 0, "<1162>00GG"}); }), 0x61, 0x62});
  cases.push_back({"a product code of no known kind", edit([](PackedDoc& d) { d.records.push_back({9, 1, 0, 3, 0, "<1162>1234"}); }), 0x02, 0xB2});
  cases.push_back({"a product code longer than 64", edit([](PackedDoc& d) { d.records.push_back({9, 1, 0, 3, 0, "<1162>444D" + std::string(61, '0')}); }), 104, 7});
  cases.push_back({"a product code with no item after it", edit([](PackedDoc& d) { d.records.push_back({14, 1, 0, 3, 0, "<1162>0005AB"}); }), 97, 13});
  cases.push_back({"two product codes for one item", edit([](PackedDoc& d) {
                     d.records.push_back({9, 1, 0, 3, 0, "<1162>0005AB"});
                     d.records.push_back({9, 2, 0, 3, 0, "<1162>0005AC"});
                   }), 97, 8});
  {
    PackedDoc d = Basic();
    d.code = 0x75;
    d.layout.resize(10, Place{6, 1, 0});
    d.payments = {{{20, 1, 0}, 0, "50.00"}};
    d.records[1].text = "<1038>7";
    d.records.push_back({16, 1, 0, 3, 1, "<1060>WWW.NALOG.RU"});
    cases.push_back({"0x75 paying 50.00 of 91.00", d, 16, 6});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = Fd();
    Answer a = Send(c.doc.Frame());
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
    EXPECT_EQ(Fd(), fd);
    EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
    EXPECT_EQ(Turnover(), 0);
    EXPECT_EQ(CmosMoney(cmos::kDocTotal), 0);
    EXPECT_EQ(State(), 0);
  }
  // the same receipt made right goes through
  Answer a = Send(Basic().Frame());
  EXPECT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(Turnover(), 9100);
}

TEST_F(PackedReceipt, AnOpenDocumentAndAClosedShiftRefuse) {
  SetStateWord(1);
  CommitWorkCopy(true);
  Answer a = Send(Basic().Frame());
  EXPECT_EQ(a.error(), 13);
  EXPECT_EQ(a.sub(), 1);
  SetStateWord(0);
  CmosSetW(cmos::kShiftStartDate, 0);
  CommitWorkCopy(true);
  a = Send(Basic().Frame());
  EXPECT_EQ(a.error(), 37);
  EXPECT_EQ(Turnover(), 0);
}

TEST_F(PackedReceipt, ADriveThatRefusesTheMakeLeavesNothingBooked) {
  long fd = Fd();
  Ctl("fault error cmd=0x16 code=0x16");
  Answer a = Send(Basic().Frame());
  EXPECT_NE(a.error(), 0);
  EXPECT_EQ(Fd(), fd);
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
  EXPECT_EQ(Turnover(), 0);
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
  EXPECT_EQ(State(), 0);
  a = Send(Basic().Frame());
  EXPECT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(Fd(), fd + 1);
  EXPECT_EQ(Turnover(), 9100);
}

// Once the drive holds the receipt, a print that fails is answered as a
// fault, but the receipt stays booked and counted: a retry by the client
// would be a second receipt, not the first one again.
TEST_F(PackedReceipt, APrintFailureAfterTheMakeKeepsTheReceipt) {
  long fd = Fd();
  uint16_t last = CmosW(cmos::kLastDocNumber);
  uint16_t block = CmosW(ej::kWriteBlock);
  CmosSetW(ej::kWriteBlock, 0);  // the journal cannot take the document's lines
  CommitWorkCopy(true);
  Answer a = Send(Basic().Frame());
  EXPECT_NE(a.error(), 0);
  EXPECT_EQ(Fd(), fd + 1);
  EXPECT_EQ(Turnover(), 9100);
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(last + 1));
  EXPECT_EQ(State(), 0);
  CmosSetW(ej::kWriteBlock, block);
  CommitWorkCopy(true);
  a = Send(Basic().Frame());
  EXPECT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(Fd(), fd + 2);
  EXPECT_EQ(Turnover(), 18200);
}

TEST_F(PackedReceipt, CopiesPrintTheLayoutAgainWithoutCountingAgain) {
  PackedDoc d = Basic();
  d.copies = 2;
  uint16_t last = CmosW(cmos::kLastDocNumber);
  Answer a = Send(d.Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  size_t n = 0;
  for (size_t at = printed_.find("THANK YOU"); at != std::string::npos; at = printed_.find("THANK YOU", at + 1)) ++n;
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(last + 1));
  EXPECT_EQ(Turnover(), 9100);
  std::string j = JournalBytes();
  size_t in_journal = 0;
  for (size_t at = j.find("THANK YOU"); at != std::string::npos; at = j.find("THANK YOU", at + 1)) ++in_journal;
  EXPECT_EQ(in_journal, 1u);
}

// A power cut while the drive makes the receipt: at the next start the
// drive's last document tells whether it made it; booked and counted once
// when it did, rolled back (and cancelled) when it did not; the next receipt
// works.
TEST_F(PackedReceipt, APowerCutAtTheMakeIsSettledAtTheNextStart) {
  FnSetTimeouts(1000, 1500, 300);
  ASSERT_TRUE(SaveCmosRegion(0));
  struct Case {
    const char* fault;
    bool made;
  } cases[] = {{"fault powercut cmd=0x16 when=before", false}, {"fault powercut cmd=0x16 when=after", true}};
  int64_t booked = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.fault);
    long fd = Fd();
    uint16_t last = CmosW(cmos::kLastDocNumber);
    ASSERT_EQ(Ctl(c.fault).substr(0, 2), "ok");
    Answer a = Send(Basic().Frame());
    EXPECT_NE(a.error(), 0);  // the drive went away
    // the drive back with its state; the register starts from its file
    SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim_.wait(5000);
    sim_.stop();
    sim_ = kkt::test::Process::start(kkt::test::bin_path("fnsim"),
                                     {"--link", root_.path("/dev/ttyS3"), "--log", root_.path("/tmp/fnsim.log"), "--time", Now()},
                                     root_.path("/tmp/fnsim.out"));
    ASSERT_TRUE(kkt::test::wait_until([&] { return Ctl("ping") == "ok"; }, 10000));
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
    memset(FMState, 0, sizeof FMState);
    ASSERT_TRUE(CmosStartup());
    DocState = (uint8_t)(1u << (CMOS[cmos::kStateWord] & 7));
    ResetCommandState();
    SetCmdError(0, 0);
    ASSERT_TRUE(FnQueryStatus());
    ASSERT_TRUE(RestoreDocFromFn());
    Output();
    EXPECT_EQ(Fd(), fd + (c.made ? 1 : 0));
    if (c.made) booked += 9100;
    EXPECT_EQ(Turnover(), booked);
    // the document keeps its number either way (one cut short is printed as cancelled)
    EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(last + 1));
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
    EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
  }
  FnDefaultTimeouts();
  Answer a = Send(Basic().Frame());
  EXPECT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_EQ(Turnover(), booked + 9100);
}

// A product code goes to the drive inside its item: one without a number
// belongs to the item that follows it, one with a number to the item of that
// number; the next item carries none.  On paper the code prints nothing, as
// in every print of the drive's documents.
TEST_F(PackedReceipt, ProductCodesReachTheDriveInsideTheirItems) {
  struct Case {
    const char* what;
    std::vector<Free> add;
    std::string item, code;  // the first item's text; its code as the drive keeps it
  } cases[] = {
      {"before its item", {{9, 1, 0, 3, 0, "<1162>0005AB"}}, "<1059>MILK 3.2%|45.50|2|01020401|", "444DAB"},
      {"by number",
       {{14, 1, 0, 3, 0, "<104301>91.00"}, {14, 10, 0, 3, 0, "<120001>0"}, {14, 20, 0, 3, 0, "<119901>01"},
        {15, 1, 0, 3, 0, "<102301>2"}, {15, 10, 0, 3, 0, "<107901>45.50"}, {15, 20, 0, 3, 0, "<116201>444d0102"}},
       "<105901>MILK 3.2%|45.50|2|01020401|", "444D0102"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackedDoc d = Basic();
    d.records[0].text = c.item;
    d.records.insert(d.records.end(), c.add.begin(), c.add.end());
    d.records.push_back({16, 1, 0, 3, 1, "<1030>BREAD|10.00|1|01020401|"});
    Answer a = Send(d.Frame());
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    EXPECT_EQ(LastMake().second, 10100);
    std::string tlv = DriveDocTlv(Fd());
    ASSERT_FALSE(tlv.empty());
    EXPECT_EQ(ItemCodes(tlv), (std::vector<std::string>{c.code, ""})) << tlv;
    const std::string& text = c.add.back().text;
    EXPECT_NE(printed_.find("BREAD"), std::string::npos);
    EXPECT_EQ(printed_.find(text.substr(text.find('>') + 1)), std::string::npos) << printed_;
  }
}

// With the registration's limit on product codes a receipt takes 10 of them.
TEST_F(PackedReceipt, TheRegistrationLimitsAReceiptToTenProductCodes) {
  uint8_t modes = FlashHeader[kRegModes];
  FlashHeader[kRegModes] = (uint8_t)(modes | 0x02);
  for (unsigned n : {10u, 11u}) {
    SCOPED_TRACE(n);
    long fd = Fd();
    PackedDoc d = Basic();
    for (unsigned k = 0; k < n; ++k) {
      d.records.push_back({20 + 2 * k, 1, 0, 3, 0, "<1162>0005A" + std::to_string(k % 10)});
      d.records.push_back({21 + 2 * k, 1, 0, 3, 1, "<1059>CODED|1.00|1|01020401|"});
    }
    Answer a = Send(d.Frame());
    if (n == 10) {
      ASSERT_EQ(a.error(), 0) << int(a.sub());
      EXPECT_EQ(Fd(), fd + 1);
      auto codes = ItemCodes(DriveDocTlv(Fd()));
      ASSERT_EQ(codes.size(), 11u);
      EXPECT_EQ(codes[0], "");
      EXPECT_EQ(codes[10], "444DA9");
    } else {
      EXPECT_EQ(a.error(), 0x68);
      EXPECT_EQ(a.sub(), 98);
      EXPECT_EQ(Fd(), fd);
      EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
    }
  }
  FlashHeader[kRegModes] = modes;
}

// Linear barcodes the printer can encode pass and print after the footer.
TEST_F(PackedReceipt, EncodableLinearBarcodesPrint) {
  struct Case {
    const char* text;
    std::string command;  // GS k and the symbology
  } cases[] = {
      {"k02H02f00h50w03T4600000000008", "\x1Dk\x02" "4600000000008"},  // EAN-13 with its check digit
      {"k02H02f00h50w03T460000000000", "\x1Dk\x02" "460000000000"},    // EAN-13 without it
      {"k03H02f00h50w03T46000002", "\x1Dk\x03" "46000002"},            // EAN-8
      {"k04H00f00h50w02TAB-1 $/+%.", "\x1Dk\x04" "AB-1 $/+%."},        // Code 39
      {"k06H00f00h50w02TA12-3B", "\x1Dk\x06" "A12-3B"},                // Codabar
      {"k49H00f00h40w02T01FF", std::string("\x1Dk\x49\x02\x01\xFF", 6)},  // Code 128, any bytes
  };
  long fd = Fd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PackedDoc d = Basic();
    d.records.push_back({14, 1, 0, 3, 1, c.text});
    printed_.clear();
    Answer a = Send(d.Frame());
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    EXPECT_NE(printed_.find(c.command), std::string::npos);
    EXPECT_NE(printed_.find("THANK YOU"), std::string::npos);
  }
  EXPECT_EQ(Fd(), fd + (long)(sizeof cases / sizeof cases[0]));
}

// A document marked as not printed: registered, booked and journalled, with
// not a byte on the paper (no layout, barcode, QR or cut) and no paper needed;
// the next document prints again.
TEST_F(PackedReceipt, ADocumentMarkedNotPrintedIsBookedWithoutPaper) {
  PackedDoc d = Basic();
  d.records.push_back({14, 1, 0, 3, 1, "k02H02f00h50w03T4600000000008"});
  Answer a = Send(d.Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  ASSERT_NE(printed_.find("THANK YOU"), std::string::npos);
  ASSERT_NE(printed_.find("\x1Dk\x02"), std::string::npos);
  long fd = Fd();
  uint16_t last = CmosW(cmos::kLastDocNumber);
  CMOS[cmos::kDocNoPrint] = 1;
  CommitWorkCopy(true);
  uint8_t status = PrinterStatus[1];
  PrinterStatus[1] = (uint8_t)(status | 0x04);  // out of paper
  a = Send(d.Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  // the receipt laid out as always, and marked as kept only: the server
  // prints none of it
  std::string print = printed_;
  for (size_t at; (at = print.find("\x1B\x1B\x1B")) != std::string::npos;) print.erase(at, 3);
  const std::string mark = coretest::kKeepOnlyShown;
  ASSERT_GE(print.size(), mark.size());
  EXPECT_EQ(print.substr(print.size() - mark.size()), mark) << printed_;
  EXPECT_NE(print.find("THANK YOU"), std::string::npos);
  EXPECT_EQ(Fd(), fd + 1);
  EXPECT_EQ(LastMake().second, 9100);
  EXPECT_EQ(Turnover(), 18200);
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(last + 1));
  EXPECT_EQ(a.fields.back(), Hex2((last + 1) & 0xFF) + Hex2((last + 1) >> 8));
  std::string j = JournalBytes();
  size_t in_journal = 0;
  for (size_t at = j.find("THANK YOU"); at != std::string::npos; at = j.find("THANK YOU", at + 1)) ++in_journal;
  EXPECT_EQ(in_journal, 2u);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(CMOS[cmos::kDocNoPrint], 0);
  // the mark belonged to that document only
  PrinterStatus[1] = status;
  a = Send(d.Frame());
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  EXPECT_NE(printed_.find("THANK YOU"), std::string::npos);
  EXPECT_EQ(printed_.find(mark), std::string::npos);
  EXPECT_EQ(Turnover(), 27300);
}

// A receipt opened as not printed and then cancelled, or refused after its
// open took the mark, leaves nothing marked: the packed receipt after it is
// printed.
TEST_F(PackedReceipt, APackedReceiptAfterAnAbandonedNoPrintReceiptPrints) {
  const std::string mark = coretest::kKeepOnlyShown;
  for (bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "refused");
    if (cancelled) {
      ASSERT_EQ(Open("80").error(), 0);
      ASSERT_EQ(Send(Frame(0x17, {})).error(), 0);
    } else {
      Ctl("fault error cmd=0x15 code=0x02");
      ASSERT_NE(Open("80").error(), 0);
    }
    ASSERT_EQ(State(), 0);
    Answer a = Send(Basic().Frame());
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    EXPECT_NE(printed_.find("THANK YOU"), std::string::npos);
    EXPECT_EQ(printed_.find(mark), std::string::npos);
  }
}

TEST(PackedLayout, ItemLines) {
  struct Case {
    const char* item;
    std::string line;
  } cases[] = {
      // a name of 10 and a total of 5 characters: 23 spaces between, 38 in all
      {"ABCDEFGHIJ|12.34|1||\x1C", "ABCDEFGHIJ" + std::string(23, ' ') + "12.34"},
      // quantity 2: the total is computed
      {"MILK|45.50|2||\x1C", "MILK" + std::string(29, ' ') + "91.00"},
      // a name of 36: the total goes to the end of the next line
      {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEF|1.00|1||\x1C",
       "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEF" + std::string(3, ' ') + std::string(35, ' ') + "1.00"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.item);
    Price = 0;
    Quantity = 10000;
    TaxIndex = 0;
    ASSERT_TRUE(FormatItemLine(c.item, 0));
    EXPECT_EQ(std::string(ItemStr), c.line);
  }
}

}  // namespace
