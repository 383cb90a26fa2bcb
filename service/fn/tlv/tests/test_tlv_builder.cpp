// The TLV request builder, byte for byte against vectors.
#include "tlv_fixture.h"

using namespace core;
using namespace fn;

using namespace tlvtest;

namespace {

class TlvBuilder : public CoreState {};

// The encoder puts a count byte before the value, and the helper returns both. Ten bytes are
// enough: the count plus at most eight for an int64_t.
Bytes Vln(int64_t v) {
  uint8_t b[10];
  EncodeVln(v, b);
  return Bytes(b, b + 1 + b[0]);
}
// Here the count also includes the byte for decimal places, so the largest form fills all ten
// bytes.
Bytes Fvln(int64_t v, uint8_t places) {
  uint8_t b[10];
  EncodeFvln(v, places, b);
  return Bytes(b, b + 1 + b[0]);
}

// Zero still takes one value byte, and 256 is the first to need two. A negative value is encoded
// as a count of 0, meaning no value at all. A fractional zero drops its places to 0, but other
// values keep theirs: 10000 with 4 places is not shortened to 1.
TEST_F(TlvBuilder, NumberForms) {
  struct Case {
    const char* name;
    Bytes got, want;
  } cases[] = {
      {"vln 0", Vln(0), B({1, 0x00})},
      {"vln 255", Vln(255), B({1, 0xFF})},
      {"vln 256", Vln(256), B({2, 0x00, 0x01})},
      {"vln -1", Vln(-1), B({0})},
      {"vln max", Vln(INT64_MAX), B({8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"fvln 12345/3", Fvln(12345, 3), B({3, 0x03, 0x39, 0x30})},
      {"fvln 0/3", Fvln(0, 3), B({2, 0x00, 0x00})},
      {"fvln 1.0000 qty", Fvln(10000, 4), B({3, 0x04, 0x10, 0x27})},
      {"fvln -5", Fvln(-5, 2), B({0})},
  };
  for (auto& c : cases) EXPECT_EQ(Hex(c.got), Hex(c.want)) << c.name;
}

// The decoders take the TLV value alone, without the encoder's count byte. Money prints two
// decimals and treats an empty value as zero. Quantities lose trailing zeros, so 5000 with 4
// places prints as 0.5. More than eight value bytes give an empty text.
TEST_F(TlvBuilder, DecodersForPrinting) {
  char out[64];
  struct Case {
    Bytes bytes;
    bool fvln;
    const char* want;
  } cases[] = {
      {B({0x39, 0x30}), false, "123.45"},
      {B({0x00}), false, "0.00"},
      {B({}), false, "0.00"},
      {B({1, 2, 3, 4, 5, 6, 7, 8, 9}), false, ""},  // longer than 8: refused
      {B({0x03, 0x39, 0x30}), true, "12.345"},
      {B({0x04, 0x10, 0x27}), true, "1"},
      {B({0x04, 0x88, 0x13}), true, "0.5"},
      {B({0x00, 0x00}), true, "0"},
      {B({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true, ""},
  };
  for (auto& c : cases) {
    if (c.fvln)
      FvlnToText(out, c.bytes.data(), (unsigned)c.bytes.size());
    else
      VlnMoneyToText(out, c.bytes.data(), (unsigned)c.bytes.size());
    EXPECT_STREQ(out, c.want) << Hex(c.bytes);
  }
}

// The counted form is a two-byte length, low byte first, then the raw bytes: "0aFF" becomes 02 00
// 0A FF, with a zero after it. Converting back gives capital hex digits and returns the number of
// characters, not bytes.
TEST_F(TlvBuilder, CountedProductCode) {
  uint8_t counted[40];
  ASSERT_TRUE(HexTextToCounted("0aFF", 4, counted, 32));
  EXPECT_EQ(Hex(Bytes(counted, counted + 5)), "02 00 0A FF 00");
  char text[80];
  EXPECT_EQ(CountedToHexText(counted, text), 4);
  EXPECT_STREQ(text, "0AFF");
  ASSERT_TRUE(HexTextToCounted("4508129", 7, counted, 32));  // odd: the last one dropped
  EXPECT_EQ(Hex(Bytes(counted, counted + 5)), "03 00 45 08 12");
  EXPECT_FALSE(HexTextToCounted("0G", 2, counted, 32));
  // 66 digits make 33 bytes, one over the limit of 32 passed in.
  std::string long_hex(66, 'A');
  EXPECT_FALSE(HexTextToCounted(long_hex.c_str(), 66, counted, 32));
}

// Lambdas without captures convert to plain function pointers, so each case can carry its own
// call. Returning true does not mean that something was written: the non-empty form succeeds and
// adds nothing. In split text an empty left part still gets a TLV, an empty right part gets none.
TEST_F(TlvBuilder, SingleTlvs) {
  struct Case {
    const char* name;
    bool (*put)();
    Bytes want;
  } cases[] = {
      {"1203 padded", [] { return TlvPutText(1203, "1234"); }, T(1203, S("1234        "))},
      {"1018 12 chars kept", [] { return TlvPutText(1018, "770123456789"); }, T(1018, S("770123456789"))},
      {"text empty", [] { return TlvPutText(1021, ""); }, T(1021, {})},
      {"non-empty skips empty", [] { return TlvPutNonEmpty(1191, "\x1C"); }, {}},
      {"non-empty to FS", [] { return TlvPutNonEmpty(1191, "ab\x1C" "cd"); }, T(1191, S("ab"))},
      {"byte", [] { return TlvPutByte(1055, 4); }, T(1055, B({4}))},
      {"flag of low 16 bits", [] { return TlvPutFlag(1001, 0x10000); }, T(1001, B({0}))},
      {"flag set", [] { return TlvPutFlag(1001, 0x0100); }, T(1001, B({1}))},
      {"dword", [] { return TlvPutDword(1038, 0x01020304); }, T(1038, B({4, 3, 2, 1}))},
      {"vln", [] { return TlvPutVln(1020, 256); }, T(1020, B({0, 1}))},
      {"vln negative empty", [] { return TlvPutVln(1020, -3); }, T(1020, {})},
      {"split a|b", [] { return TlvPutSplitText(1085, 1086, "name|val"); },
       Cat({T(1085, S("name")), T(1086, S("val"))})},
      {"split |b", [] { return TlvPutSplitText(1085, 1086, "|val"); }, Cat({T(1085, {}), T(1086, S("val"))})},
      {"split a|", [] { return TlvPutSplitText(1085, 1086, "name|"); }, T(1085, S("name"))},
      {"split no bar", [] { return TlvPutSplitText(1085, 1086, "plain"); }, T(1085, S("plain"))},
      {"reg flags", [] { return TlvPutRegFlags(0x0500); },
       Cat({T(1207, B({1})), T(1193, B({0})), T(1126, B({1})), T(1221, B({0}))})},
      {"user attr", [] { return TlvPutUserAttr("N|V"); },
       T(1084, Cat({T(1085, S("N")), T(1086, S("V"))}))},
      {"user attr name|", [] { return TlvPutUserAttr("Name|"); }, T(1084, T(1085, S("Name")))},
  };
  for (auto& c : cases) {
    // The put functions append to the request, so without the reset each case would see the bytes
    // of those before it.
    FnResetRequest();
    EXPECT_TRUE(c.put()) << c.name;
    EXPECT_EQ(Hex(Request()), Hex(c.want)) << c.name;
    // TLVBufCount has to follow the request's data length, headers included.
    EXPECT_EQ(TLVBufCount, c.want.size()) << c.name;
  }
}

// A user attribute needs the bar even when the value is empty: "Name|" is accepted above, while
// text without a bar is an error. The refusal must not leave a half-built 1084 group behind.
TEST_F(TlvBuilder, UserAttrWithoutBarRefused) {
  EXPECT_FALSE(TlvPutUserAttr("no bar"));
  EXPECT_EQ(Error(), 0x65);
  EXPECT_EQ(Sub(), 2);
  EXPECT_EQ(FnRequestDataLen(), 0);
}

TEST_F(TlvBuilder, PaymentSums) {
  // payments 0, 2 and 7 programmed
  CMOS[cmos::kPayments] = 'N';
  // A payment type counts as programmed when the first byte of its record is not zero, so one
  // letter is enough here.
  CMOS[cmos::kPayments + 2 * cmos::kPaymentLen] = 'P';
  CMOS[cmos::kPayments + 7 * cmos::kPaymentLen] = 'X';
  EXPECT_TRUE(TlvPutPaymentSum(0, 100));
  EXPECT_TRUE(TlvPutPaymentSum(1, 200));  // not programmed: nothing
  EXPECT_TRUE(TlvPutPaymentSum(2, 300));
  EXPECT_TRUE(TlvPutPaymentSum(7, 400));
  // Types 0, 2 and 7 map to tags 1031, 1215 and 1081. The sums are low byte first: 300 is 2C 01
  // and 400 is 90 01.
  EXPECT_EQ(Hex(Request()), Hex(Cat({T(1031, B({100})), T(1215, B({0x2C, 1})), T(1081, B({0x90, 1}))})));
}

// A group is written only when at least one of its fields has text. The order inside it is the
// builder's own, not the order in which the fields were filled.
TEST_F(TlvBuilder, AgentAndSupplierGroups) {
  strcpy(BCD_Item.t1075, "123");
  EXPECT_TRUE(TlvPutAgentData());
  EXPECT_EQ(Hex(Request()), Hex(T(1223, T(1075, S("123")))));
  // This is the low byte of the group's length: a four-byte inner header plus the three characters
  // of "123".
  EXPECT_EQ(Request()[2], 7);
  FnResetRequest();
  // The item is cleared as well as the request, or the 1075 text would bring the agent group back.
  memset(&BCD_Item, 0, sizeof BCD_Item);
  EXPECT_TRUE(TlvPutAgentData());
  EXPECT_TRUE(TlvPutSupplierData());
  EXPECT_EQ(FnRequestDataLen(), 0);  // nothing given: no groups
  strcpy(BCD_Item.t1171, "+7900");
  strcpy(BCD_Item.t1225, "SUP");
  strcpy(BCD_Item.t1016, "7701");
  strcpy(BCD_Item.t1044, "OP");
  EXPECT_TRUE(TlvPutAgentData());
  EXPECT_TRUE(TlvPutSupplierData());
  EXPECT_EQ(Hex(Request()), Hex(Cat({T(1223, Cat({T(1044, S("OP")), T(1016, S("7701        "))})),
                                     T(1224, Cat({T(1225, S("SUP")), T(1171, S("+7900"))}))})));
}

// The version byte decides which tags follow the cashier: 1209 appears for 2 only, 1189 and 1188
// for 2 and 3, and none of them for 1. The no_versions argument drops 1189 and 1188 but keeps
// 1209.
TEST_F(TlvBuilder, DocCommonByVersion) {
  strcpy(iCashier, "IVANOV");
  struct Case {
    uint8_t ffd, cmd;
    bool no_versions;
    Bytes want;
  } cases[] = {
      {2, 0x02, false,
       Cat({T(1021, S("IVANOV")), T(1209, B({2})), T(1189, B({2})), T(1188, S("0110413"))})},
      {3, 0x02, false, Cat({T(1021, S("IVANOV")), T(1189, B({3})), T(1188, S("0110413"))})},
      {1, 0x02, false, T(1021, S("IVANOV"))},
      {2, 0x31, true, Cat({T(1021, S("IVANOV")), T(1209, B({2}))})},
  };
  for (auto& c : cases) {
    FnResetRequest();
    SetFfd(c.ffd);
    SetCommand(c.cmd);
    EXPECT_TRUE(TlvPutDocCommon(c.no_versions));
    EXPECT_EQ(Hex(Request()), Hex(c.want)) << int(c.ffd) << " " << int(c.cmd);
  }
  // the cashier's taxpayer number goes first
  FnResetRequest();
  SetFfd(3);
  strcpy(iINN, "500100732259");
  EXPECT_TRUE(TlvPutCashier());
  EXPECT_EQ(Hex(Request()), Hex(Cat({T(1203, S("500100732259")), T(1021, S("IVANOV"))})));
}

// For a receipt, the address and place are sent only when they differ from the registered ones.
// Command 0x8D sends the registered texts together with the user name, even though the document's
// own fields are empty.
TEST_F(TlvBuilder, PlaceOfSettlement) {
  SetRegText(kRegAddress, "ADDR");
  SetRegText(kRegPlace, "SHOP");
  SetRegText(kRegUser, "OOO");
  SetFfd(2);
  struct Case {
    const char* name;
    uint8_t cmd, modes;
    const char *addr, *place;
    Bytes want;
  } cases[] = {
      {"same as registered", 0x10, 0, "ADDR", "SHOP", {}},
      {"new address and place", 0x10, 0, "NEW", "ROOM", Cat({T(1009, S("NEW")), T(1187, S("ROOM"))})},
      {"closing of fiscal mode", 0x8D, 0, "", "",
       Cat({T(1048, S("OOO")), T(1009, S("ADDR")), T(1187, S("SHOP"))})},
  };
  for (auto& c : cases) {
    FnResetRequest();
    SetCommand(c.cmd);
    FlashHeader[kRegModes] = c.modes;
    strcpy(t1009, c.addr);
    strcpy(t1187, c.place);
    EXPECT_TRUE(TlvPutPlace());
    EXPECT_EQ(Hex(Request()), Hex(c.want)) << c.name;
  }
  // an automat without a registered address sends the user name only
  FnResetRequest();
  SetCommand(0x8D);
  FlashHeader[kRegModes] = 0x04;
  // Zeroing the first byte empties only the address; the registered place is still "SHOP", and the
  // expected bytes show that it is left out too.
  FlashHeader[kRegAddress] = 0;
  EXPECT_TRUE(TlvPutPlace());
  EXPECT_EQ(Hex(Request()), Hex(T(1048, S("OOO"))));
  // FFD 1.0 sends no place
  FnResetRequest();
  SetCommand(0x10);
  SetFfd(1);
  strcpy(t1187, "ROOM");
  t1009[0] = 0;
  EXPECT_TRUE(TlvPutPlace());
  EXPECT_EQ(FnRequestDataLen(), 0);
}

// Tax records start at CMOS offset 1902 and are 30 bytes apart, with the tag in the first word:
// tax 2 is at 1962.
void SetTax(unsigned t, uint16_t tag) { CmosSetW(1902 + 30 * t, tag); }

// The item is built three times with small changes to show which tags depend on tax, version and
// options. Fields not set again keep their values between the builds, so the order of the steps
// matters.
TEST_F(TlvBuilder, ItemStlv) {
  SetFfd(2);
  SetTax(0, 1102);
  SetTax(1, 1105);
  strcpy(BCD_Item.name, "MILK");
  BCD_Item.price = 7990;
  BCD_Item.quantity = 15000;  // 1.5
  BCD_Item.cost = 11985;
  BCD_Item.vat = 1998;
  BCD_Item.method = 4;
  BCD_Item.object = 1;
  BCD_Item.tax = 0;
  ASSERT_TRUE(TlvPutItem());
  // Values are low byte first: the price 7990 is 36 1F and the quantity is a places byte 4
  // followed by 15000 as 98 3A. Method 4 produces no 1214 tag here.
  Bytes body = Cat({T(1030, S("MILK")), T(1079, B({0x36, 0x1F})), T(1023, B({4, 0x98, 0x3A})),
                    T(1043, B({0xD1, 0x2E})), T(1212, B({1})), T(1199, B({1})), T(1200, B({0xCE, 0x07}))});
  EXPECT_EQ(Hex(Request()), Hex(T(1059, body)));
  // The count includes the four-byte header of 1059 itself.
  EXPECT_EQ(TLVBufCount, body.size() + 4);

  // tax 1105 under FFD 1.05: rate code 6 and a VAT of 0; the '~' marks cut
  FnResetRequest();
  // A '~' is removed together with the two characters after it, so "~AbBREAD~Xy" leaves BREAD.
  strcpy(BCD_Item.name, "~AbBREAD~Xy");
  BCD_Item.tax = 1;
  // An object of 0 means not given, so tag 1212 disappears from the result.
  BCD_Item.object = 0;
  ASSERT_TRUE(TlvPutItem());
  Bytes r = Request();
  Bytes want = T(1059, Cat({T(1030, S("BREAD")), T(1079, B({0x36, 0x1F})), T(1023, B({4, 0x98, 0x3A})),
                            T(1043, B({0xD1, 0x2E})), T(1199, B({6})), T(1200, B({0}))}));
  EXPECT_EQ(Hex(r), Hex(want));

  // the VAT sum left out by option bit 0x08; FFD 1.1 always sends 1214
  FnResetRequest();
  SetFfd(3);
  // The bit removes only the sum in 1200; the rate code in 1199 is still sent.
  CmosSetW(cmos::kParam4, 0x08);
  strcpy(BCD_Item.name, "X");
  ASSERT_TRUE(TlvPutItem());
  want = T(1059, Cat({T(1030, S("X")), T(1079, B({0x36, 0x1F})), T(1023, B({4, 0x98, 0x3A})),
                      T(1043, B({0xD1, 0x2E})), T(1214, B({4})), T(1199, B({6}))}));
  EXPECT_EQ(Hex(Request()), Hex(want));
}

// Under FFD 1.0 the tax goes out under its own tag, 1104, in place of 1199 and 1200. Its value
// here is the item's cost of 100, not the VAT of 7.
TEST_F(TlvBuilder, ItemDetailsAndFfd10Vat) {
  SetFfd(1);
  SetTax(2, 1104);
  strcpy(BCD_Item.name, "A");
  BCD_Item.price = 100;
  BCD_Item.quantity = 10000;
  BCD_Item.cost = 100;
  BCD_Item.vat = 7;
  BCD_Item.tax = 2;
  BCD_Item.method = 3;  // no name under method 3
  // The product code is stored in counted form; only its four data bytes reach the TLV, without
  // the length.
  ASSERT_TRUE(HexTextToCounted("444D0102", 8, BCD_Item.t1162, 32));
  // The excise text is converted to hundredths: "12.50" becomes 1250, which is E2 04.
  strcpy(BCD_Item.t1229, "12.50");
  strcpy(BCD_Item.t1230, "643");
  BCD_Item.agent = 2;
  strcpy(BCD_Item.t1226, "7702");
  ASSERT_TRUE(TlvPutItem());
  Bytes want = T(1059, Cat({T(1079, B({100})), T(1023, B({4, 0x10, 0x27})), T(1043, B({100})),
                            T(1162, B({0x44, 0x4D, 1, 2})), T(1229, B({0xE2, 0x04})), T(1230, S("643")),
                            T(1222, B({2})), T(1226, S("7702        ")), T(1104, B({100}))}));
  EXPECT_EQ(Hex(Request()), Hex(want));
  // Adding an item that carries a product code raises this counter by one.
  EXPECT_EQ(CMOS[kCmosMarkCount], 1);
}

// The bad sum in t1229 is found after the group has been opened and, in the order seen above,
// after the product code. The builder therefore has to restore the request length, the byte count
// and the mark counter together.
TEST_F(TlvBuilder, FailedItemLeavesNothing) {
  SetFfd(2);
  // A field is put in first so that the rollback has to return to this point and not simply empty
  // the request.
  ASSERT_TRUE(TlvPutText(1055, "\x01"));
  Bytes before = Request();
  uint16_t count = TLVBufCount;
  strcpy(BCD_Item.name, "MILK");
  ASSERT_TRUE(HexTextToCounted("444D01", 6, BCD_Item.t1162, 32));
  strcpy(BCD_Item.t1229, "abc");
  EXPECT_FALSE(TlvPutItem());
  EXPECT_EQ(Error(), 0x61);
  EXPECT_EQ(Sub(), 0xEE);
  EXPECT_EQ(Hex(Request()), Hex(before));
  EXPECT_EQ(TLVBufCount, count);
  EXPECT_EQ(CMOS[kCmosMarkCount], 0);
  // Unlike an overflow, a bad item does not mark the request as refused, so the fields already in
  // it remain usable.
  EXPECT_FALSE(FnRequestRefused());
}

TEST_F(TlvBuilder, TooLongForTheRequestIsRefusedWhole) {
  // The text plus its four-byte header leaves exactly six bytes free.
  std::string big(kFnDataMax - 10, 'x');
  ASSERT_TRUE(TlvPutText(1192, big.c_str()));
  uint16_t len = FnRequestDataLen();
  EXPECT_FALSE(TlvPutText(1191, "0123456789"));  // 14 bytes, 6 left
  EXPECT_EQ(FnRequestDataLen(), len);
  // The refusal is remembered even though the length is unchanged, so a caller can tell a complete
  // request from one that lost a field.
  EXPECT_TRUE(FnRequestRefused());
  EXPECT_EQ(Error(), kFnBadFieldError);
  // an STLV whose contents do not fit does not close
  FnResetRequest();
  // Eight bytes stay free, enough for the headers of the group and its field but not for the ten
  // characters. The failure thus comes after the group was opened.
  ASSERT_TRUE(TlvPutText(1192, std::string(kFnDataMax - 12, 'y').c_str()));
  strcpy(BCD_Item.t1075, "0123456789");
  EXPECT_FALSE(TlvPutAgentData());
  EXPECT_TRUE(FnRequestRefused());
}

// The same group is filled from two sources, depending on the command. A receipt gives the date as
// text, which is converted to Unix time; the correction command has it as a number already, so
// 1000 goes out unchanged as E8 03 00 00.
TEST_F(TlvBuilder, CorrectionBasis) {
  SetCommand(0x14);
  strcpy(t1178, "01.02.21");
  strcpy(t1179, "N5");
  ASSERT_TRUE(TlvPutCorrectionBasis());
  // 1 February 2021 00:00 UTC = 1612137600
  EXPECT_EQ(Hex(Request()), Hex(T(1174, Cat({T(1178, B({0x80, 0x44, 0x17, 0x60})), T(1179, S("N5"))}))));
  // the correction command takes its fields 12 and 13
  FnResetRequest();
  // The receipt's date and text are still set at this point, so the expected bytes also prove that
  // they are ignored under this command.
  SetCommand(0x3C);
  ClearCData();
  CData[12].present = 1;
  CData[12].dw = 1000;
  CData[13].present = 1;
  // The field's text runs up to the FS, which is not counted in len and must not reach the TLV.
  CData[13].text = "ORD\x1C";
  CData[13].len = 3;
  ASSERT_TRUE(TlvPutCorrectionBasis());
  EXPECT_EQ(Hex(Request()), Hex(T(1174, Cat({T(1178, B({0xE8, 0x03, 0, 0})), T(1179, S("ORD"))}))));
}

}  // namespace
