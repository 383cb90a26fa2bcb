// Prints of the fiscal data: a receipt made in the drive simulator, read back
// TLV by TLV (0x45/0x46) and printed, compared line by line; the fiscal
// footer through the raster engine with its QR code decoded by zbar; the
// inline tags of a trailing text.
#include <string.h>

#include <string>
#include <vector>

#include "answer.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "fn_print.h"
#include "fn_qr.h"
#include "fn_sim.h"
#include "fn_tlv.h"
#include "print_reader.h"
#include "prn_decode.h"
#include "prn_engine.h"
#include "server_state.h"
#include "splitter.h"

using namespace layouttest;
using namespace core;
using namespace fn;

namespace {

// A text line as PrintLabelValue lays it out: label, blanks, value in 40
// columns (CP866 from UTF-8).
std::string L(const std::string& label, const std::string& value) {
  // Lengths are taken after the conversion, when each character is one byte, so a Cyrillic label
  // counts in columns. "ЧЕК" and "1" leave 40 - 3 - 1 = 36 blanks. Label and value must fit 40
  // together, as the subtraction is unsigned.
  std::string l = Cp866(label), v = Cp866(value);
  return l + std::string(40 - l.size() - v.size(), ' ') + v;
}

// The fixture starts no drive by itself: tests that need one call MakeReceipt, while the others
// print from literal TLV bytes or from values set in memory.
class FnPrint : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // An ASSERT that fails in the base SetUp leaves only that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // These are globals of the core that outlive a test; without clearing them, an item or cashier
    // left by one test would show up in the next one's lines.
    memset(&BCD_Item, 0, sizeof BCD_Item);
    iCashier[0] = iINN[0] = t1009[0] = t1187[0] = 0;
    CurSTLVId = 0;
    Teg_Format = 0;
    FnResetRequest();
  }
  void TearDown() override {
    // The port is closed while the simulator still holds the other end, and -1 then marks it
    // closed. Tests that started no drive skip the closing.
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim_.stop();
    LayoutTest::TearDown();
  }
  void StartSim() {
    std::string link = root_.path("/dev/ttyS3");
    // A link left at this path is removed before the simulator makes its own; the result is
    // ignored because usually there is none.
    unlink(link.c_str());
    sim_ = kkt::test::Process::start(kkt::test::bin_path("fnsim"),
                                     {"--link", link, "--time", "2026-12-21T10:00"}, root_.path("/tmp/fnsim.out"));
    // The port is opened only once the simulator answers on its control line, since the start of
    // the process alone does not mean that the link exists.
    ASSERT_TRUE(kkt::test::wait_until([&] { return Ctl("ping") == "ok"; }, 10000));
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
  }
  std::string Ctl(const std::string& line) { return kkt::test::control_line(root_.path("/dev/ttyS3.ctl"), line); }
  // Takes the place of a received frame: only the command code is set, which the code under test
  // reads from this cell.
  void Command(uint8_t c) { CMOS[cmos::kCmdCode] = c; }

  // Registration (FFD 1.05), shift opening and one sale of 123.45.
  void MakeReceipt() {
    StartSim();
    Command(0x04);
    ASSERT_TRUE(FnBeginRegReport(2));
    ASSERT_TRUE(TlvPutText(1048, "OOO ROMASHKA"));
    ASSERT_TRUE(TlvPutText(1009, "MOSCOW"));
    ASSERT_TRUE(TlvPutText(1187, "SHOP 1"));
    ASSERT_TRUE(FnSendDocumentData());
    // The time is given in minutes of the day: 10 * 60 + 1 = 601 is 10:01, one minute after the
    // simulator's starting time.
    ASSERT_TRUE(FnPutPackedDateTime(PackDate(21, 12, 2026), 10 * 60 + 1));
    ASSERT_TRUE(FnPutBytes("771234567890", 12));
    // The field has a fixed width of 20 bytes: 16 digits filled up with four blanks.
    ASSERT_TRUE(FnPutBytes("0000000001012345    ", 20));
    ASSERT_TRUE(FnPutByte(1));
    ASSERT_TRUE(FnPutByte(0));
    ASSERT_TRUE(FnMakeRegReport(2));
    // The registration above went straight to the drive, so the core's own copy of it is filled in
    // by hand with the same user, address and place.
    FlashHeader[kRegFfd] = 2;
    strcpy((char*)FlashHeader + kRegUser, "OOO ROMASHKA");
    strcpy((char*)FlashHeader + kRegAddress, "MOSCOW");
    strcpy((char*)FlashHeader + kRegPlace, "SHOP 1");
    strcpy(iCashier, "IVANOV");
    Command(0x02);
    ASSERT_TRUE(FnBeginOpenShift());
    ASSERT_TRUE(TlvPutDocCommon(false));
    ASSERT_TRUE(FnSendDocumentData());
    ASSERT_TRUE(FnOpenShift());
    CMOS[cmos::kPayments] = 'N';
    CmosSetW(1902, 1105);  // tax 0: no VAT
    Command(0x10);
    ASSERT_TRUE(FnBeginReceipt(false));
    ASSERT_TRUE(TlvPutByte(1055, 1));
    ASSERT_TRUE(TlvPutDocCommon(true));
    ASSERT_TRUE(FnSendDocumentData());
    strcpy(BCD_Item.name, "MILK");
    // Money is in hundredths, and the quantity has four decimals: 12345 prints as 123.45 and 10000
    // as 1, so the cost equals the price.
    BCD_Item.price = 12345;
    BCD_Item.quantity = 10000;
    BCD_Item.cost = 12345;
    ASSERT_TRUE(TlvPutItem());
    ASSERT_TRUE(FnSendItemData());
    ASSERT_TRUE(TlvPutPaymentSum(0, 12345));
    ASSERT_TRUE(FnSendDocumentData());
    Command(0x14);
    ASSERT_TRUE(FnMakeReceipt(1, 12345));
    // Registration is document 1, the shift opening 2 and this receipt 3; the tests read the
    // receipt back under that number.
    ASSERT_EQ(CmosDW(kCmosFnFd), 3u);
  }
  void SplitAll() {
    unsigned char buf[4096];
    // Drains the pending output until -1 reports that nothing is left; the bound of 1000 keeps a
    // splitter that never reports it from hanging the test.
    for (int i = 0; i < 1000 && SplitHostAnswer(buf, sizeof buf) != -1; ++i) {
    }
  }

  kkt::test::Process sim_;
};

