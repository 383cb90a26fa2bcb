// The drive's archive read back by the in-process core from the drive
// simulator: documents by number in every mode, their TLVs in pieces, the
// settlement report, registration parameters, the registration totals and
// the registration report.
#include <algorithm>
#include <string>
#include <vector>

#include "fn_dict.h"
#include "fn_print.h"
#include "fninfo_fixture.h"
#include "layout_text.h"

using namespace fitest;

namespace {

class Archive : public FnInfoFixture {
 protected:
  // A sale of 123.45 made in the drive: document 3.  With big_tlv, its
  // first TLV is that many bytes of a tag the dictionary lacks.
  void MakeReceipt(uint16_t big_tlv = 0) {
    CMOS[cmos::kPayments] = 'N';
    CmosSetW(1902, 1105);  // tax 0: no VAT
    CMOS[cmos::kCmdCode] = 0x10;
    ASSERT_TRUE(FnBeginReceipt(false));
    if (big_tlv) {
      std::vector<uint8_t> big(big_tlv);
      for (size_t i = 0; i < big.size(); ++i) big[i] = (uint8_t)i;
      ASSERT_TRUE(TlvPutBytes(1999, big.data(), big_tlv));
      ASSERT_TRUE(FnSendDocumentData()) << std::hex << int(CMOS[cmos::kCmdError]);
    }
    ASSERT_TRUE(TlvPutByte(1055, 1));
    ASSERT_TRUE(TlvPutDocCommon(true));
    ASSERT_TRUE(FnSendDocumentData());
    strcpy(BCD_Item.name, "MILK");
    BCD_Item.price = 12345;
    BCD_Item.quantity = 10000;
    BCD_Item.cost = 12345;
    ASSERT_TRUE(TlvPutItem());
    ASSERT_TRUE(FnSendItemData());
    ASSERT_TRUE(TlvPutPaymentSum(0, 12345));
    ASSERT_TRUE(FnSendDocumentData());
    CMOS[cmos::kCmdCode] = 0x14;
    ASSERT_TRUE(FnMakeReceipt(1, 12345));
    ASSERT_EQ(CmosDW(kCmosFnFd), 3u);
    Ctl("history clear");
  }
  bool Printed(const std::string& text) const { return printed_.find(text) != std::string::npos; }
  // The answer to a settlement report (0x3B) made as document fd + 1: its
  // number, its fiscal sign, the documents waiting to be sent and its time.
  void ExpectSettlementAnswer(const Answer& a, long fd, std::vector<std::string>& d) {
    ASSERT_EQ(a.error(), 0) << a.raw;
    d = Data(a);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ((long)HexLe(d[0]), fd + 1);
    EXPECT_NE(HexLe(d[1]), 0u);
    EXPECT_EQ((long)HexLe(d[2]), StatusValue(Ctl("status"), "unsent") - 1);  // the report itself waits too
    EXPECT_EQ(d[3].size(), 6u);
  }
};

TEST_F(Archive, DocumentSummaryByTypeAndNumber) {
  MakeReceipt();
  // number 0 reads the last document
  Answer a = Cmd(0x8B, {"00000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 7u) << a.raw;
  EXPECT_EQ(d[0], "03");  // a receipt
  EXPECT_EQ(d[1], "00");  // not confirmed
  EXPECT_EQ(d[2].size(), 10u);
  EXPECT_EQ(HexLe(d[3]), 3u);
  EXPECT_NE(HexLe(d[4]), 0u);  // its fiscal sign
  EXPECT_EQ(d[5], "01");       // income
  EXPECT_EQ(d[6], "123.45");
  EXPECT_TRUE(printed_.empty());
  EXPECT_EQ(Cmd(0x8B, {"03000000", "00"}).raw.substr(1), a.raw.substr(1));

  // the registration: its own number and taxpayer number, taxation, modes
  a = Cmd(0x8B, {"01000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  d = Data(a);
  ASSERT_EQ(d.size(), 9u) << a.raw;
  EXPECT_EQ(d[0], "01");
  EXPECT_EQ(HexLe(d[3]), 1u);
  EXPECT_EQ(d[5], "0000000001012345");
  EXPECT_EQ(d[6], "771234567890");
  EXPECT_EQ(d[7], "01");
  EXPECT_EQ(d[8], "00");
  // the shift opening: the shift number
  a = Cmd(0x8B, {"02000000", "00"});
  ASSERT_EQ(a.error(), 0);
  d = Data(a);
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[0], "02");
  EXPECT_EQ(d[5], "0100");

  // mode 1 prints the summary as a document of its own
  a = Cmd(0x8B, {"03000000", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).size(), 7u);
  EXPECT_TRUE(Printed(MsgText(121)));
  EXPECT_TRUE(Printed(MsgText(137)));
  EXPECT_TRUE(Printed("123.45"));
  // mode 2 prints the whole document with its item; mode 5 with the tag numbers as labels
  a = Cmd(0x8B, {"03000000", "02"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_TRUE(Printed("MILK"));
  EXPECT_FALSE(Printed("1030"));
  a = Cmd(0x8B, {"03000000", "05"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_TRUE(Printed("MILK"));
  EXPECT_TRUE(Printed("1030"));
  EXPECT_TRUE(Printed("1040"));
  EXPECT_EQ(Teg_Format, 0);

  struct Bad {
    const char* number;
    const char* mode;
    uint8_t error, sub;
  } bad[] = {
      {"04000000", "00", 0x78, 1},  // above the last document
      {"01000000", "06", 2, 1},     // no such mode
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.number) + " " + b.mode);
    a = Cmd(0x8B, {b.number, b.mode});
    EXPECT_EQ(a.error(), b.error);
    EXPECT_EQ(a.sub(), b.sub);
  }
}

// Mode 3 opens a document, mode 4 answers its TLVs, each answer ending with
// the TLV that takes it past 512 bytes, until the drive has no more.
TEST_F(Archive, DocumentTlvsInPieces) {
  MakeReceipt();
  Answer a = Cmd(0x8B, {"03000000", "03"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), std::vector<std::string>{"0300"});
  std::vector<std::string> items;
  int answers = 0;
  for (; answers < 50; ++answers) {
    a = Cmd(0x8B, {"03000000", "04"});
    if (a.error() != 0) break;
    auto d = Data(a);
    ASSERT_FALSE(d.empty());
    // everything but the last TLV fitted below the mark
    size_t without_last = a.raw.size() - 5 - d.back().size() - 1;
    EXPECT_LE(without_last, 512u + 1);
    items.insert(items.end(), d.begin(), d.end());
  }
  EXPECT_EQ(a.error(), 0x78);
  EXPECT_EQ(a.sub(), 0);
  ASSERT_GT(answers, 0);
  std::string all;
  for (auto& s : items) all += s + "\n";
  EXPECT_NE(all.find("<1040>3"), std::string::npos) << all;
  EXPECT_NE(all.find("<1030>MILK"), std::string::npos) << all;
  EXPECT_NE(all.find("<1031>123.45"), std::string::npos) << all;
  // a document the drive does not have
  a = Cmd(0x8B, {"09000000", "03"});
  EXPECT_EQ(a.error(), 0x78);
}

// A re-registration (change of parameters) made in the drive after the
// shift is closed: its reason in the drive's summary and in the printed
// summary, and a date-time parameter of the new registration that holds 0.
class ReRegistration : public Archive {
 protected:
  // The re-registration, document number returned in fd.
  // ffd: the FFD version of the new registration (0: the fixture's).
  void ReRegister(uint8_t reason, uint32_t reasons11, uint32_t* fd, uint8_t ffd = 0) {
    if (ffd == 0) ffd = ffd_;
    CMOS[cmos::kCmdCode] = 0x31;
    ASSERT_TRUE(FnBeginCloseShift());
    ASSERT_TRUE(TlvPutCashier());
    ASSERT_TRUE(FnSendDocumentData());
    ASSERT_TRUE(FnCloseShift());
    CMOS[cmos::kCmdCode] = 0x04;
    FnResetRequest();
    ASSERT_TRUE(FnPutByte(2));  // change of the registration's parameters
    ASSERT_TRUE(FnBeginRegReport(ffd));
    ASSERT_TRUE(TlvPutText(1048, "OOO ROMASHKA"));
    ASSERT_TRUE(TlvPutText(1009, "MOSCOW"));
    ASSERT_TRUE(TlvPutCashier());
    ASSERT_TRUE(TlvPutText(1117, "shop@example.ru"));
    ASSERT_TRUE(TlvPutText(1060, "www.nalog.gov.ru"));
    ASSERT_TRUE(TlvPutText(1046, "OFD ONE"));
    ASSERT_TRUE(TlvPutByte(1189, ffd));
    // a date-time the register gives itself, and gives as 0
    ASSERT_TRUE(TlvPutDword(1012, 0));
    ASSERT_TRUE(FnSendDocumentData());
    uint16_t date, minutes;
    Now5(&date, &minutes);
    ASSERT_TRUE(FnPutPackedDateTime(date, minutes));
    ASSERT_TRUE(FnPutBytes("771234567890", 12));
    ASSERT_TRUE(FnPutBytes("0000000002012345    ", 20));
    ASSERT_TRUE(FnPutByte(1));
    ASSERT_TRUE(FnPutByte(0));
    if (ffd == 3) {
      ASSERT_TRUE(FnPutByte(0x05));
      ASSERT_TRUE(FnPutBytes("7704211201  ", 12));
      ASSERT_TRUE(FnPutDword(reasons11));
    } else {
      ASSERT_TRUE(FnPutByte(reason));
    }
    ASSERT_TRUE(FnMakeRegReport(ffd)) << std::hex << int(CMOS[cmos::kCmdError]) << "/" << int(CMOS[cmos::kCmdSubError]);
    ASSERT_TRUE(FnQueryStatus());
    ASSERT_TRUE(FnQueryLifetime());
    FiscalNum = FMLive[4];
    ASSERT_EQ(FiscalNum, 2);
    *fd = CmosDW(kCmosFnFd);
    memcpy(FlashHeader + kRegNumber, "0000000002012345", 17);
    FlashHeader[kRegFfd] = ffd;  // as the registration command keeps it
    Ctl("history clear");
  }
};

TEST_F(ReRegistration, SummaryCarriesTheReasonAndAZeroDateTimeAnswersZeros) {
  uint32_t fd = 0;
  ReRegister(4, 0, &fd);
  if (HasFatalFailure()) return;
  ASSERT_GT(fd, 3u);
  // the last document is the re-registration: type 11 with its own numbers
  Answer a = Cmd(0x8B, {"00000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 10u) << a.raw;
  EXPECT_EQ(d[0], "0B");
  EXPECT_EQ(HexLe(d[3]), fd);
  EXPECT_NE(HexLe(d[4]), 0u);
  EXPECT_EQ(d[5], "0000000002012345");
  EXPECT_EQ(d[6], "771234567890");
  EXPECT_EQ(d[7], "01");
  EXPECT_EQ(d[8], "00");
  EXPECT_EQ(d[9], "04");  // the reason code
  // printed: the re-registration's title, its numbers, the reason as 1101
  a = Cmd(0x8B, {"00000000", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), d);
  EXPECT_TRUE(Printed(MsgText(98)));
  EXPECT_FALSE(Printed(MsgText(96)));
  EXPECT_TRUE(Printed("0000000002012345"));
  CMOS[cmos::kCmdCode] = 0x8B;  // the labels of this command: the full names
  ASSERT_TRUE(LookupTag(1101));
  std::string reason_label = Teg.label;
  size_t at = printed_.find(reason_label);
  ASSERT_NE(at, std::string::npos) << printed_;
  EXPECT_NE(printed_.find("04", at), std::string::npos);
  // the first registration still reads as a registration
  a = Cmd(0x8B, {"01000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(0), "01");
  EXPECT_EQ(Data(a).at(5), "0000000001012345");

  // 1012 of the current registration holds 0: eight zeros, no time
  a = Cmd(0x88, {"F403"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), std::vector<std::string>{"00.00.00"});
  // the registration totals of both
  a = Cmd(0x8F);
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_EQ(Data(a).size(), 8u);
  EXPECT_EQ(Data(a)[2], "0000000002012345    ");
  EXPECT_EQ(HexLe(Data(a)[5]), fd);
  EXPECT_EQ(Data(a)[7], "04");
  a = Cmd(0x8F, {"01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(2), "0000000001012345    ");
  EXPECT_EQ(Data(a).at(7), "00");
}

class ReRegistration11 : public ReRegistration {
 protected:
  ReRegistration11() { ffd_ = 3; }
};

// A re-registration under another FFD version: each registration report's
// summary is read by the version it was made under, not by the current one.
// 1.05 has the reason code after the work mode; 1.1 the extended modes, the
// OFD's INN and, for a re-registration, the reason bits.
void ExpectSummaryOfVersion(const Answer& a, uint8_t type, uint8_t ffd, const std::string& rn) {
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  const size_t fields = ffd == 3 ? (type == 11 ? 12u : 11u) : (type == 11 ? 10u : 9u);
  ASSERT_EQ(d.size(), fields) << a.raw;
  EXPECT_EQ(d[0], coretest::Hex2(type));
  EXPECT_EQ(d[5], rn);
  EXPECT_EQ(d[6], "771234567890");
  if (ffd == 3) {
    EXPECT_EQ(d[9], "05");
    EXPECT_EQ(d[10], "7704211201  ");
  }
}

TEST_F(ReRegistration, AnEarlierReportReadsByItsOwnVersionAfterAMoveTo11) {
  uint32_t fd = 0;
  ReRegister(0, 0x00000012, &fd, 3);
  if (HasFatalFailure()) return;
  ExpectSummaryOfVersion(Cmd(0x8B, {"01000000", "00"}), 1, 2, "0000000001012345");
  // printed as 1.05: without the extended modes of 1.1
  ExpectSummaryOfVersion(Cmd(0x8B, {"01000000", "01"}), 1, 2, "0000000001012345");
  EXPECT_TRUE(Printed(MsgText(96)));
  EXPECT_FALSE(Printed(MsgText(154)));
  Answer a = Cmd(0x8B, {"00000000", "00"});
  ExpectSummaryOfVersion(a, 11, 3, "0000000002012345");
  EXPECT_EQ(HexLe(Data(a).at(11)), 0x12u);
  // a document that is no registration report reads as before
  a = Cmd(0x8B, {"02000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(0), "02");
}

TEST_F(ReRegistration11, AnEarlierReportReadsByItsOwnVersionAfterAMoveTo105) {
  uint32_t fd = 0;
  ReRegister(4, 0, &fd, 2);
  if (HasFatalFailure()) return;
  ExpectSummaryOfVersion(Cmd(0x8B, {"01000000", "01"}), 1, 3, "0000000001012345");
  EXPECT_TRUE(Printed(MsgText(154)));
  Answer a = Cmd(0x8B, {"00000000", "00"});
  ExpectSummaryOfVersion(a, 11, 2, "0000000002012345");
  EXPECT_EQ(Data(a).at(9), "04");  // the reason code
}

// Under FFD 1.1 the reasons are a bit word, in the summary and printed as 1101.
TEST_F(ReRegistration11, SummaryCarriesTheReasonBits) {
  uint32_t fd = 0;
  ReRegister(0, 0x00000012, &fd);
  if (HasFatalFailure()) return;
  Answer a = Cmd(0x8B, {"00000000", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 12u) << a.raw;
  EXPECT_EQ(d[0], "0B");
  EXPECT_EQ(d[5], "0000000002012345");
  EXPECT_EQ(d[9], "05");
  EXPECT_EQ(d[10], "7704211201  ");
  EXPECT_EQ(HexLe(d[11]), 0x12u);
  EXPECT_TRUE(Printed(MsgText(98)));
  CMOS[cmos::kCmdCode] = 0x8B;  // the labels of this command: the full names
  ASSERT_TRUE(LookupTag(1101));
  std::string reason_label = Teg.label;
  size_t at = printed_.find(reason_label);
  ASSERT_NE(at, std::string::npos) << printed_;
  EXPECT_NE(printed_.find("18", at), std::string::npos);  // the bits as a number
  a = Cmd(0x88, {"F403"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), std::vector<std::string>{"00.00.00"});
}

// A receipt whose first TLV of the register's is large: a tag the
// dictionary lacks, answered as its bytes in hex (two characters a byte).
// Document 3.
class LargeTlv : public Archive {
 protected:
  // Mode 3, then mode 4 until it answers an error: the fields of every
  // answer, and the errors of the answers in order.
  std::vector<std::string> ReadAll(std::vector<uint16_t>* errors) {
    std::vector<std::string> fields;
    Answer a = Cmd(0x8B, {"03000000", "03"});
    EXPECT_EQ(a.error(), 0) << a.raw;
    for (int i = 0; i < 50; ++i) {
      a = Cmd(0x8B, {"03000000", "04"});
      errors->push_back((uint16_t)(a.error() << 8 | a.sub()));
      if (a.error() == 0x78) break;
      auto d = Data(a);
      fields.insert(fields.end(), d.begin(), d.end());
    }
    return fields;
  }
};

// A TLV whose text does not fit what is left of an answer is the first of
// the next answer: every TLV of the document reaches the host.
TEST_F(LargeTlv, ATlvThatDoesNotFitTheAnswerBeginsTheNext) {
  MakeReceipt(950);  // 1900 characters: an answer holds it only alone
  if (HasFatalFailure()) return;
  std::vector<uint16_t> errors;
  auto fields = ReadAll(&errors);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), 0x7800);
  for (size_t i = 0; i + 1 < errors.size(); ++i) EXPECT_EQ(errors[i], 0) << i;
  std::string hex;
  for (int i = 0; i < 950; ++i) hex += coretest::Hex2((uint8_t)i);
  auto at = std::find(fields.begin(), fields.end(), "<1999>" + hex);
  EXPECT_NE(at, fields.end());
  std::string all;
  for (auto& f : fields) all += f.substr(0, 40) + "\n";
  // the drive's own tags before it, the register's after it
  EXPECT_NE(all.find("<1040>3"), std::string::npos) << all;
  EXPECT_NE(all.find("<1030>MILK"), std::string::npos) << all;
  EXPECT_NE(all.find("<1031>123.45"), std::string::npos) << all;
}

// A TLV too large for any answer is refused once; the reading goes on with
// the TLV after it.
TEST_F(LargeTlv, ATlvNoAnswerHoldsIsRefusedAndTheReadingGoesOn) {
  MakeReceipt(1150);  // 2300 characters
  if (HasFatalFailure()) return;
  std::vector<uint16_t> errors;
  auto fields = ReadAll(&errors);
  ASSERT_GE(errors.size(), 3u);
  std::vector<uint16_t> refusals;
  for (uint16_t e : errors)
    if (e != 0) refusals.push_back(e);
  EXPECT_EQ(refusals, (std::vector<uint16_t>{0x2401, 0x7800}));
  std::string all;
  for (auto& f : fields) all += f.substr(0, 40) + "\n";
  EXPECT_EQ(all.find("<1999>"), std::string::npos);
  EXPECT_NE(all.find("<1040>3"), std::string::npos) << all;
  EXPECT_NE(all.find("<1030>MILK"), std::string::npos) << all;
}

// A journal whose storage has died under the first block that fills.
int DeadWrite(int, const uint8_t*) { return 0; }
int DeadErase(int) { return 0; }
const JournalStorage kDeadStorage = {DeadWrite, jmem::MemRead, DeadErase};

// The archive's printouts on a journal that cannot keep their lines: the
// command is answered with the journal's error and no data (rolled back, but
// for the settlement report the drive has made: that one is booked); what
// needs no print still answers.
TEST_F(Archive, PrintoutsTheJournalCannotKeepAreRefusedWithItsError) {
  JournalSetStorage(&kDeadStorage);
  const std::string line(40, 'x');
  for (int i = 0; i < 100 && JournalAdd(ej::kLine, 0, line.c_str()); ++i) {
  }
  const uint8_t detail = (uint8_t)CmosW(ej::kStorageFault);
  ASSERT_NE(detail, 0);
  struct Case {
    uint8_t code;
    std::vector<std::string> fields;
  } printing[] = {
      {0x8B, {"01000000", "01"}},  // a summary printed
      {0x8B, {"01000000", "02"}},  // a whole document printed
      {0x8F, {"01", "01"}},        // the registration report
      {0x3B, {}},                  // the settlement report
  };
  for (const Case& c : printing) {
    SCOPED_TRACE(coretest::Hex2(c.code) + (c.fields.empty() ? "" : " " + c.fields.back()));
    Answer a = Cmd(c.code, c.fields);
    EXPECT_EQ(a.error(), 0x52) << a.raw;
    EXPECT_EQ(a.sub(), detail);
    EXPECT_TRUE(Data(a).empty()) << a.raw;
  }
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);  // no drive document left open
  Answer a = Cmd(0x8B, {"01000000", "00"});
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).size(), 9u);
}

class BlankDrive : public FnInfoFixture {
 protected:
  BlankDrive() { register_ = false; }
};

TEST_F(BlankDrive, ArchiveNeedsAFiscalDrive) {
  Answer a = Cmd(0x8B, {"00000000", "00"});
  EXPECT_EQ(a.error(), 0x72);
  EXPECT_EQ(a.sub(), 0);
  a = Cmd(0x8F);
  EXPECT_EQ(a.error(), 12);
  EXPECT_EQ(a.sub(), 0);
}

TEST_F(Archive, SettlementReportIsMadeAnsweredAndPrinted) {
  long fd = StatusValue(Ctl("status"), "fd");
  Answer a = Cmd(0x3B);
  std::vector<std::string> d;
  ExpectSettlementAnswer(a, fd, d);
  if (HasFatalFailure()) return;
  EXPECT_EQ(CmosDW(kCmosFnFd), (uint32_t)fd + 1);
  EXPECT_FALSE(printed_.empty());
  // the drive's report read back as the document it is
  a = Cmd(0x8B, {"00000000", "00"});
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(Data(a).at(0), "15");  // type 21
  // a refused report leaves no document open in the drive
  ASSERT_EQ(Ctl("fault error cmd=0x19 code=2").substr(0, 2), "ok");
  a = Cmd(0x3B);
  EXPECT_NE(a.error(), 0);
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
}

// A settlement report the drive has made is the core's whatever becomes of
// its printout: the paper out when the printout begins, or a journal that
// cannot keep its lines once the document's head is counted.  The drive
// makes it once, the core keeps it as the drive's last document and keeps
// the document number it counted, the answer carries the printing's error,
// and the report is there to be read back and printed again.
TEST_F(Archive, ASettlementReportThatCannotBePrintedIsBookedOnce) {
  struct Case {
    const char* what;
    uint8_t error;
    bool counted;  // the document's head was counted before the fault
  } cases[] = {{"paper out", KX_E_PRINTER_NOT_READY, false}, {"journal", KX_E_JOURNAL, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error == KX_E_JOURNAL) {
      JournalSetStorage(&kDeadStorage);
      const std::string line(40, 'x');
      for (int i = 0; i < 100 && JournalAdd(ej::kLine, 0, line.c_str()); ++i) {
      }
    } else {
      PrinterStatus[3] = (uint8_t)(PrinterStatus[3] | 0x40);
    }
    const long fd = StatusValue(Ctl("status"), "fd");
    const uint16_t number = CmosW(cmos::kLastDocNumber);
    Answer a = Cmd(0x3B);
    EXPECT_EQ(a.error(), c.error) << a.raw;
    EXPECT_TRUE(Data(a).empty()) << a.raw;
    EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd + 1);
    EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
    EXPECT_EQ(CmosDW(kCmosFnFd), (uint32_t)fd + 1);
    EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(number + (c.counted ? 1 : 0)));
    EXPECT_FALSE(TestStateWord(kStNotCommitted));  // committed, not rolled back
    PrinterStatus[3] = (uint8_t)(PrinterStatus[3] & ~0x40);
    a = Cmd(0x8B, {"00000000", "00"});
    ASSERT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(Data(a).at(0), "15");  // type 21, the report
    EXPECT_EQ((long)HexLe(Data(a).at(3)), fd + 1);
    if (c.error != KX_E_JOURNAL) {
      // printed again from the drive, under the next document number
      a = Cmd(0x8B, {"00000000", "02"});
      ASSERT_EQ(a.error(), 0) << a.raw;
      EXPECT_FALSE(printed_.empty());
      EXPECT_EQ(CmosW(cmos::kLastDocNumber), (uint16_t)(number + 1));
    }
  }
}

// The report's answer spoiled on the line after the drive made the report:
// the command finds it made in the drive, answers its numbers from the
// drive's archive and prints it, and the drive holds one report; a request
// the drive never got leaves no report and no document open.
TEST_F(Archive, ASettlementReportWhoseAnswerIsLostIsAskedOfTheDrive) {
  const long fd = StatusValue(Ctl("status"), "fd");
  ASSERT_EQ(Ctl("fault badcrc cmd=0x19").substr(0, 2), "ok");
  Answer a = Cmd(0x3B);
  std::vector<std::string> d;
  ExpectSettlementAnswer(a, fd, d);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(printed_.empty());
  EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd + 1);
  EXPECT_EQ(CmosDW(kCmosFnFd), (uint32_t)fd + 1);
  EXPECT_EQ(CmosDW(cmos::kFnLastSign), HexLe(d[1]));
  a = Cmd(0x8B, {"00000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(0), "15");
  EXPECT_EQ(Data(a).at(4), d[1]);  // the drive's own fiscal sign of it

  FnSetTimeouts(1000, 1000, 300);
  ASSERT_EQ(Ctl("fault noanswer cmd=0x19").substr(0, 2), "ok");
  a = Cmd(0x3B);
  FnDefaultTimeouts();
  EXPECT_NE(a.error(), 0) << a.raw;
  EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd + 1);
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
}

TEST_F(Archive, RegistrationParametersByKind) {
  struct Case {
    const char* tag;
    uint8_t error;
    std::string value;
  } cases[] = {
      {"1804", 0, "OOO ROMASHKA"},  // 1048, a text
      {"2604", 0, "01"},            // 1062, a bit set
      {"B904", 0, "02"},            // 1209, a flag byte
      {"0C04", 0x78, ""},           // 1036, not in this registration
      {"D204", 0x78, ""},           // 1234, not in the drive either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Answer a = Cmd(0x88, {c.tag});
    EXPECT_EQ(a.error(), c.error) << a.raw;
    if (c.error == 0) {
      EXPECT_EQ(Data(a), std::vector<std::string>{c.value});
    } else {
      EXPECT_EQ(a.sub(), 0);
    }
  }
  // the date-time as DD.MM.YY HH:MM; the fiscal sign as its whole TLV
  Answer a = Cmd(0x88, {"F403"});  // 1012
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_EQ(Data(a).size(), 1u);
  EXPECT_EQ(Data(a)[0].size(), 14u);
  EXPECT_EQ(Data(a)[0][2], '.');
  a = Cmd(0x88, {"3504"});  // 1077
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_EQ(Data(a).size(), 1u);
  EXPECT_EQ(Data(a)[0].substr(0, 8), "35040600");
  EXPECT_EQ(Data(a)[0].size(), 20u);
}

TEST_F(Archive, RegistrationTotalsAndReport) {
  // without fields: the last registration, nothing printed
  Answer a = Cmd(0x8F);
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 8u) << a.raw;
  EXPECT_EQ(d[0].size(), 10u);
  EXPECT_EQ(d[1], "771234567890");
  EXPECT_EQ(d[2], "0000000001012345    ");
  EXPECT_EQ(d[3], "01");
  EXPECT_EQ(d[4], "0000");
  EXPECT_EQ(HexLe(d[5]), 1u);
  EXPECT_NE(HexLe(d[6]), 0u);
  EXPECT_EQ(d[7], "00");
  EXPECT_TRUE(printed_.empty());
  // the registration's fiscal sign is the one of its document
  Answer doc = Cmd(0x8B, {"01000000", "00"});
  EXPECT_EQ(Data(doc).at(4), d[6]);

  a = Cmd(0x8F, {"01", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw << " " << std::hex << (int)a.error() << "/" << (int)a.sub();
  EXPECT_EQ(Data(a), d);
  for (const char* text : {"0000000001012345", "771234567890", "OOO ROMASHKA", "MOSCOW", "SHOP 1", "IVANOV",
                           "OFD ONE", "7704211201", "9999078900001234", "1.05"})
    EXPECT_TRUE(Printed(text)) << text;

  a = Cmd(0x8F, {"02"});
  EXPECT_EQ(a.error(), 12);
  a = Cmd(0x8F, {"0X"});
  EXPECT_EQ(a.error(), 2);
}

// The same archive under FFD 1.1: the extended modes and the OFD's taxpayer
// number in the registration totals and in the registration's summary.
class Archive11 : public Archive {
 protected:
  Archive11() { ffd_ = 3; }
};

TEST_F(Archive11, RegistrationTotalsAndSummaryOfFfd11) {
  Answer a = Cmd(0x8F);
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 9u) << a.raw;
  EXPECT_EQ(d[3], "01");
  EXPECT_EQ(d[4], "0005");  // work modes 0, extended modes 0x05
  EXPECT_EQ(HexLe(d[5]), 1u);
  EXPECT_NE(HexLe(d[6]), 0u);
  EXPECT_EQ(d[7], "7704211201  ");
  EXPECT_EQ(d[8], "00");

  a = Cmd(0x8B, {"01000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto s = Data(a);
  ASSERT_EQ(s.size(), 11u) << a.raw;
  EXPECT_EQ(s[0], "01");
  EXPECT_EQ(s[4], d[6]);  // the same fiscal sign
  EXPECT_EQ(s[9], "05");
  EXPECT_EQ(s[10], "7704211201  ");

  a = Cmd(0x8F, {"01", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), d);
  for (const char* text : {"0000000001012345", "7704211201", "OFD ONE", "IVANOV", "1.1"})
    EXPECT_TRUE(Printed(text)) << text;
}

}  // namespace
