// The receipt commands as frames (a scripted fiscal port): the firmware
// build rules, contacts, calculation attributes, discounts, refused values,
// a refused position, a total that differs, and the start-up recovery.
#include <gtest/gtest.h>

#include <string>

#include "KxInterface.h"
#include "fr_testkit.h"
#include "kkt_test.h"
#include "positions.h"
#include "sales.h"

namespace {

// The fields of a command frame (between the code's FS and ETX).
std::string Body(const std::string& f) {
  // Keeps the leading FS and drops the ETX with what follows, so two frames can be compared by
  // their fields alone. Without both marks the frame comes back whole.
  size_t a = f.find('\x1c'), b = f.rfind('\x03');
  return a == std::string::npos || b == std::string::npos ? f : f.substr(a, b - a);
}
std::string Body(KxCommand& c) { return Body(std::string(c.GetBuffer(), c.GetLength())); }

// Notes each command before the scripted reply is given, so a refused or unanswered one is counted
// too.
class RecordingPort : public frtest::ScriptedPort {
 public:
  int IO(KxCommand& cmd, unsigned timeout_ms) override {
    frames.emplace_back(cmd.GetCmdCode() & 0xFF, Body(std::string(cmd.GetBuffer(), cmd.GetLength())));
    return ScriptedPort::IO(cmd, timeout_ms);
  }
  std::vector<std::string> Of(int code) {
    std::vector<std::string> v;
    for (auto& f : frames)
      if (f.first == code) v.push_back(f.second);
    return v;
  }
  std::vector<std::pair<int, std::string>> frames;
};

// Scripts a fiscal service that accepts the commands of a sale of 3 x 10.00; a test changes only
// the reply it is about.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first string of a reply is field 5 of the answer, which is why the change, read from
    // field 6, needs an empty string before it.
    auto ok = [](std::vector<std::string> d) {
      frtest::ScriptedPort::Reply r;
      r.dyn = 1;
      r.data = std::move(d);
      return r;
    };
    // The counter is read as hex and raised by one, which gives receipt number 8.
    port.replies[0x35] = ok({"0007"});
    port.replies[0x10] = ok({"0012"});
    port.replies[0x29] = ok({"", "", "", "", "", "", "", "09000000"});  // field 12: last FD 9 (low byte first)
    port.replies[0x11] = ok({"30.00"});
    port.replies[0x15] = ok({""});
    port.replies[0x1B] = ok({"2.73"});
    port.replies[0x1C] = ok({});
    port.replies[0x6A] = ok({});
    port.replies[0x12] = ok({"30.00"});
    port.replies[0x13] = ok({"", "0.00"});
    port.replies[0x17] = ok({});
    *Seller_Settings() = SalesSettings();
    Seller_BindPayPort(&pay);
    // Build 400 lies outside the special ranges: the cashier's name is not cut and the tax is
    // asked of the service.
    Seller_SetFirmwareBuildOverride(400);
    // Makes the data directory exist, so that tmp.cheque can be written there.
    root.write_file("/home/user0/cortalyfn/data/.keep", "");
  }
  // The port pointer and the build override are globals of sales.cpp and would outlive the
  // fixture; pay is destroyed with it.
  void TearDown() override {
    Seller_BindPayPort(nullptr);
    Seller_SetFirmwareBuildOverride(0);
  }
  // One position of 3 x 10.00 under tax number 2, in line with the scripted 30.00 of commands 0x11
  // and 0x12.
  ReceiptRecord& Receipt(const char* cashier = "IVANOV") {
    ReceiptRecord* r = Seller_NewReceipt("", "", 0, cashier, "");
    ReceiptPosition p;
    Seller_FreePosition(p, "TEA", "", "3", 1, "10.00");
    p.taxNumber = 2;
    p.taxGiven = 1;
    Seller_InsertPosition(*r, p, 0, nullptr);
    return *r;
  }
  // Succeeds at the first call, so the retry loop of the reversal ends at once; n counts the
  // calls.
  struct Pay : SalesPayPort {
    int Reverse(const ReceiptRecord&) override { return ++n, 0; }
    int n = 0;
  } pay;
  kkt::test::DeviceRoot root;
  RecordingPort port;
  // Declared after port, which it points to, and so destroyed before it.
  frtest::Bound bound{&port};
};

