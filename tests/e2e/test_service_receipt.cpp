// Receipts through the real service with the drive simulator: a client
// (libKX410) opens a receipt, adds items with quantities, prices,
// departments, taxes and a discount, pays by card and in cash with change,
// and closes it.  The drive's side is checked from the simulator (document
// number, the make, the TLVs in its log), the receipt's QR code is decoded
// by zbar from the printer's picture and equals the answer's QR text, the
// registers are read from the image the server wrote, the journal holds the
// receipt.  Returns, cancel, linear barcodes and 2D codes likewise.
#include <gtest/gtest.h>

#include <set>

#include "service_drive.h"

using namespace core;
using namespace e2etest;

namespace {

class ServiceReceipt : public ServiceDrive {
 protected:
  void SetUp() override {
    ServiceDrive::SetUp();
    if (HasFatalFailure()) return;
    OpenShift();
  }
  void Receipt(unsigned char kind, const char* price, std::vector<std::pair<int, std::string>> barcodes = {}) {
    KxCommand c;
    ASSERT_GT(c.CmdReceiptOpen(kind, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptItem("TEA", "", price, "1", "", 2, 4, 1, 0, 1, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    for (auto& b : barcodes) {
      ASSERT_GT(c.CmdReceiptBarcode((unsigned char)b.first, 2, 0, 60, 3, b.second.c_str()), 0);
      ASSERT_EQ(Do(c), 0) << b.second << " " << std::hex << c.GetSubError();
    }
    ASSERT_GT(c.CmdReceiptTotal(""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptTender(0, price, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptClose(), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  // The stored 2D code (0x1E) and its print (0x1F), built from the client
  // library's field encoders.
  static int Set2DCode(KxCommand& c, unsigned char options, unsigned char columns, const char* ratio,
                       const std::string& data) {
    if (c.MakeHeader(0x1E) <= 0 || c.MakeHexB(options) <= 0 || c.MakeHexB(columns) <= 0 ||
        c.MakeValue(ratio) <= 0 || c.MakeString(data.c_str()) <= 0)
      return -1;
    return c.MakeTail();
  }
  static int Print2DCode(KxCommand& c, unsigned char width, unsigned char height) {
    if (c.MakeHeader(0x1F) <= 0 || c.MakeHexB(width) <= 0 || c.MakeHexB(height) <= 0 || c.MakeHexB(0) <= 0)
      return -1;
    return c.MakeTail();
  }
  static std::string Hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char ch : bytes) snprintf(b, sizeof b, "%02X", ch), out += b;
    return out;
  }
  unsigned State() { return Word(Image(), cmos::kStateWord) & 15; }
  // The last make's type and total, from the simulator.
  std::pair<int, int64_t> LastMake() {
    std::string r = Ctl("last 0x16"), hex;
    for (size_t i = 3; i < r.size(); ++i)
      if (isxdigit((unsigned char)r[i])) hex += r[i];
    if (hex.size() < 22) return {-1, -1};
    auto byte = [&](int i) { return (int)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16); };
    int64_t total = 0;
    for (int i = 4; i >= 0; --i) total = total * 256 + byte(6 + i);
    return {byte(5), total};
  }
};

TEST_F(ServiceReceipt, WholeReceiptThroughTheClient) {
  long fd = SimValue("fd");
  size_t jobs = Jobs().size();
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  // 2 x 19.99 in department 2 at rate 5, 0.5 x 100.00 in department 1 at rate 4
  ASSERT_GT(c.CmdReceiptItem("MILK", "", "19.99", "2", "", 5, 4, 1, 0, 2, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(Field(c, 5), "39.98");
  ASSERT_GT(c.CmdReceiptItem("BREAD", "", "100.00", "0.5", "", 4, 4, 1, 0, 1, "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  EXPECT_EQ(Field(c, 6), "89.98");
  // 10 % off the bread
  ASSERT_GT(c.CmdReceiptComission(1, "10", "0", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(Field(c, 6), "-5.00");
  EXPECT_EQ(Field(c, 7), "84.98");
  ASSERT_GT(c.CmdReceiptTotal(""), 0);
  ASSERT_EQ(Do(c), 0);
  // 30.00 by card, 60.00 in cash: 5.02 change
  ASSERT_GT(c.CmdReceiptTender(1, "30.00", "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(Field(c, 5), "54.98");
  ASSERT_GT(c.CmdReceiptTender(0, "60.00", "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  EXPECT_EQ(Field(c, 5), "0.00");
  EXPECT_EQ(Field(c, 6), "5.02");
  ASSERT_GT(c.CmdReceiptClose(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  std::string fd_hex = Field(c, 5), qr = Field(c, 6);
  // the answer carries the QR text as it is printed: between its tags
  ASSERT_EQ(qr.substr(0, 4), "<QR>");
  ASSERT_EQ(qr.substr(qr.size() - 5), "</QR>");
  qr = qr.substr(4, qr.size() - 9);

  // The drive: one document, the make of an income of 84.98, the TLVs sent.
  EXPECT_EQ(SimValue("fd"), fd + 1);
  EXPECT_EQ(SimValue("open"), 0);
  char want_fd[16];
  snprintf(want_fd, sizeof want_fd, "%02lX%02lX%02lX%02lX", (fd + 1) & 0xFF, ((fd + 1) >> 8) & 0xFF,
           ((fd + 1) >> 16) & 0xFF, ((fd + 1) >> 24) & 0xFF);
  EXPECT_EQ(fd_hex, want_fd);
  EXPECT_EQ(LastMake(), std::make_pair(1, (int64_t)8498));
  std::string log = root.read_file("/tmp/fnsim.log");
  for (const char* t : {"1030=\"MILK\"", "1030=\"BREAD\"", "1055=01", "1031=7A15", "1081=B80B"})
    EXPECT_NE(log.find(t), std::string::npos) << t;
  // the fiscal sign the drive gave the receipt is the one in the QR text
  std::string made = " fd=" + std::to_string(fd + 1) + " fp=";
  size_t at = log.find(made, log.find("MakeReceipt: ok"));
  ASSERT_NE(at, std::string::npos) << log;
  std::string fp = log.substr(at + made.size(), log.find_first_not_of("0123456789", at + made.size()) - at - made.size());
  EXPECT_NE(qr.find("&fp=" + fp + "&"), std::string::npos) << qr << " fp " << fp;
  EXPECT_NE(qr.find("&s=84.98&"), std::string::npos) << qr;
  EXPECT_NE(qr.find("&i=" + std::to_string(fd + 1) + "&"), std::string::npos) << qr;

  // The paper: the items, and the QR code that says what the answer said.
  prntest::Rows rows = RowsAfter(jobs);
  ASSERT_FALSE(rows.empty());
  auto lines = layouttest::ReadLines(rows);
  std::string all;
  for (auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find(layouttest::Trimmed("MILK")), std::string::npos) << all;
  EXPECT_NE(all.find(layouttest::Trimmed("BREAD")), std::string::npos);
  auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, "QR-Code");
  EXPECT_EQ(found[0].data, qr);

  // The registers of the shift, in the image the server wrote.
  std::string img = Image();
  ASSERT_EQ(img.size(), cmos::kSize);
  EXPECT_EQ(Money(img, TurnoverReg(0)), 8498);
  EXPECT_EQ(Money(img, PaymentReg(0, 0)), 5498);
  EXPECT_EQ(Money(img, PaymentReg(1, 0)), 3000);
  EXPECT_EQ(Money(img, cmos::kCashInDrawer), 5498);
  EXPECT_EQ(Money(img, DiscountReg(0)), 500);
  EXPECT_EQ(Word(img, ReceiptCountReg(0)), 1u);
  // The journal holds the receipt's lines.
  std::string journal = root.read_file("/home/user0/kx/skl.txt");
  EXPECT_NE(journal.find("MILK"), std::string::npos);
  EXPECT_NE(journal.find("BREAD"), std::string::npos);
}

TEST_F(ServiceReceipt, ReturnsCancelAndBarcodes) {
  KxCommand c;
  ASSERT_GT(c.CmdToCash("1000.00", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  struct Case {
    unsigned char kind;
    unsigned op;
    int drive_type;
  } cases[] = {{0x02, 1, 2}, {0x04, 2, 3}, {0x05, 3, 4}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.op);
    size_t jobs = Jobs().size();
    Receipt(k.kind, "12.34", {{2, "460123456789"}, {0, "03600029145"}});
    if (HasFatalFailure()) return;
    EXPECT_EQ(LastMake(), std::make_pair(k.drive_type, (int64_t)1234));
    std::string img = Image();
    EXPECT_EQ(Money(img, TurnoverReg(k.op)), 1234);
    EXPECT_EQ(Word(img, ReceiptCountReg(k.op)), 1u);
    prntest::Rows rows = RowsAfter(jobs);
    std::set<std::string> got;
    for (auto& d : prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()))) got.insert(d.type + " " + d.data);
    EXPECT_TRUE(got.count("EAN-13 4601234567893")) << ::testing::PrintToString(got);
    EXPECT_TRUE(got.count("UPC-A 036000291452")) << ::testing::PrintToString(got);
  }
  // cash: +1000.00, -12.34 (return of income), -12.34 (expense), +12.34 (return of expense)
  EXPECT_EQ(Money(Image(), cmos::kCashInDrawer), 100000 - 1234);

  // A cancelled receipt: the drive drops its document, nothing is booked.
  long fd = SimValue("fd");
  ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  ASSERT_GT(c.CmdReceiptItem("TEA", "", "7.00", "1", "", 2, 4, 1, 0, 1, "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  EXPECT_NE(SimValue("open"), 0);
  ASSERT_GT(c.CmdReceiptCancel(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(SimValue("open"), 0);
  EXPECT_EQ(SimValue("fd"), fd);
  EXPECT_EQ(Money(Image(), TurnoverReg(0)), 0);
  // and the next receipt works
  Receipt(0, "7.00");
  EXPECT_EQ(SimValue("fd"), fd + 1);
  EXPECT_EQ(Money(Image(), TurnoverReg(0)), 700);
}

// Linear and 2D codes inside a receipt: each code after its item, Code 128
// by 0x1A (its data in hex pairs), PDF417, Data Matrix and QR Code stored by
// 0x1E and printed by 0x1F.  Codes the core must refuse (among them data and
// texts holding the ESC bytes that frame the print data) are refused with
// their error, and leave the receipt, its pending item, the registers and the
// drive as they were; the receipt then closes as the drive's document, and
// the paper holds the accepted codes, decoded by zbar and zxing-cpp, beside
// the receipt's own QR code.
TEST_F(ServiceReceipt, CodesInsideAReceipt) {
  long fd = SimValue("fd");
  size_t jobs = Jobs().size();
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  struct Code {
    const char* item;
    int symbology;       // 0x1A symbology, or -1: a 2D code by 0x1E and 0x1F
    std::string data;    // as sent
    unsigned char a, b;  // 0x1A module width and height; 0x1F module width and height
    const char* decoded; // "zbar type" or "zxing type", and the text
    std::string text;
  } codes[] = {
      {"COFFEE", 73, Hex("KKT-410 0042"), 2, 60, "zbar CODE-128", "KKT-410 0042"},
      {"SUGAR", -1, "RECEIPT 0001 PDF417 TEXT 0123456789", 2, 3, "zxing PDF417", "RECEIPT 0001 PDF417 TEXT 0123456789"},
      {"SALT", -1, "DM:DM-0001-RECEIPT", 4, 4, "zxing DataMatrix", "DM-0001-RECEIPT"},
      {"RICE", -1, "QR:https://kkt.example/r?n=1", 3, 3, "zbar QR-Code", "https://kkt.example/r?n=1"},
  };
  std::multiset<std::string> want_zbar, want_zxing;
  for (auto& k : codes) {
    SCOPED_TRACE(k.item);
    ASSERT_GT(c.CmdReceiptItem(k.item, "", "10.00", "1", "", 2, 4, 1, 0, 1, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    if (k.symbology >= 0) {
      ASSERT_GT(c.CmdReceiptBarcode((unsigned char)k.symbology, 2, 0, k.b, k.a, k.data.c_str()), 0);
      ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    } else {
      ASSERT_GT(Set2DCode(c, 0, 0, "0", k.data), 0);
      ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
      ASSERT_GT(Print2DCode(c, k.a, k.b), 0);
      ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    }
    std::string d = k.decoded;
    (d.compare(0, 5, "zbar ") == 0 ? want_zbar : want_zxing).insert(d.substr(d.find(' ') + 1) + " " + k.text);
  }
  ASSERT_EQ(State(), 2u);

  // Refusals, with an item pending: the field error or the 2D-code error,
  // and nothing moves.
  ASSERT_GT(c.CmdReceiptItem("TEA", "", "1.50", "2", "", 2, 4, 1, 0, 1, "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  struct Refusal {
    const char* what;
    int (*build)(KxCommand&);
    int error, sub;
  } refusals[] = {
      {"a symbology the printer lacks",
       [](KxCommand& k) { return k.CmdReceiptBarcode(8, 2, 0, 60, 2, "12345678"); }, 2, 1},
      {"EAN-13 of 14 digits", [](KxCommand& k) { return k.CmdReceiptBarcode(2, 2, 0, 60, 2, "46012345678901"); }, 2, 6},
      {"Code 128 of three hex digits", [](KxCommand& k) { return k.CmdReceiptBarcode(73, 2, 0, 60, 2, "4B4"); }, 2, 6},
      {"Code 128 not in hex", [](KxCommand& k) { return k.CmdReceiptBarcode(73, 2, 0, 60, 2, "4B4G"); }, 2, 6},
      // the print data is framed by ESC ESC ESC: neither may bring one in
      {"Code 128 holding ESC bytes", [](KxCommand& k) { return k.CmdReceiptBarcode(73, 2, 0, 60, 2, "4B1B1B1B4B"); }, 2, 6},
      {"an item name holding ESC bytes",
       [](KxCommand& k) { return k.CmdReceiptItem("TEA\x1B\x1B\x1B" "GREEN", "", "1.00", "1", "", 2, 4, 1, 0, 1, "", ""); }, 2, 0},
      {"a barcode text past its 80 characters",
       [](KxCommand& k) { return k.CmdReceiptBarcode(4, 2, 0, 60, 2, std::string(81, '7').c_str()); }, 2, 5},
      {"PDF417 past its store", [](KxCommand& k) { return Set2DCode(k, 0, 0, "0", std::string(1010, 'P')); }, 2, 3},
      {"PDF417 with option 2 and no columns", [](KxCommand& k) { return Set2DCode(k, 2, 0, "0", "PDF"); }, 96, 2},
      {"an empty 2D code", [](KxCommand& k) { return Set2DCode(k, 0, 0, "0", ""); }, 96, 2},
      {"the print of a refused store", [](KxCommand& k) { return Print2DCode(k, 2, 3); }, 96, 2},
  };
  for (auto& r : refusals) {
    SCOPED_TRACE(r.what);
    std::string before = Image();
    ASSERT_EQ(before.size(), cmos::kSize);
    long open = SimValue("open");
    Ctl("history clear");
    ASSERT_GT(r.build(c), 0);
    EXPECT_EQ(Do(c), r.error);
    EXPECT_EQ(c.GetSubError(), r.sub);
    std::string after = Image();
    EXPECT_EQ(State(), 2u);
    EXPECT_TRUE(after.compare(cmos::kLive, cmos::kLiveSum - cmos::kLive, before, cmos::kLive,
                              cmos::kLiveSum - cmos::kLive) == 0);
    std::string asked = Ctl("history");
    EXPECT_LE(asked.size(), 3u) << "the drive was asked: " << asked;
    EXPECT_EQ(SimValue("open"), open);
  }

  // The receipt closes: 4 x 10.00 + 2 x 1.50, the drive's document.
  ASSERT_GT(c.CmdReceiptTotal(""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptTender(0, "43.00", "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptClose(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  std::string qr = Field(c, 6);
  ASSERT_GT(qr.size(), 9u);
  qr = qr.substr(4, qr.size() - 9);
  EXPECT_EQ(SimValue("fd"), fd + 1);
  EXPECT_EQ(SimValue("open"), 0);
  EXPECT_EQ(LastMake(), std::make_pair(1, (int64_t)4300));
  EXPECT_EQ(Money(Image(), TurnoverReg(0)), 4300);
  std::string log = root.read_file("/tmp/fnsim.log");
  for (const char* item : {"COFFEE", "SUGAR", "SALT", "RICE", "TEA"}) {
    std::string tag = std::string("1030=\"") + item + "\"";
    size_t at = log.find(tag);
    EXPECT_NE(at, std::string::npos) << item;
    EXPECT_EQ(log.find(tag, at + 1), std::string::npos) << item << " sent twice";
  }

  // The paper: the accepted codes and the receipt's QR code, nothing else.
  want_zbar.insert("QR-Code " + qr);
  prntest::Rows rows = RowsAfter(jobs);
  ASSERT_FALSE(rows.empty());
  // one receipt on paper: its head, every item, the total, in order
  std::string all = TextOf(rows);
  size_t at = 0;
  for (const char* line : {"IVANOV", "COFFEE", "SUGAR", "SALT", "RICE", "TEA", "43.00"}) {
    size_t next = all.find(layouttest::Trimmed(line), at);
    EXPECT_NE(next, std::string::npos) << line << " missing or out of order:\n" << all;
    if (next != std::string::npos) at = next;
  }
  prntest::Gray g = prntest::ToGray(rows, 0, (int)rows.size());
  std::multiset<std::string> got_zbar, got_zxing;
  // (the symbologies sent, accepted or refused: a false find of another kind
  // in a QR code's modules says nothing of the receipt)
  const std::set<std::string> sent = {"CODE-128", "QR-Code", "EAN-13", "CODE-39"};
  for (auto& d : prntest::Zbar(g))
    if (sent.count(d.type)) got_zbar.insert(d.type + " " + d.data);
  for (auto& d : prntest::ZxingByBlocks(rows, ZXing::BarcodeFormat::PDF417 | ZXing::BarcodeFormat::DataMatrix))
    got_zxing.insert(d.type + " " + d.data);
  EXPECT_EQ(got_zbar, want_zbar);
  EXPECT_EQ(got_zxing, want_zxing);

  // And the next receipt works.
  Receipt(0, "7.00");
  EXPECT_EQ(SimValue("fd"), fd + 2);
}

}  // namespace