TEST_F(FnPrint, ReceiptReadBackFromTheDrive) {
  MakeReceipt();
  // the shift closing's printout of a drive document: the head tags are the
  // core's own there
  Command(0x31);
  bool ok = false;
  std::string out = Printed([&] { return PrintFnDocument(true, 3); }, &ok);
  ASSERT_TRUE(ok) << int(CMOS[cmos::kCmdError]) << "/" << int(CMOS[cmos::kCmdSubError]);
  std::vector<std::string> want = {
      L("КАССОВЫЙ ЧЕК:", ""),
      L("", "OOO ROMASHKA"),  // 1048 from the registration record
      L("", "MOSCOW"),
      L("МЕСТО РАСЧЕТОВ:", "SHOP 1"),
      L("ЧЕК", "1"),  // 1042 under the receipt's own name
      L("СМЕНА:", "1"),
      L("ПРИХ.", ""),
      L("ИТОГ:", "123.45"),
      L("СНО:", "ОСН"),
      L("КАССИР:", "IVANOV"),
      L("", ""),  // the item list
      L("", "MILK"),
      L("", "123.45"),
      L("", "1"),
      L("", "123.45"),
      L("", "БЕЗ НДС"),
      L("", "0.00"),
      L("НАЛИЧНЫМИ:", "123.45"),
  };
  // The whole list is compared, so a missing, extra or misplaced line fails as well as a wrong
  // text.
  EXPECT_EQ(Lines(out), want);
}