// Takes both sides of each limit: up to build 220 the name is cut to 12 characters, and from 300
// to 336 the tax is computed locally, so no 0x1B is sent.
TEST_F(Commands, FirmwareBuildRules) {
  const char* longName = "KONSTANTINOPOLSKY AB";  // 20 characters
  struct {
    unsigned build;
    bool cut;
    int taxAsked;
  } cases[] = {{220, true, 1}, {221, false, 1}, {299, false, 1}, {300, false, 0}, {336, false, 0}, {337, false, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.build);
    port.frames.clear();
    Seller_SetFirmwareBuildOverride(c.build);
    Seller_Settings()->usereporttax = 1;
    ReceiptRecord& r = Receipt(longName);
    ASSERT_EQ(Seller_ReceiptOpen(nullptr, r), 0);
    auto open = port.Of(0x10);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].find(longName) == std::string::npos, c.cut);
    EXPECT_NE(open[0].find("KONSTANTINOP"), std::string::npos);
    ASSERT_EQ(Seller_SendPositions(nullptr, r), 0);
    EXPECT_EQ((int)port.Of(0x1B).size(), c.taxAsked);
    EXPECT_STREQ(r.pos[0].taxAmount, c.taxAsked ? "2.73" : "2.73") << "10/110 of 30.00 either way";
    // the record's numbers: counter + 1, the open's document, the drive's FD + 1
    EXPECT_EQ(r.receiptNumber, 8);
    // The open's answer "0012" is read as hex as well.
    EXPECT_EQ(r.docNumber, 0x12);
    EXPECT_EQ(r.fnDoc, 10u);
  }
}

// With sendboth1008 at 0 an accepted phone tag suppresses the e-mail, so one 0x6A goes out instead
// of two.
TEST_F(Commands, ContactsAttributesAndDiscountsAsSent) {
  struct {
    int both;
    size_t tags;
  } contacts[] = {{0, 1}, {1, 2}};
  for (auto& c : contacts) {
    port.frames.clear();
    Seller_Settings()->sendboth1008 = c.both;
    ReceiptRecord& r = Receipt();
    RECEIPT_SET(r.phone, "+79001234567");
    RECEIPT_SET(r.email, "a@b.ru");
    Seller_SendBuyerContacts(nullptr, r);
    EXPECT_EQ(port.Of(0x6A).size(), c.tags);
  }
  // Method 255 (not given) goes as goodcalcmethod (4), object 0 as goodcalcobject.
  port.frames.clear();
  ReceiptRecord& r = Receipt();
  r.pos[0].calcObject = 0;
  ASSERT_EQ(Seller_SendPositions(nullptr, r), 0);
  // The expected frame comes from the same command builder, with the resolved method 4 and object
  // 1 written out.
  KxCommand want;
  want.CmdReceiptItem("TEA", "", "10.00", "3", "", 2, 4, 1, 0, 1, "", "");
  ASSERT_EQ(port.Of(0x11).size(), 1u);
  EXPECT_EQ(port.Of(0x11)[0], Body(want));
  // A percent sends the percent and "0"; a per-unit amount "0" and the amount.
  struct {
    // The last case gives both discounts: the per-unit amount wins and the percent goes as "0".
    const char *percent, *perUnit, *sentPercent, *sentAmount;
  } disc[] = {{"10.00", "", "10.00", "0"}, {"", "0.33", "0", "0.33"}, {"10.00", "0.50", "0", "0.50"}};
  for (auto& d : disc) {
    port.frames.clear();
    ReceiptRecord& q = Receipt();
    q.pos[0].discountKind = 1;
    RECEIPT_SET(q.pos[0].discountPercent, d.percent);
    RECEIPT_SET(q.pos[0].discountPerUnit, d.perUnit);
    ASSERT_EQ(Seller_SendPositions(nullptr, q), 0);
    KxCommand w;
    w.CmdReceiptComission(1, d.sentPercent, d.sentAmount, "");
    ASSERT_EQ(port.Of(0x15).size(), 1u);
    EXPECT_EQ(port.Of(0x15)[0], Body(w));
  }
}

