// ShiftSettings (keys, defaults, parses), the payment menu and tax table it
// fills, and the printer and fiscal parameters sent through the port.
#include <string.h>

#include <string>

#include "pay_tables.h"
#include "scripted_port.h"
#include "settings_fixture.h"
#include "shift_settings.h"
#include "xmltext.h"

namespace {

// GoogleTest builds a new fixture for each test, so the shared port starts empty. Within one test
// it keeps everything it was sent, which is why the tables that check the traffic declare a port
// of their own for each case.
class ShiftTest : public SettingsTest {
 protected:
  // Writes and loads a whole new settings tree with inner under the root. The ASSERT ends only
  // this function, not the test that called it, so after a failed load the test still runs on.
  void Load(const std::string& inner) {
    WriteSettings("<cortalyfn>" + inner + "</cortalyfn>");
    ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  }
  cfntest::ScriptedPort port;
};

TEST_F(ShiftTest, DefaultsWithoutKeys) {
  Load("<shift/>");
  ASSERT_EQ(Shift_LoadSettings(&port), 0);
  ShiftSettings* s = Shift_GetSettings();
  EXPECT_EQ(s->useshiftnumber, 1);
  EXPECT_EQ(s->goodcalcmethod, 4);
  EXPECT_EQ(s->goodcalcobject, 1);
  EXPECT_STREQ(s->maxdiscount, "99.99");
  EXPECT_EQ(s->clientaskcontacts, 1);
  EXPECT_EQ(s->flag1, 1);
  EXPECT_EQ(s->lowchargelevel, 0);
  EXPECT_EQ(s->xmlreport, 0);
  EXPECT_EQ(s->textreport, 0);
  // Once the tree is freed, loading must answer -1 and not quietly succeed with the defaults
  // checked above.
  Settings_Free();
  EXPECT_EQ(Shift_LoadSettings(&port), -1);
}

// Each row gives raw attributes, the field to look at and its value as text. Out-of-range
// lowchargelevel values, 51 and -1, fall to 0 and are not clamped to the nearer end. The text
// "x10" is 16 to a key that reads hex, but 0 to autoaddposition, whose parse stops at the x. The
// goodname row expects CP1251 bytes from UTF-8 input.
TEST_F(ShiftTest, KeysAndParsesTable) {
  struct {
    std::string attrs;
    std::string field;
    std::string want;
  } cases[] = {
      {"maxdiscount=\"5\"", "maxdiscount", "5.00"},
      {"maxdiscount=\"12.345\"", "maxdiscount", "12.34"},  // five characters, then two places
      {"maxdiscount=\"7.5\"", "maxdiscount", "7.50"},
      {"maxdiscount=\"123456789\"", "maxdiscount", "12345.00"},
      {"lowchargelevel=\"51\"", "lowchargelevel", "0"},
      {"lowchargelevel=\"-1\"", "lowchargelevel", "0"},
      {"lowchargelevel=\"50\"", "lowchargelevel", "50"},
      {"lowchargelevel=\"20\"", "lowchargelevel", "20"},
      {"useshiftnumber=\"0\"", "useshiftnumber", "0"},
      {"useshiftnumber=\"-3\"", "useshiftnumber", "-3"},  // strtol keys keep a sign
      {"hidefrcommands=\"x10\"", "hidefrcommands", "16"}, // zuext_StrToUint keys read hex
      {"autoaddposition=\"x10\"", "autoaddposition", "0"},
      {"notprintshiftclose=\"7\"", "notprintshiftclose", "1"},
      {"goodcalcmethod=\"260\"", "goodcalcmethod", "4"},   // the low byte of 260
      {"goodname=\"Товар\"", "goodname", "\xD2\xEE\xE2\xE0\xF0"},
      {"clientphoneprefix=\"+7\"", "clientphoneprefix", "+7"},
      {"enachequecomment=\"1\"", "enachequecomment", "1"},
      {"usebarscan=\"1\"", "usebarscan", "1"},
  };
  for (auto& c : cases) {
    Load("<shift><settings " + c.attrs + "/></shift>");
    ASSERT_EQ(Shift_LoadSettings(&port), 0);
    ShiftSettings* s = Shift_GetSettings();
    std::string got;
    // A field name without a branch here leaves got empty, so a new row with a new field needs its
    // own branch. usebarscan is set by the same element but is read through its own getter, not
    // the struct.
    if (c.field == "maxdiscount") got = s->maxdiscount;
    else if (c.field == "lowchargelevel") got = std::to_string(s->lowchargelevel);
    else if (c.field == "useshiftnumber") got = std::to_string(s->useshiftnumber);
    else if (c.field == "hidefrcommands") got = std::to_string(s->hidefrcommands);
    else if (c.field == "autoaddposition") got = std::to_string(s->autoaddposition);
    else if (c.field == "notprintshiftclose") got = std::to_string(s->notprintshiftclose);
    else if (c.field == "goodcalcmethod") got = std::to_string(s->goodcalcmethod);
    else if (c.field == "goodname") got = s->goodname;
    else if (c.field == "clientphoneprefix") got = s->clientphoneprefix;
    else if (c.field == "enachequecomment") got = std::to_string(s->enachequecomment);
    else if (c.field == "usebarscan") got = std::to_string(Settings_GetUseBarScan());
    EXPECT_EQ(got, c.want) << c.attrs;
  }
  // goodcalcmethod=260 is 4 by its low byte (260 & 0xFF == 4); 300 gives 44
  Load("<shift><settings goodcalcmethod=\"300\"/></shift>");
  // The 260 row alone proves little, because 4 is also the default. 300 - 256 = 44 shows that the
  // value really is cut to a byte.
  Shift_LoadSettings(&port);
  EXPECT_EQ(Shift_GetSettings()->goodcalcmethod, 44);
}

// The text report follows log's disable attribute inverted: "1" gives 0 and "0" gives 1, while a
// missing log element gives 0, as the defaults test shows. The logxml element here has no disable
// attribute and turns the XML report on.
TEST_F(ShiftTest, SectionsBesideTheSettings) {
  Load("<shift><ofd mode=\"2\" cardstop=\"1\"/><goodlist mode=\"search\"/></shift>"
       "<logxml mustupload=\"1\"/><log disable=\"1\" mustupload=\"1\"/>");
  Shift_LoadSettings(&port);
  ShiftSettings* s = Shift_GetSettings();
  EXPECT_EQ(s->ofdmode, 2);
  EXPECT_EQ(s->cardstop, 1);
  EXPECT_EQ(s->goodlistsearch, 1);
  EXPECT_EQ(s->xmlreport, 1);
  EXPECT_EQ(s->xmlreportmustupload, 1);
  EXPECT_EQ(s->textreport, 0);
  EXPECT_EQ(s->textreportmustupload, 1);
  // A second load must replace the earlier values: goodlistsearch goes from 1 back to 0 and
  // textreport from 0 to 1.
  Load("<shift><goodlist mode=\"list\"/></shift><log disable=\"0\"/>");
  Shift_LoadSettings(&port);
  EXPECT_EQ(Shift_GetSettings()->goodlistsearch, 0);
  EXPECT_EQ(Shift_GetSettings()->textreport, 1);
}

// Entries keep document order, whether they come from payment or item elements, and take their
// values from child elements or attributes. An element is added when it has both index and type,
// or when it has a name and its type is 0, a missing index then counting as 0. Of the twelve
// elements here three are skipped, which leaves nine. A name too long for the table is stored
// empty, not cut, and its entry stays.
TEST_F(ShiftTest, PaymentMenuFromTheTotalDialog) {
  Load("<shift><totaldialog>\n"
       "  <payment><fiscalindex>0</fiscalindex><typeofpayment>1</typeofpayment><name>НАЛИЧНЫЕ</name></payment>\n"
       "  <payment><fiscalindex>1</fiscalindex><name>без типа</name></payment>\n"       // type 0, named: added
       "  <payment><fiscalindex>2</fiscalindex><typeofpayment>2</typeofpayment></payment>\n"
       "  <payment><typeofpayment>3</typeofpayment><name>no index</name></payment>\n"  // neither rule: skipped
       "  <payment name=\"Плоский\"/>\n"
       "  <payment/>\n"
       "  <item typeofpayment=\"2\" name=\"КАРТА\" fiscalindex=\"1\"/>\n"
       "  <item mode=\"4\" name=\"QR\" index=\"3\"/>\n"
       "  <item name=\"ПРОСТО\"/>\n"
       "  <item mode=\"1\" name=\"без индекса\"/>\n"                                    // type without index: skipped
       "  <item index=\"255\" mode=\"0\" name=\"АННУЛИРОВАТЬ ЧЕК\"/>\n"
       "  <item index=\"5\" mode=\"1\" name=\"ОЧЕНЬ ДЛИННОЕ ИМЯ ОПЛАТЫ БОЛЬШЕ ТРИДЦАТИ ОДНОГО\"/>\n"
       "  <fontindex>3</fontindex>\n"
       "</totaldialog></shift>");
  ASSERT_EQ(Shift_LoadSettings(&port), 0);
  struct {
    unsigned index, kind;
    const char* name;  // UTF-8 here, CP1251 in the table
  } want[] = {{0, 1, "НАЛИЧНЫЕ"}, {1, 0, "без типа"}, {2, 2, ""},    {0, 0, "Плоский"}, {1, 2, "КАРТА"},
              {3, 4, "QR"},       {0, 0, "ПРОСТО"},   {255, 0, "АННУЛИРОВАТЬ ЧЕК"}, {5, 1, ""}};
  // This has to be an ASSERT: the loop below runs to the table's count, and a larger count would
  // read past the end of want.
  ASSERT_EQ(PayMenu_Count(), sizeof want / sizeof want[0]);
  for (unsigned i = 0; i < PayMenu_Count(); ++i) {
    char cp[64];
    Xml_TextCp1251(want[i].name, cp, sizeof cp);
    EXPECT_EQ(PayMenu_Table()[i].index, want[i].index) << i;
    EXPECT_EQ(PayMenu_Table()[i].kind, want[i].kind) << i;
    EXPECT_STREQ(PayMenu_Table()[i].name, cp) << i;
  }
  EXPECT_EQ(PayMenu_GetFontIndex(), 3);
  // Kind 4 belongs to the QR entry alone. Kind 3 stood only on the payment without an index, so
  // finding it would mean that the skipped element got in.
  EXPECT_EQ(PayMenu_FindByKind(4)->index, 3);
  EXPECT_EQ(PayMenu_FindByKind(3), nullptr);
  // at most sixteen entries
  PayMenu_Clear();
  // The table was cleared first because the nine loaded entries would use up part of the sixteen
  // places. The seventeenth add is refused with -1 and leaves the count as it was.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PayMenu_Add(i, 1, "x"), 0);
  EXPECT_EQ(PayMenu_Add(16, 1, "x"), -1);
  EXPECT_EQ(PayMenu_Count(), 16u);
}

// Each tax with an index costs one 0x59 request, and the one without an index is skipped before
// anything is sent, hence three requests for four elements. The single scripted answer serves all
// three, so every row gets the rate 20.00.
TEST_F(ShiftTest, TaxTableAsksTheRegisterForRates) {
  port.answers[0x59] = {"01", "\x8D\x84\x91 20%", "20.00"};  // the register's name in CP866
  Load("<shift><taxdialog>"
       "<tax index=\"1\" name=\"НДС 20\" id=\"A\"/>"
       "<tax index=\"2\" id=\"Б\"/>"
       "<tax name=\"без индекса\"/>"
       "<tax index=\"259\" id=\"LABEL-TOO-LONG-16\"/>"
       "</taxdialog></shift>");
  ASSERT_EQ(Shift_LoadSettings(&port), 0);
  ASSERT_EQ(Tax_Count(), 3u);
  EXPECT_EQ(port.Codes(), (std::vector<int>{0x59, 0x59, 0x59}));
  for (auto& s : port.sent) EXPECT_FALSE(s.with_ui);
  EXPECT_EQ(port.sent[2].fields[0], "03");  // 259: its low byte
  char cp[64];
  Xml_TextCp1251("НДС 20", cp, sizeof cp);
  EXPECT_STREQ(Tax_Table()[0].name, cp);
  // The getters and finders work with the register's tax index, which starts at 1 here, while
  // Tax_Table() is addressed by position from 0. Index 1 is therefore position 0.
  EXPECT_STREQ(Tax_GetLabel(1), "A");
  EXPECT_STREQ(Tax_GetRate(1), "20.00");
  // The register's name arrives in CP866 and is stored in CP1251: the bytes 8D 84 91 become CD C4
  // D1.
  EXPECT_STREQ(Tax_Table()[1].name, "\xCD\xC4\xD1 20%");  // no name given: the register's
  EXPECT_STREQ(Tax_Table()[2].label, "");  // a label over 15 characters is dropped
  Xml_TextCp1251("Б", cp, sizeof cp);
  EXPECT_EQ(Tax_FindByLabel(cp), 2);
  // The third row has an empty label after its long one was dropped, yet a search for an empty
  // label must not find it.
  EXPECT_EQ(Tax_FindByLabel(""), -1);
  // All three rows have this rate, so the first one in the table wins.
  EXPECT_EQ(Tax_FindByRate("20.00"), 1);
  EXPECT_EQ(Tax_FindByRate("10.00"), -1);
  EXPECT_STREQ(Tax_GetRate(9), "");
  EXPECT_EQ(Shift_LoadTaxItems(&port, nullptr), -1);
}

// One known attribute is enough to send the whole block, with the fields not given going out as 0.
// Values are cut to a byte, so 258 becomes 2, and "x0A" is read as hex 10. With no known
// attribute, or no printer element, nothing is sent and the result is still 0.
TEST_F(ShiftTest, PrinterParametersTable) {
  struct {
    std::string printer;
    bool sent;
    uint8_t b0, b2, b3;
  } cases[] = {
      {"<printer linefeed=\"3\" qrpixelwidth=\"4\" notusefiscalmark=\"1\"/>", true, 3, 4, 1},
      {"<printer qrpixelwidth=\"x0A\"/>", true, 0, 10, 0},
      {"<printer linefeed=\"258\"/>", true, 2, 0, 0},
      {"<printer other=\"1\"/>", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (auto& c : cases) {
    cfntest::ScriptedPort p;
    Load(c.printer);
    EXPECT_EQ(Settings_ApplyPrinterParams(&p), 0) << c.printer;
    // Guards the params[0] access below. The port is new for each case, so one block means this
    // case sent exactly one.
    ASSERT_EQ(p.params.size(), c.sent ? 1u : 0u) << c.printer;
    if (!c.sent) continue;
    const KX_PRN_PARAM& k = p.params[0];
    EXPECT_EQ(k.linefeed, c.b0);
    EXPECT_EQ(k.density, 0);
    EXPECT_EQ(k.qrpixelwidth, c.b2);
    EXPECT_EQ(k.notusefiscalmark, c.b3);
    EXPECT_EQ(k.feed, 0);
    EXPECT_EQ(p.param_timeouts[0], 1000u);
  }
  Load("<printer linefeed=\"1\"/>");
  EXPECT_EQ(Settings_ApplyPrinterParams(nullptr), -1);  // no port: said, not skipped
  // The port's own error code must come back unchanged, not folded into -1.
  port.param_result = -4;
  EXPECT_EQ(Settings_ApplyPrinterParams(&port), -4);
}

// Each params element that names a value runs read 0x4D, write 0x4C, read 0x4D. The first read
// supplies the words the element leaves out, so param2="1" sends "0011", "0100", "0033". The
// linefeed attribute fills the third word. The fourth is sent for build 413 but not for 238, and
// only when param4 is given. An element without attributes is read and not written.
TEST_F(ShiftTest, ShiftOpeningParamsTable) {
  struct {
    std::string params;
    unsigned build;
    std::vector<int> codes;
    std::vector<std::string> set_fields;
  } cases[] = {
      // words travel low byte first: "0011" is 0x1100, param4 7 is "0700"
      {"<params param4=\"7\"/>", 413, {0x4D, 0x4C, 0x4D}, {"0011", "0022", "0033", "0700"}},
      {"<params param4=\"7\"/>", 238, {0x4D, 0x4C, 0x4D}, {"0011", "0022", "0033"}},
      {"<params param1=\"x0100\" linefeed=\"5\"/>", 413, {0x4D, 0x4C, 0x4D}, {"0001", "0022", "0500"}},
      {"<params/>", 413, {0x4D}, {}},
      {"<params param2=\"1\"/><params param1=\"2\"/>", 413, {0x4D, 0x4C, 0x4D, 0x4D, 0x4C, 0x4D}, {"0011", "0100", "0033"}},
  };
  for (auto& c : cases) {
    cfntest::ScriptedPort p;
    p.build = c.build;
    p.answers[0x4D] = {"0011", "0022", "0033"};
    Load("<shift>" + c.params + "</shift>");
    EXPECT_EQ(Settings_SyncFiscalParams(&p), 0);
    EXPECT_EQ(p.Codes(), c.codes) << c.params << " build " << c.build;
    if (c.codes.size() > 1) {
      // sent[1] is the first write. With two params elements the second write is covered only by
      // the list of codes.
      EXPECT_EQ(p.sent[1].fields, c.set_fields) << c.params << " build " << c.build;
      EXPECT_EQ(p.sent[1].timeout_ms, 5000u);
    }
  }
  // a failing read sends nothing for its element
  cfntest::ScriptedPort p;
  p.errors[0x4D] = -2;
  Load("<shift><params param1=\"1\"/></shift>");
  Settings_SyncFiscalParams(&p);
  EXPECT_EQ(p.Codes(), (std::vector<int>{0x4D}));
  EXPECT_EQ(Settings_SyncFiscalParams(nullptr), -1);
}

// A payment is read with 0x4B and written back with 0x4A, the given attributes replacing fields of
// the answer. An index alone changes nothing, so it causes no traffic, and neither does a payment
// without an index. A course that is too long gives "1.00", as does a missing one when the
// register's is empty. The mask is cut to a byte: x1FF is sent as "FF".
TEST_F(ShiftTest, PaymentTypesTable) {
  struct {
    std::string payment;
    std::vector<int> codes;
    std::vector<std::string> set_fields;
  } cases[] = {
      {"<payment index=\"2\"/>", {}, {}},
      {"<payment index=\"2\" exchangecourse=\"2.50\"/>", {0x4B, 0x4A}, {"02", "CARD", "01", "00", "03", "0F", "2.50"}},
      {"<payment index=\"2\" exchangecourse=\"123456789012345\"/>", {0x4B, 0x4A},
       {"02", "CARD", "01", "00", "03", "0F", "1.00"}},
      {"<payment index=\"3\" name=\"ОПЛАТА ОЧЕНЬ ДЛИННАЯ ПО QR\" secondline=\"0\" maskofoper=\"x1FF\"/>",
       {0x4B, 0x4A}, {"03", "", "00", "00", "03", "FF", "1.00"}},
      {"<payment name=\"no index\"/>", {}, {}},
  };
  for (auto& c : cases) {
    cfntest::ScriptedPort p;
    p.answers[0x4B] = {"02", "CARD", "01", "00", "03", "0F", ""};
    Load("<shift><payments>" + c.payment + "</payments></shift>");
    EXPECT_EQ(Settings_SyncFiscalParams(&p), 0);
    EXPECT_EQ(p.Codes(), c.codes) << c.payment;
    // Rows that expect no traffic have an empty set_fields, so they must leave here before its
    // second element is read.
    if (c.codes.size() < 2) continue;
    std::vector<std::string> got = p.sent[1].fields;
    // An empty name in the table marks a row whose name is checked by length only. CP866 takes one
    // byte per character, so size() counts characters; the name is then cleared to let the other
    // fields be compared.
    if (c.set_fields[1].empty()) {
      // the name cut to 19 characters, sent in CP866 by the builder
      EXPECT_EQ(got[1].size(), 19u) << c.payment;
      got[1].clear();
    }
    EXPECT_EQ(got, c.set_fields) << c.payment;
  }
  // a failing read leaves the payment as it is in the register
  cfntest::ScriptedPort p;
  // The failure is a positive code here and a negative one in the params test; both must stop the
  // write.
  p.errors[0x4B] = 3;
  Load("<shift><payments><payment index=\"1\" name=\"X\"/></payments></shift>");
  Settings_SyncFiscalParams(&p);
  EXPECT_EQ(p.Codes(), (std::vector<int>{0x4B}));
}

}  // namespace