TEST_F(FnPrint, RegistrationParametersAndTheAnswerForm) {
  MakeReceipt();
  FiscalNum = 1;
  Command(0x10);
  bool ok = false;
  std::string out = Printed([&] { return PrintRegParam(1048, 1) && PrintRegParam(1187, 1); }, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{L("", "OOO ROMASHKA"), L("МЕСТО РАСЧЕТОВ:", "SHOP 1")}));
  // the host's reading of a document: each TLV as an answer field
  ResetAnswer();
  Command(0x8B);
  uint16_t type = 0, length = 0;
  ASSERT_TRUE(FnQueryDocumentTlv(3, &type, &length));
  CurSTLVId = type;
  // The end of the document is not a failed read: the call still succeeds and FMError is 8. The
  // guard bounds the loop should that code never come.
  for (int guard = 0; guard < 100; ++guard) {
    ASSERT_TRUE(FnReadDocumentTlv());
    if (FMError == 8) break;
    uint16_t size = 0;
    const uint8_t* t = FnAnswerTlv(&size);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> copy(t, t + size);
    // The third argument selects the answer form: the fields go to AnswerBuffer, where the other
    // tests pass false and get printed lines.
    ASSERT_TRUE(PrintTlvList(copy.data(), copy.size(), true, false));
  }
  std::string answer((const char*)AnswerBuffer, AnswerLen);
  // The closing 0x1C is part of each pattern, so a longer value cannot match. The order of the
  // fields is not checked.
  for (const char* field : {"<1038>1\x1C", "<1021>IVANOV\x1C", "<1020>123.45\x1C", "<1030>MILK\x1C", "<1209>2\x1C"})
    EXPECT_NE(answer.find(field), std::string::npos) << field;
}

TEST_F(FnPrint, UnknownTagsPrintAsTheirNumbers) {
  Command(0x10);
  CurSTLVId = 3;
  // Tag and length are little-endian: CF 07 is 0x07CF = 1999 and 02 00 is 2. The value is printed
  // as hex in its stored order, AB01.
  const uint8_t tlv[] = {0xCF, 0x07, 0x02, 0x00, 0xAB, 0x01};  // 1999, two bytes
  bool ok = false;
  std::string out = Printed([&] { return PrintTlvList(tlv, sizeof tlv, false, false); }, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{L("1999:", "AB01")}));
  EXPECT_EQ(CMOS[cmos::kCmdError], 0);
}

TEST_F(FnPrint, FlagLabels) {
  Command(0x10);
  CurSTLVId = 3;
  // One flag of 1055 shares the line with its label; with two (0x03) the label stands alone and
  // the names follow, joined by a comma. Tag 1206 gives each flag its own line: 0x05 is bits 0 and
  // 2. No flags, no line.
  struct Case {
    uint16_t tag;
    uint8_t value;
    std::vector<std::string> want;
  } cases[] = {
      {1055, 0x01, {L("СНО:", "ОСН")}},
      {1055, 0x03, {L("СНО:", ""), L("", "ОСН,УСН ДОХОД")}},
      {1206, 0x05, {L("", "ОШИБКА ФЛК"), L("", "ТРЕБ. ОБНОВ. ФФД ККТ")}},
      {1055, 0x00, {}},
  };
  for (auto& c : cases) {
    const uint8_t tlv[] = {(uint8_t)c.tag, (uint8_t)(c.tag >> 8), 1, 0, c.value};
    bool ok = false;
    std::string out = Printed([&] { return PrintTlvList(tlv, sizeof tlv, false, false); }, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Lines(out), c.want) << c.tag << " " << int(c.value);
  }
}

// Prints through the raster engine without a simulator: all that the footer shows is set by hand
// in the header, CMOS and drive state.
class FnFooter : public FnPrint {
 protected:
  void SetUp() override {
    FnPrint::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(PrnInit(), PRN_OK);
    ASSERT_EQ(PrnReset(), PRN_OK);
    ReqCode = 0;
    FMState[4] = 0x03;  // fiscal mode
    Registered(true);
    // Eleven bytes take the ten digits together with their terminator.
    memcpy(FlashHeader, "0000000042", 11);
    FlashHeader[kRegFfd] = 2;
    strcpy((char*)FlashHeader + kRegUser, "OOO ROMASHKA");
    strcpy((char*)FlashHeader + kRegAddress, "MOSCOW");
    strcpy((char*)FlashHeader + kRegPlace, "SHOP 1");
    memcpy(CMOS + cmos::kFnNumber, "9999078900001234", 16);
    CmosSetDW(kCmosFnFd, 57);
    CmosSetDW(kCmosFnFp, 1234567890);
    CmosSetW(kCmosDocDate, PackDate(5, 3, 2021));
    CmosSetW(kCmosDocTime, 14 * 60 + 7);
    CmosSetMoney(kCmosReceiptTotal, 123450);
    CMOS[kCmosOperationType] = 0;
    CMOS[kCmosTaxSystem] = 0x01;
    Command(0x14);
  }
  void TearDown() override {
    PrnShutdown();
    FnPrint::TearDown();
  }
  std::vector<kkt::test::PrintJob> Print(const std::function<bool()>& fn, bool* ok) {
    // Jobs already present are counted first and dropped at the end, so the caller gets only what
    // fn printed. The list is read after SplitAll, once the output has been passed on.
    size_t before = JobsWithRows(root_).size();
    PrintModeOn();
    *ok = fn();
    PrintModeOff();
    SplitAll();
    auto jobs = JobsWithRows(root_);
    jobs.erase(jobs.begin(), jobs.begin() + (long)before);
    return jobs;
  }
};