// A tag character or an INN of 3 digits stops the open before 0x10 is sent, with one box. INNs of
// 10 and 12 digits pass, and control bytes are dropped rather than refused, so the last buyer is
// sent as "OOO ROMASHKA".
TEST_F(Commands, RefusedBuyerValuesAndControlBytes) {
  struct {
    const char *buyer, *inn;
    int rc;
  } cases[] = {{"OOO <1008>X", "", -1}, {"A|B", "", -1}, {"OOO ROMASHKA", "123", -1},
               {"OOO ROMASHKA", "7700000000", 0}, {"OOO\x01 \x1cROMASHKA", "770000000000", 0}};
  for (auto& c : cases) {
    port.frames.clear();
    ReceiptRecord& r = Receipt();
    RECEIPT_SET(r.buyer, c.buyer);
    RECEIPT_SET(r.buyerInn, c.inn);
    frtest::RecordingNotifier ui;
    EXPECT_EQ(Seller_ReceiptOpen(&ui, r), c.rc) << c.buyer;
    EXPECT_EQ(port.Of(0x10).size(), c.rc == 0 ? 1u : 0u);
    if (c.rc == 0) {
      EXPECT_NE(port.Of(0x10)[0].find("<1227>OOO ROMASHKA"), std::string::npos);
      EXPECT_NE(port.Of(0x10)[0].find("<1228>"), std::string::npos);
    } else {
      EXPECT_EQ(ui.boxes.size(), 1u);
    }
  }
}

// The comment is joined to the tag text with '|', so one holding '|', '<' or '>' could start or
// end a tag; it is refused before the item is sent, even for a lone '>'.
TEST_F(Commands, PositionCommentsStayInsideTheTagText) {
  struct {
    const char* comment;
    int rc;
    const char* sent;
  } cases[] = {{"GIFT\x01 WRAP", 0, "GIFT WRAP"}, {"A|<1008>x@y.ru", -1, nullptr}, {"A>B", -1, nullptr}};
  for (auto& c : cases) {
    port.frames.clear();
    ReceiptRecord& r = Receipt();
    RECEIPT_SET(r.pos[0].comment, c.comment);
    RECEIPT_SET(r.pos[0].tagText, "<1191>X");
    frtest::RecordingNotifier ui;
    EXPECT_EQ(Seller_SendPositions(&ui, r), c.rc) << c.comment;
    if (c.rc == 0) {
      ASSERT_EQ(port.Of(0x11).size(), 1u);
      EXPECT_NE(port.Of(0x11)[0].find(std::string("<1191>X|") + c.sent), std::string::npos);
    } else {
      EXPECT_EQ(port.Of(0x11).size(), 0u);
    }
  }
}

TEST_F(Commands, ARefusedPositionOrADifferingTotalFailsTheReceipt) {
  ReceiptRecord& r = Receipt();
  ReceiptPosition p;
  Seller_FreePosition(p, "SUGAR", "", "1", 1, "5.00");
  p.taxGiven = 1;
  Seller_InsertPosition(r, p, 0, nullptr);
  // Refuses every item, so a single 0x11 among two positions shows that the loop ended at the
  // first.
  port.replies[0x11].main = 0x0C;
  port.frames.clear();
  EXPECT_EQ(Seller_SendPositions(nullptr, r), -1);
  EXPECT_EQ(port.Of(0x11).size(), 1u) << "stopped at the refused position";
  port.replies[0x11].main = 0;
  // The service's total differs from the receipt's (35.00): no tender, no close.
  r.payKind = 1;
  RECEIPT_SET(r.tendered, "50.00");
  port.frames.clear();
  EXPECT_EQ(Seller_CloseReceipt(nullptr, r, 0), SELLER_FAILED);
  EXPECT_EQ(port.Of(0x13).size(), 0u);
  EXPECT_EQ(port.Of(0x14).size(), 0u);
  // Seller_FailReceipt clears the payment fields, so the next attempt does not start with this
  // amount.
  EXPECT_STREQ(r.tendered, "");
}

