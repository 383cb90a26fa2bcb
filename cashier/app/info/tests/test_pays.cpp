// Payment types from the settings: duplicates, the 17th entry, names cut at 7.
#include <string>

#include "pays.h"
#include "settings_fixture.h"
#include "xmltext.h"

namespace {

TEST_F(SettingsTest, PayTypesTable) {
  std::string pays;
  pays += "<pay index=\"1\" id=\"НАЛ\"/>";
  pays += "<pay index=\"2\" id=\"КАРТА\"/>";
  pays += "<pay index=\"1\" id=\"ДУБЛЬ\"/>";          // a duplicate index: the first wins
  pays += "<pay index=\"3\"/><pay id=\"БЕЗ\"/>";        // one of the two missing: skipped
  pays += "<pay index=\"4\" id=\"ОЧЕНЬДЛИННОЕ\"/>";    // cut to 7 characters
  pays += "<pay index=\"x105\" id=\"HEX\"/>";          // 0x105: its low byte 5
  for (int i = 6; i < 20; ++i) pays += "<pay index=\"" + std::to_string(i) + "\" id=\"P" + std::to_string(i) + "\"/>";
  WriteSettings("<cortalyfn><shift><paysfn>" + pays + "</paysfn></shift></cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  EXPECT_EQ(Pays_Load(), 16);
  EXPECT_EQ(Pays_Any(), 1);
  char cp[32];
  Xml_TextCp1251("НАЛ", cp, sizeof cp);
  EXPECT_STREQ(Pays_NameByIndex(1), cp);
  EXPECT_STREQ(Pays_NameByIndex(0x101), cp);  // the low byte
  Xml_TextCp1251("ОЧЕНЬДЛ", cp, sizeof cp);
  EXPECT_STREQ(Pays_NameByIndex(4), cp);
  EXPECT_STREQ(Pays_NameByIndex(5), "HEX");
  EXPECT_STREQ(Pays_NameByIndex(16), "P16");   // the 16th entry
  EXPECT_STREQ(Pays_NameByIndex(17), "17");    // the 17th was ignored
  EXPECT_STREQ(Pays_NameByIndex(3), "3");
  Xml_TextCp1251("КАРТА", cp, sizeof cp);
  EXPECT_EQ(Pays_IndexByName(cp), 2u);
  EXPECT_EQ(Pays_IndexByName("3"), 3u);
  EXPECT_EQ(Pays_IndexByName("abc"), 0u);
  EXPECT_EQ(Pays_IndexByName("HEX"), 5u);
  WriteSettings("<cortalyfn/>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  EXPECT_EQ(Pays_Load(), 0);
  EXPECT_EQ(Pays_Any(), 0);
}

}  // namespace