TEST_F(FnFooter, QrCodeDecodesToTheReceiptText) {
  char line[41];
  FormatFdFp(line, sizeof line);
  bool ok = false;
  auto jobs = Print([&] { return PrintFiscalFooter(line, true) && EndDocPrint(); }, &ok);
  ASSERT_TRUE(ok) << int(CMOS[cmos::kCmdError]) << "/" << int(CMOS[cmos::kCmdSubError]);
  ASSERT_EQ(jobs.size(), 1u);
  prntest::Rows rows = RowsOf(jobs[0]);
  auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, "QR-Code");
  // Traced from SetUp: 5 March 2021 and 14 * 60 + 7 minutes give 20210305T1407, the total 123450
  // gives 1234.50, and operation type 0 comes out as n=1.
  EXPECT_EQ(found[0].data, "t=20210305T1407&s=1234.50&fn=9999078900001234&i=57&fp=1234567890&n=1");
  // the lines beside and under the code (the page with the code moves the
  // lines under it off the 14-row grid: every start row is read)
  std::string text;
  // A line starting at row 30, for example, is met at offset 2, as 2 + 2 * 14 = 30. Other offsets
  // cut through it and add noise, hence the searches below instead of an exact comparison.
  for (int off = 0; off < 14; ++off)
    for (int y = off; y + 12 <= (int)rows.size(); y += 14) text += Trimmed(prntest::ReadText(rows, y, 42)) + "\n";
  EXPECT_NE(text.find(Trimmed(Cp866("ФД000057 ФП1234567890"))), std::string::npos) << text;
  EXPECT_NE(text.find(Trimmed(Cp866("ФН9999078900001234"))), std::string::npos) << text;
  EXPECT_NE(text.find(Trimmed(Cp866("OOO ROMASHKA"))), std::string::npos);
  EXPECT_NE(text.find(Trimmed(Cp866("МЕСТО РАСЧЕТОВ:SHOP 1"))), std::string::npos);
}

TEST_F(FnFooter, ShortFormAndOutsideFiscalMode) {
  char line[41];
  FormatFdFp(line, sizeof line);
  Command(0x31);
  bool ok = false;
  std::string out = Printed([&] { return PrintFiscalFooter(line, false); }, &ok);
  ASSERT_TRUE(ok);
  std::string fdfp = Cp866("ФД000057 ФП1234567890"), fn = Cp866("ФН9999078900001234");
  // Both parts share one line in the short form: 21 and 18 characters leave a single blank between
  // them.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{fdfp + std::string(40 - fdfp.size() - fn.size(), ' ') + fn}));
  EXPECT_EQ(out.find("<QR>"), std::string::npos);
  // a drive outside fiscal mode: the placeholder line, no QR, whatever the form
  FMState[4] = 0x01;
  Command(0x14);
  // The full form is asked for here, so the missing QR code comes from the drive's state alone.
  out = Printed([&] { return PrintFiscalFooter(line, true); }, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(out.find("<QR>"), std::string::npos);
  EXPECT_EQ(Lines(out).size(), 3u);  // serial, date and time, the placeholder
}

TEST_F(FnPrint, InlineTagsOfATrailingText) {
  Command(0x11);
  // Each tag's value runs to its bar. 1191 is printed and also kept in the item, 1177 is consumed
  // without a line, and the pointer stops at the first text that has no tag.
  const char* text = "<1191>EXTRA|<1177>skip|rest\x1C";
  bool ok = false;
  std::string out = Printed([&] { return PrintInlineTags(&text); }, &ok);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(text, "rest\x1C");
  EXPECT_EQ(Lines(out), (std::vector<std::string>{L("", "EXTRA")}));
  EXPECT_STREQ(BCD_Item.t1191, "EXTRA");
}

}  // namespace