TEST_F(Commands, RecoveryAtStartDecidesOnlyOnAReadStatus) {
  const std::string fileName = Seller_ReceiptFilePath();
  const char* file = fileName.c_str();
  struct {
    unsigned kind;
    uint32_t fnDoc;
    bool statusFails;
    int rc;
    int reversals;
    bool fileStays;
  } cases[] = {
      {2, 10, false, 0, 1, false},  // drive's last 9 < 10: never booked, reversed
      {4, 10, false, 0, 1, false},  // online the same
      {2, 9, false, 0, 0, false},   // booked: never reversed
      {1, 10, false, 0, 0, false},  // cash: only deleted
      {2, 10, true, -1, 0, true},   // no status: nothing decided
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.fnDoc << " " << c.statusFails);
    pay.n = 0;
    ReceiptRecord& r = Receipt();
    r.payKind = (uint8_t)c.kind;
    r.fnDoc = c.fnDoc;
    RECEIPT_SET(r.tendered, "30.00");
    // Leaves the file as an interrupted run would; the recovery loads the record back from it.
    ASSERT_EQ(Seller_SaveReceiptFile(r, file), 0);
    // With no answer each of the recovery's status tries fails, and it returns before it reverses
    // or removes anything.
    port.replies[0x29].transport = c.statusFails ? KX_ERR_NO_ANSWER : 0;
    EXPECT_EQ(Seller_RecoverPendingCard(nullptr), c.rc);
    EXPECT_EQ(pay.n, c.reversals);
    EXPECT_EQ(root.exists("/home/user0/cortalyfn/data/tmp.cheque"), c.fileStays);
  }
  // The file of the last case is still there and pay.n is 0, so this run makes the one reversal.
  port.replies[0x29].transport = 0;
  EXPECT_EQ(Seller_RecoverPendingCard(nullptr), 0);
  EXPECT_EQ(pay.n, 1) << "the kept one, once the status reads";
}

// Bit n of the mode stands for system n + 1: 0x20 gives 6 without asking, and 0x40 falls outside
// the six-bit mask. Mode 0x05 allows 1 and 3, so the port is asked.
TEST_F(Commands, TaxSystemFromTaxmode) {
  struct Chooser : SalesPayPort {
    int Reverse(const ReceiptRecord&) override { return 0; }
    unsigned ChooseTaxSystem(unsigned mode) override { return ++asked, mode == 0x05 ? pick : 0; }
    unsigned pick = 3, asked = 0;
  } chooser;
  Seller_BindPayPort(&chooser);
  struct {
    unsigned mode, want, asked;
  } cases[] = {{0, 0, 0}, {0x01, 1, 0}, {0x20, 6, 0}, {0x40, 0, 0}, {0x05, 3, 1}};
  for (auto& c : cases) {
    chooser.asked = 0;
    EXPECT_EQ(Seller_ChooseTaxSystem(c.mode), c.want) << c.mode;
    EXPECT_EQ(chooser.asked, c.asked);
  }
  // System 2 would need bit 0x02, which 0x05 does not have.
  chooser.pick = 2;  // not allowed by the mode: nothing chosen
  EXPECT_EQ(Seller_ChooseTaxSystem(0x05), 0u);
  // The chooser is a local object, so it has to be unbound before the test returns.
  Seller_BindPayPort(nullptr);
  EXPECT_EQ(Seller_ChooseTaxSystem(0x05), 0u) << "no port: refused loudly";
}

