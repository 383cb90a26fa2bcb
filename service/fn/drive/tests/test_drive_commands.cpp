// The drive commands against the drive simulator on a pseudo-terminal: the
// status family, the registration readers, the documents in their order and
// read back TLV by TLV, the settlement report, the OFD message path, and the
// failures (no data, stale requests, an OFD answer too long).
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fn_sim.h"
#include "core_seams.h"
#include "dispatcher.h"
#include "kkt_startup.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_tlv.h"
#include "numbers.h"
#include "storage.h"
#include "tlv_fixture.h"

using namespace core;
using namespace fn;

namespace {

using tlvtest::Bytes;
using tlvtest::Cat;
using tlvtest::Hex;
using tlvtest::S;
using tlvtest::T;

// Drops the blanks that Hex puts between bytes, since FnSendOfdTicketHex takes its digit pairs
// back to back.
std::string HexText(const Bytes& b) {
  std::string s = Hex(b);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// The helpers drive a simulated drive through whole documents in the order a host would. Register
// and OpenShift use ASSERT inside void functions, so a failure there leaves only the helper and
// the test body goes on; look at the first failure reported, not the last.
class DriveCommands : public fntest::SimFixture {
 protected:
  void SetUp() override {
    // These globals outlive a test, so leftovers from an earlier one would change the TLVs built
    // here or the registration seen by the core.
    memset(FlashHeader, 0, sizeof FlashHeader);
    memset(&BCD_Item, 0, sizeof BCD_Item);
    iCashier[0] = iINN[0] = t1009[0] = t1187[0] = 0;
    CurSTLVId = 0;
    Teg_Format = 0;
    SimFixture::SetUp();
    // Puts back the 10 s and 30 s exchange limits, whatever was set before this point.
    FnDefaultTimeouts();
    strcpy(iCashier, "IVANOV");
    CMOS[cmos::kPayments] = 'N';  // cash programmed
  }
  void Command(uint8_t code) { CMOS[cmos::kCmdCode] = code; }
  // Asks the simulator for the data it last received with this command. The reply's hex digits are
  // gathered without their separators and paired again, so "01 CB 04" gives the bytes 0x01, 0xCB,
  // 0x04; a reply with no digits gives an empty result.
  Bytes Last(uint8_t cmd) {
    char c[16];
    snprintf(c, sizeof c, "last 0x%02X", cmd);
    std::string r = Ctl(c);
    Bytes b;
    std::string digits;
    // Starts at 3 so that the head of the reply is not read as data.
    for (size_t i = 3; i < r.size(); ++i)
      if (isxdigit((unsigned char)r[i])) digits += r[i];
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      b.push_back((uint8_t)strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    return b;
  }
  // Registration through the commands: FFD 1.05 (0x02/0x03) or 1.1 (0xA2/0xA3).
  void Register(uint8_t version) {
    Command(0x04);
    FnResetRequest();
    ASSERT_TRUE(FnBeginRegReport(version));
    ASSERT_TRUE(TlvPutText(1048, "OOO ROMASHKA"));
    ASSERT_TRUE(TlvPutText(1009, "MOSCOW"));
    ASSERT_TRUE(TlvPutText(1187, "SHOP 1"));
    ASSERT_TRUE(TlvPutText(1013, "0000000001"));
    ASSERT_TRUE(TlvPutUserAttr("K|VAL"));
    ASSERT_TRUE(TlvPutCashier());
    // Tag 1209 goes only into the FFD 1.05 registration; the shift opening under version 3 is
    // likewise expected without it.
    if (version == 2) {
      ASSERT_TRUE(TlvPutByte(1209, 2));
    }
    // The TLVs must leave first: the fixed fields below are built in the same request buffer and
    // belong to the make command, not to 0x07.
    ASSERT_TRUE(FnSendDocumentData());
    // 601 minutes since midnight become the bytes 10 and 1, the last two of the five date and time
    // bytes.
    ASSERT_TRUE(FnPutPackedDateTime(PackDate(21, 12, 2026), 10 * 60 + 1));
    ASSERT_TRUE(FnPutBytes("771234567890", 12));
    // These fields carry no length, so the number is padded with blanks to 20 characters to keep
    // the bytes after it in place. The data is 5 + 12 + 20 + 1 + 1 = 39 bytes, and version 3 adds
    // 13 more.
    ASSERT_TRUE(FnPutBytes("0000000001012345    ", 20));
    ASSERT_TRUE(FnPutByte(1));
    ASSERT_TRUE(FnPutByte(0));
    if (version == 3) {
      ASSERT_TRUE(FnPutByte(0));
      ASSERT_TRUE(FnPutBytes("7704358518  ", 12));
    }
    ASSERT_TRUE(FnMakeRegReport(version)) << int(Error()) << "/" << int(Sub());
    // Mirrors the registration in the core's own archive, which the test fills by hand. The number
    // is copied without its padding; the zeroed header supplies the NUL behind it.
    FlashHeader[kRegFfd] = version;
    memcpy(FlashHeader + kRegNumber, "0000000001012345", 16);
    strcpy((char*)FlashHeader + kRegUser, "OOO ROMASHKA");
    strcpy((char*)FlashHeader + kRegAddress, "MOSCOW");
    strcpy((char*)FlashHeader + kRegPlace, "SHOP 1");
    ASSERT_TRUE(FnQueryLifetime());
    // The count of registrations in the lifetime answer: 0 on a blank drive, 1 after the first
    // registration.
    FiscalNum = FMLive[4];
  }
  void OpenShift() {
    Command(0x02);
    ASSERT_TRUE(FnBeginOpenShift());
    ASSERT_TRUE(TlvPutDocCommon(false));
    ASSERT_TRUE(FnSendDocumentData());
    ASSERT_TRUE(FnOpenShift()) << int(Error()) << "/" << int(Sub());
  }
  // One sale of one item; the item STLV as sent.
  Bytes Sale(int64_t total) {
    // This helper returns a value, so it has to use EXPECT; ASSERT compiles only in void
    // functions.
    Bytes item;
    Command(0x10);
    EXPECT_TRUE(FnBeginReceipt(false));
    EXPECT_TRUE(TlvPutByte(1055, 1));
    EXPECT_TRUE(TlvPutDocCommon(true));
    EXPECT_TRUE(FnSendDocumentData());
    Command(0x11);
    strcpy(BCD_Item.name, "MILK");
    BCD_Item.price = total;
    BCD_Item.quantity = 10000;
    BCD_Item.cost = total;
    BCD_Item.method = 4;
    EXPECT_TRUE(TlvPutItem());
    // Taken before sending, because the exchange empties the request. DATA starts at offset 4,
    // behind the start byte, the two LEN bytes and CODE.
    item.assign(BufReceiveAKL + 4, BufReceiveAKL + 4 + FnRequestDataLen());
    EXPECT_TRUE(FnSendItemData());
    Command(0x14);
    EXPECT_TRUE(TlvPutPaymentSum(0, total));
    EXPECT_TRUE(FnSendDocumentData());
    EXPECT_TRUE(FnMakeReceipt(1, total)) << int(Error()) << "/" << int(Sub());
    return item;
  }
  // Every top-level TLV of a drive document, read with 0x45 / 0x46.
  std::vector<Bytes> ReadBack(uint32_t fd, uint16_t* type) {
    std::vector<Bytes> out;
    uint16_t length = 0;
    EXPECT_TRUE(FnQueryDocumentTlv(fd, type, &length));
    size_t total = 0;
    // The normal way out is FMError 8, "no more", which the read reports with true. The guard ends
    // the loop if the drive never says so.
    for (int guard = 0; guard < 200; ++guard) {
      EXPECT_TRUE(FnReadDocumentTlv());
      if (FMError == 8) break;
      uint16_t size;
      const uint8_t* t = FnAnswerTlv(&size);
      EXPECT_NE(t, nullptr);
      // The expectation above does not stop the helper, so a null TLV has to be caught here before
      // it is dereferenced.
      if (!t) break;
      out.emplace_back(t, t + size);
      total += size;
    }
    // Each piece counts with its tag and length bytes, so together they must make up the length
    // announced by the query.
    EXPECT_EQ(total, length);
    return out;
  }
  // The tag is stored low byte first: 0x23 0x04 is 0x0423, or 1059.
  static uint16_t TagOf(const Bytes& t) { return (uint16_t)(t[0] | (t[1] << 8)); }
};

TEST_F(DriveCommands, StatusFamily) {
  ASSERT_TRUE(FnProbeStatus());
  ASSERT_TRUE(StoreFnNumber());
  EXPECT_STREQ((const char*)CMOS + cmos::kFnNumber, "9999078900001234");
  EXPECT_TRUE(FnCheckNumber());
  // Flips one bit in the first, a middle and the last of the 16 places, to show that the
  // comparison covers the whole number. The second XOR restores the character for the next round.
  for (unsigned place : {0u, 10u, 15u}) {
    CMOS[cmos::kFnNumber + place] ^= 1;
    EXPECT_FALSE(FnCheckNumber()) << place;
    CMOS[cmos::kFnNumber + place] ^= 1;
  }
  ASSERT_TRUE(FnQueryVersion());
  EXPECT_EQ(std::string((const char*)FMVersion, 9), "fnsim 1.0");
  EXPECT_EQ(FMDebug, 0);
  ASSERT_TRUE(FnQueryLifetime());
  EXPECT_EQ(FMLive[3], 30);
  EXPECT_EQ(FMLive[4], 0);
  ASSERT_TRUE(FnQueryResource());
  // nothing open: no 0x06, the status twice
  Ctl("history clear");
  ASSERT_TRUE(FnCancelDocument(false));
  EXPECT_EQ(History(), "30 30");
  // a blank drive has no registration: no data is a failure with its pair
  EXPECT_FALSE(FnQueryRegTotals(1));
  EXPECT_EQ(Error(), kFnNoDataError);
  // The sub-code is the drive command with its top bit flipped: 0x43 gives 0xC3, and 0x12 in the
  // make tests gives 0x92.
  EXPECT_EQ(Sub(), 0x43 ^ 0x80);
  SetCmdError(0, 0);
  uint16_t type = 0, length = 0;
  EXPECT_FALSE(FnQueryDocumentTlv(5, &type, &length));
  EXPECT_EQ(FMError, 8);  // the printout tells a missing document by it
  EXPECT_EQ(Error(), kFnNoDataError);
  EXPECT_EQ(Sub(), 0x45 ^ 0x80);
  EXPECT_TRUE(SetSystemClock(0, 0));
}

TEST_F(DriveCommands, RegistrationReaders) {
  Register(2);
  EXPECT_EQ(FiscalNum, 1);
  ASSERT_TRUE(FnQueryRegTotals(1));
  // The answer repeats the layout of the registration request: 5 bytes of date and time, 12
  // characters, then the number at 5 + 12 = 17.
  EXPECT_EQ(std::string((const char*)FMRegTotal + 5, 12), "771234567890");
  EXPECT_EQ(std::string((const char*)FMRegTotal + 17, 16), "0000000001012345");
  char text[64];
  // A size of 4 leaves room for three characters and the NUL, so the name is cut to "OOO". Tag
  // 1084 was registered as "K|VAL" and reads back as the part behind the bar.
  struct Case {
    uint16_t tag;
    size_t size;
    const char* want;
  } cases[] = {{1048, sizeof text, "OOO ROMASHKA"}, {1048, 4, "OOO"}, {1084, sizeof text, "VAL"},
               {1009, sizeof text, "MOSCOW"},       {1187, sizeof text, "SHOP 1"}};
  for (auto& c : cases) {
    ASSERT_TRUE(FnGetCurRegParamText(c.tag, text, c.size)) << c.tag;
    EXPECT_STREQ(text, c.want) << c.tag;
  }
  uint8_t b = 0;
  ASSERT_TRUE(FnGetRegParamByte(1, 1209, &b));
  EXPECT_EQ(b, 2);
  SetCmdError(0, 0);
  // Tag 1227 was never registered. The reader must still empty the caller's text, which holds
  // "SHOP 1" from the loop above.
  EXPECT_FALSE(FnGetRegParamText(1, 1227, text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Error(), kFnNoDataError);
  // The request is the registration number 1 and the tag low byte first: 0xCB 0x04 is 1227.
  EXPECT_EQ(Last(0x44), (Bytes{0x01, 0xCB, 0x04}));
}

TEST_F(DriveCommands, DocumentsInOrderAndReadBack) {
  Register(2);
  OpenShift();
  // shift opening with versions under FFD 1.05
  EXPECT_EQ(Hex(Last(0x07)),
            Hex(Cat({T(1021, S("IVANOV")), T(1209, {2}), T(1189, {2}), T(1188, S("0110413"))})));
  ASSERT_TRUE(FnQueryShift());
  EXPECT_EQ(FMShiftState[0], 1);
  EXPECT_EQ(FMShiftState[1], 1);

  Ctl("history clear");
  Bytes item = Sale(12345);
  // Begin 0x15, then one 0x07 each for the common TLVs, the item and the payment, then make 0x16;
  // a status query follows both the begin and the make.
  EXPECT_EQ(History(), "15 30 07 07 07 16 30");
  // Kept in locals because the next document overwrites both in CMOS.
  const uint32_t fd = CmosDW(kCmosFnFd), fp = CmosDW(kCmosFnFp);
  // The registration report is document 1, the shift opening 2 and this receipt 3.
  EXPECT_EQ(fd, 3u);
  EXPECT_NE(fp, 0u);
  // the receipt close takes the clock as the document's date and time
  char d[2], t[2];
  ReadClock(d, t);
  EXPECT_EQ(CmosW(29230), (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8)));

  ASSERT_TRUE(FnFindDocument(fd));
  EXPECT_EQ(BufAnswerAKL[4], 3);
  int64_t amount;
  // The total is five bytes low first at offset 16 of the data: 12345 is 0x3039, so 39 30 00 00
  // 00.
  LoadAmount40(&amount, BufAnswerAKL + 4 + 16);
  EXPECT_EQ(amount, 12345);

  uint16_t type = 0;
  std::vector<Bytes> tlvs = ReadBack(fd, &type);
  EXPECT_EQ(type, 3);
  bool have_item = false, have_sign = false, have_fd = false;
  for (auto& t : tlvs) {
    // Compares the whole STLV, head included, with the bytes that were sent. A flag stays false
    // when its tag is missing from the document.
    if (TagOf(t) == 1059) have_item = (t == item);
    if (TagOf(t) == 1077) have_sign = FiscalSignValue(t.data() + 4, (uint16_t)(t.size() - 4)) == fp;
    if (TagOf(t) == 1040) have_fd = TagValueNumber(t.data() + 4, 4) == fd;
  }
  EXPECT_TRUE(have_item);
  EXPECT_TRUE(have_sign);  // the sign in 1077 is the FP of the make answer
  EXPECT_TRUE(have_fd);
  // reading past the end is "no more", not an error
  EXPECT_TRUE(FnReadDocumentTlv());
  EXPECT_EQ(FMError, 8);

  // settlement report inside the shift, FFD 1.05: 1209 and the shift number
  ASSERT_TRUE(FnQueryShift());
  // Cleared after the shift query, so that the history holds the report's own exchanges alone.
  Ctl("history clear");
  ASSERT_TRUE(FnSettlementReport());
  EXPECT_EQ(History(), "18 07 19");
  EXPECT_EQ(Hex(Last(0x07)), Hex(Cat({T(1209, {2}), T(1038, {1, 0, 0, 0})})));
  EXPECT_EQ(CmosDW(kCmosFnFd), fd + 1);

  // shift closing, then the closing of fiscal mode
  Command(0x31);
  ASSERT_TRUE(FnBeginCloseShift());
  ASSERT_TRUE(TlvPutDocCommon(true));
  ASSERT_TRUE(FnSendDocumentData());
  ASSERT_TRUE(FnCloseShift());
  Command(0x8D);
  ASSERT_TRUE(FnBeginCloseFiscalMode());
  ASSERT_TRUE(TlvPutDocCommon(true));
  ASSERT_TRUE(FnSendDocumentData());
  ASSERT_TRUE(FnCloseFiscalMode(true)) << int(Error()) << "/" << int(Sub());
  EXPECT_EQ(FMState[4], 0x07);
  Bytes close = Last(0x05);
  // 5 bytes of date and time and the 20-character padded number. Asserted first because the next
  // line steps 5 bytes into the data.
  ASSERT_EQ(close.size(), 25u);
  EXPECT_EQ(std::string(close.begin() + 5, close.end()), "0000000001012345    ");
}

TEST_F(DriveCommands, SettlementReportUnderFfd11SendsNoTlvs) {
  Register(3);
  OpenShift();
  EXPECT_EQ(Hex(Last(0x07)), Hex(Cat({T(1021, S("IVANOV")), T(1189, {3}), T(1188, S("0110413"))})));
  ASSERT_TRUE(FnQueryShift());
  Ctl("history clear");
  ASSERT_TRUE(FnSettlementReport());
  // With no TLVs appended there is no 0x07 between the begin and the make.
  EXPECT_EQ(History(), "18 19");
}

TEST_F(DriveCommands, CancelOfAnOpenDocumentKeepsTheCallersError) {
  Register(2);
  ASSERT_TRUE(FnBeginOpenShift());
  ASSERT_TRUE(FnQueryStatus());
  // Byte 5 of the status is nonzero while a document is open; the cancel below must bring it to 0.
  EXPECT_NE(FMState[5], 0);
  // A pair that the cancel itself would not produce, so finding it afterwards shows that it was
  // kept.
  SetCmdError(0x22, 5);
  Ctl("history clear");
  ASSERT_TRUE(FnCancelDocument(true));
  // The first status finds the open document, 0x06 cancels it, and two more status queries follow.
  // With nothing open the same call gives just "30 30".
  EXPECT_EQ(History(), "30 06 30 30");
  EXPECT_EQ(FMState[5], 0);
  EXPECT_EQ(Error(), 0x22);
  EXPECT_EQ(Sub(), 5);
}

TEST_F(DriveCommands, MakeAnsweredNoDataIsAFailure) {
  Register(2);
  // The registration's number and sign; a failed make must leave both as they are.
  const uint32_t fd = CmosDW(kCmosFnFd), fp = CmosDW(kCmosFnFp);
  ASSERT_TRUE(FnBeginOpenShift());
  ASSERT_TRUE(FnSendDocumentData());  // nothing appended: no exchange
  // Code 8 ends a read loop quietly, but here it means that no document was made, so the caller
  // has to see a failure.
  Ctl("fault error cmd=0x12 code=8");
  SetCmdError(0, 0);
  EXPECT_FALSE(FnOpenShift());
  EXPECT_EQ(Error(), kFnNoDataError);
  EXPECT_EQ(Sub(), 0x92);
  EXPECT_EQ(CmosDW(kCmosFnFd), fd);
  EXPECT_EQ(CmosDW(kCmosFnFp), fp);
  // a drive error keeps its own pair
  Ctl("fault error cmd=0x12 code=2");
  SetCmdError(0, 0);
  EXPECT_FALSE(FnOpenShift());
  EXPECT_EQ(Error(), 0x72);
  EXPECT_EQ(Sub(), 0x92);
}

TEST_F(DriveCommands, EveryHostCommandStartsFromAnEmptyRequest) {
  Register(2);
  OpenShift();
  Command(0x10);
  ASSERT_TRUE(FnBeginReceipt(false));
  RegisterRooms();
  // This hook is what empties the request between commands; without it the tag left below would
  // travel with the next command's data.
  ASSERT_EQ(seams.CommandStart, &FnBeginHostCommand);
  // a command appends a tag and then fails before it sends
  ASSERT_TRUE(TlvPutText(1008, "buyer@example.com"));
  // the next command: its 0x07 carries only its own TLVs
  CMOS[cmos::kCmdCode] = 0x6A;
  ExecuteCommand();  // whatever it answers, it starts with an empty request
  CMOS[cmos::kCmdCode] = 0x10;
  Ctl("history clear");
  ASSERT_TRUE(FnSendDocumentData());
  // Had the buyer's tag survived, this send would show up as a 0x07.
  EXPECT_EQ(History(), "");
  ASSERT_TRUE(TlvPutByte(1055, 1));
  ASSERT_TRUE(FnSendDocumentData());
  EXPECT_EQ(Hex(Last(0x07)), Hex(T(1055, {1})));
  // a failed item leaves nothing behind either
  strcpy(BCD_Item.name, "X");
  // Text that is not a number makes the item fail while it is being built.
  strcpy(BCD_Item.t1229, "no number");
  EXPECT_FALSE(TlvPutItem());
  Ctl("history clear");
  // True with no exchange means that the request is empty and also no longer marked as refused.
  EXPECT_TRUE(FnSendItemData());
  EXPECT_EQ(History(), "");
}

TEST_F(DriveCommands, OfdMessagePath) {
  Register(2);
  OpenShift();
  Sale(500);
  ASSERT_TRUE(FnQueryExchange());
  const uint16_t waiting = (uint16_t)(FMComm[2] | (FMComm[3] << 8));
  const uint32_t first = (uint32_t)FMComm[4] | ((uint32_t)FMComm[5] << 8);
  // The registration report, the shift opening and the receipt all wait, and the oldest is
  // document 1.
  EXPECT_EQ(waiting, 3);
  EXPECT_EQ(first, 1u);
  ASSERT_TRUE(FnSetOfdLinkState(1));
  uint16_t length = 0;
  ASSERT_TRUE(FnBeginOfdMessage(&length));
  ASSERT_GT(length, 8);
  Bytes message;
  for (uint16_t off = 0; off < length;) {
    uint16_t got = 0;
    ASSERT_TRUE(FnReadOfdBlock(off, 100, &got));
    // A block of zero bytes would keep the offset where it is and loop forever.
    ASSERT_GT(got, 0);
    // Copied at once, as the next block overwrites the answer buffer.
    message.insert(message.end(), BufAnswerAKL + 4, BufAnswerAKL + 4 + got);
    off = (uint16_t)(off + got);
  }
  ASSERT_EQ(message.size(), length);
  // the drive's container (32-byte header: its length, check code, type
  // 0xA5, document type) around the registration report, which comes first
  ASSERT_GT(message.size(), 36u);
  EXPECT_EQ((size_t)(message[0] | (message[1] << 8)), message.size());
  EXPECT_EQ(message[4], 0xA5);
  EXPECT_EQ(message[5], 1);
  EXPECT_EQ(message[32] | (message[33] << 8), 1);
  // The inner TLV starts behind the 32-byte header, so its length plus 32 + 4 gives the whole
  // message.
  EXPECT_EQ((size_t)(message[34] | (message[35] << 8)) + 36, message.size());
  ASSERT_TRUE(FnEndOfdMessage());
  // An STLV 7 holding document number 1 in tag 1040; as hex it is 070008001004040001000000.
  std::string ticket = HexText(T(7, T(1040, {1, 0, 0, 0})));
  ASSERT_TRUE(FnSendOfdTicketHex(ticket.c_str(), ticket.size())) << int(Error()) << "/" << int(Sub());
  uint16_t unsent = 0;
  ASSERT_TRUE(FnQueryUnsentCount(&unsent));
  EXPECT_EQ(unsent, waiting - 1);
  // a second read can be abandoned
  ASSERT_TRUE(FnBeginOfdMessage(&length));
  ASSERT_TRUE(FnCancelOfdMessage());
  ASSERT_TRUE(FnQueryTicket() == false);  // no document number appended: refused by the drive
}

TEST_F(DriveCommands, OfdAnswerTooLongIsRefusedBeforeAnythingIsSent) {
  // One byte over the room for data: kFnDataMax is 1200 - 6 = 1194, so this is 1195 bytes, or 2390
  // characters.
  std::string hex(2 * (kFnDataMax + 1), 'A');
  Ctl("history clear");
  SetCmdError(0, 0);
  EXPECT_FALSE(FnSendOfdTicketHex(hex.c_str(), hex.size()));
  EXPECT_EQ(Error(), 0x02);
  EXPECT_EQ(FnRequestDataLen(), 0);
  EXPECT_EQ(History(), "");
  std::string bad = "0G";
  EXPECT_FALSE(FnSendOfdTicketHex(bad.c_str(), bad.size()));
  EXPECT_EQ(History(), "");
}

class DriveShortNumber : public DriveCommands {
 public:
  // Set in the constructor because SetUp runs after it, so the arguments are there in time for the
  // fixture's start.
  DriveShortNumber() { extra_args_ = {"--number", "1234567890"}; }
};

TEST_F(DriveShortNumber, NumberWithABlankComparesItsFirstPlaces) {
  ASSERT_TRUE(FnQueryStatus());
  ASSERT_TRUE(StoreFnNumber());
  EXPECT_STREQ((const char*)CMOS + cmos::kFnNumber, "1234567890");
  CMOS[cmos::kFnNumber + 12] = 'Z';  // past the drive's blank: not compared
  EXPECT_TRUE(FnCheckNumber());
  // Place 9 is the last of the ten digits, so a change there still counts.
  CMOS[cmos::kFnNumber + 9] = 'Z';
  EXPECT_FALSE(FnCheckNumber());
}

}  // namespace
