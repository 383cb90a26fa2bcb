// The QR-payment client's settings and request identifiers, without a
// screen: the rules of idqr, timeout, period and the scope host, the
// refusals of incomplete settings, and rq_uid never repeated.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kkt_test.h"
#include "libpos.h"
#include "sberqr.h"
#include "sberqr_internal.h"
#include "settings.h"

namespace {

// Load only puts the file in place and has the settings module read it; the client reads its own
// element later, in SberQR_LoadSettings, so a test can tell a file that fails to load from
// settings the client refuses.
class SberQrSettingsTest : public ::testing::Test {
 protected:
  // Loads settings.xml with the service element's attributes.
  bool Load(const std::string& attrs) {
    root.write_file("/home/user0/cortalyfn/data/settings.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cortalyfn><sberqr " + attrs + "/></cortalyfn>\n");
    // The client's settings are read back without a handle, so they outlive one table row; the
    // reset keeps a row from being judged by the one before.
    SberQR_Reset();
    return Settings_LoadFrom(root.path("/home/user0/cortalyfn/data/settings.xml").c_str()) >= 0;
  }
  kkt::test::DeviceRoot root;
};

TEST_F(SberQrSettingsTest, AttributeRules) {
  // Read at run time because it is the expected idqr wherever the attribute is absent or longer
  // than 20 characters.
  char sn[11] = {};
  sys_get_sn(sn, sizeof sn);
  const std::string base = "url=\"https://api.test:8443/ru/prod\" id=\"i\" sec=\"s\" ";
  // A value out of range falls back to the default and is not clamped: timeout 61 gives 30, not
  // 60, and period 11 gives 2, not 10. Text after the digits spoils the number too, so "5x" gives
  // 30, not 5. Without scopehost the scope is the host of the url, with neither port nor path.
  struct Case {
    std::string attrs;
    int loaded;
    unsigned timeout, period;
    std::string idqr, scope;
  } cases[] = {
      {"", 1, 30, 2, sn, "api.test"},
      {"idqr=\"12345678901234567890\"", 1, 30, 2, "12345678901234567890", "api.test"},
      {"idqr=\"123456789012345678901\"", 1, 30, 2, sn, "api.test"},  // 21: the serial number
      {"timeout=\"0\" period=\"11\"", 1, 30, 2, sn, "api.test"},
      {"timeout=\"61\" period=\"0\"", 1, 30, 2, sn, "api.test"},
      {"timeout=\"60\" period=\"10\"", 1, 60, 10, sn, "api.test"},
      {"timeout=\"1\" period=\"1\"", 1, 1, 1, sn, "api.test"},
      {"timeout=\"5x\"", 1, 30, 2, sn, "api.test"},
      {"scopehost=\"api.sberbank.ru\"", 1, 30, 2, sn, "api.sberbank.ru"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    ASSERT_TRUE(Load(base + c.attrs));
    EXPECT_EQ(SberQR_LoadSettings(nullptr), c.loaded);
    SberQrSettings s = SberQR_CurrentSettings();
    EXPECT_EQ(s.timeout, c.timeout);
    EXPECT_EQ(s.period, c.period);
    EXPECT_EQ(std::string(s.idQr), c.idqr);
    EXPECT_EQ(std::string(s.scopeHost), c.scope);
  }
}

TEST_F(SberQrSettingsTest, IncompleteOrPlainSettingsAreRefused) {
  // The first three rows each lack one of url, id and sec; the last two have all three but a
  // scheme other than https.
  for (const char* attrs : {"id=\"i\" sec=\"s\"", "url=\"https://h/\" sec=\"s\"", "url=\"https://h/\" id=\"i\"",
                            "url=\"http://h/\" id=\"i\" sec=\"s\"", "url=\"ftp://h/\" id=\"i\" sec=\"s\""}) {
    SCOPED_TRACE(attrs);
    ASSERT_TRUE(Load(attrs));
    EXPECT_EQ(SberQR_LoadSettings(nullptr), 0);
  }
  // Written directly, since Load always adds the sberqr element, and here it must be missing
  // altogether.
  root.write_file("/home/user0/cortalyfn/data/settings.xml", "<cortalyfn/>\n");
  ASSERT_GE(Settings_LoadFrom(root.path("/home/user0/cortalyfn/data/settings.xml").c_str()), 0);
  EXPECT_EQ(SberQR_LoadSettings(nullptr), 0);
}

// A burst of requests within one second: 32 characters each, none the same.
TEST_F(SberQrSettingsTest, RequestIdentifiersNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    std::string id = SberQR_MakeRqUid();
    EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

}  // namespace