TEST(Positions, MergeMandatoryAndQuantities) {
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  ReceiptPosition p;
  // An empty name and an empty quantity get defaults instead of being refused.
  ASSERT_EQ(Seller_FreePosition(p, "", "", "", 1, "10.00"), 0);
  EXPECT_STREQ(p.name, "\xd2\xee\xe2\xe0\xf0");  // Товар
  EXPECT_STREQ(p.quantity, "1");
  EXPECT_EQ(Seller_FreePosition(p, "X", "", "1", 41, "1.00"), -1);
  ASSERT_EQ(Seller_FreePosition(p, "MILK", "", "9999998", 1, "1.00"), 0);
  p.taxGiven = 1;
  const char* missing = nullptr;
  EXPECT_EQ(Seller_InsertPosition(*r, p, POS_NEED_CODE, &missing), POS_E_MANDATORY);
  EXPECT_STREQ(missing, "\xca\xce\xc4 \xd2\xce\xc2\xc0\xd0\xc0");
  EXPECT_EQ(Seller_InsertPosition(*r, p, 0, nullptr), 0);
  RECEIPT_SET(p.quantity, "1");
  EXPECT_EQ(Seller_InsertPosition(*r, p, 0, nullptr), 0);
  // The same goods are merged into one position: 9999998 + 1 still fits seven characters, while
  // one more would make 10000000.
  EXPECT_STREQ(r->pos[0].quantity, "9999999");
  EXPECT_EQ(Seller_InsertPosition(*r, p, 0, nullptr), POS_E_QUANTITY) << "8 characters";
  // A refused merge leaves the stored quantity as it was.
  EXPECT_STREQ(r->pos[0].quantity, "9999999");
  ReceiptPosition big;
  // The product is about 10^19, above the signed 64-bit limit of about 9.2 x 10^18 even before
  // hundredths are counted.
  ASSERT_EQ(Seller_FreePosition(big, "GOLD", "", "9999999", 1, "999999999999"), 0);
  big.taxGiven = 1;
  EXPECT_EQ(Seller_InsertPosition(*r, big, 0, nullptr), POS_E_QUANTITY) << "beyond 64 bits";
  r->kind = RECEIPT_KIND_RETURN;  // no mandatory fields in a return
  RECEIPT_SET(p.name, "OTHER");
  EXPECT_EQ(Seller_InsertPosition(*r, p, POS_NEED_CODE, nullptr), 1);
  while (r->count < 64) r->pos[r->count++] = p;
  // A new name, so the position cannot be merged into a stored one and really needs a free place
  // among the 64.
  RECEIPT_SET(p.name, "LAST");
  EXPECT_EQ(Seller_InsertPosition(*r, p, 0, nullptr), POS_E_FULL);
  // An empty or zero item quantity counts as 1. The product, not the factors, must fit the allowed
  // decimals: 1.5 x 2 = 3 passes with none, 2 x 1.25 = 2.5 does not. 99999 x 999 = 99899001 has
  // eight characters, one more than the buffer holds.
  struct {
    const char *item, *set;
    unsigned frac;
    int rc;
    const char* out;
  } sets[] = {{"1.000", "2.000", 3, 0, "2.000"}, {"", "3", 0, 0, "3"}, {"0", "2", 0, 0, "2"},
              {"2", "1.25", 0, -1, ""}, {"1.0005", "1", 3, -1, ""}, {"99999", "999", 0, -1, ""}, {"1.5", "2", 0, 0, "3"}};
  for (auto& s : sets) {
    char out[8] = "";
    EXPECT_EQ(Seller_SetItemQuantity(s.item, s.set, s.frac, out), s.rc) << s.item << " x " << s.set;
    if (s.rc == 0) {
      EXPECT_STREQ(out, s.out);
    }
  }
}

}  // namespace
