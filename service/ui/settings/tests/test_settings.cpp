// The settings store on a device root: values by group and name, the saved
// file (atomic, 0600 in a 0700 folder) reloading to the same tree, a file of
// another root element, a broken file kept aside; the service password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "kkt/clock.h"
#include "kkt_test.h"
#include "svc_password.h"
#include "svc_settings.h"

namespace {

constexpr const char* kFile = "/home/user0/kkt/kktdata/kktsettings.xml";

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { SvcSettings_Reset(); }
  void TearDown() override { SvcSettings_Reset(); }
  kkt::test::DeviceRoot root;
};

TEST_F(Settings, ValuesSavedReloadedWithSpacesAndModes) {
  SvcSettings_Load();  // no file: an empty tree
  ASSERT_NE(SvcSettings_Root(), nullptr);
  EXPECT_EQ(SvcSettings_Get("CmdSetHeader", "Header"), nullptr);
  SvcSettings_Set("CmdSetHeader", "Header", "  ООО Ромашка  \n строка 2 ");
  SvcSettings_Set("CmdCloseShift", "Operator", "Иванов");
  SvcSettings_Set("CmdCloseShift", "OperatorINN", "7701");
  SvcSettings_Set("CmdCloseShift", "Operator", "Петров");  // again: one element, now last
  EXPECT_EQ(SvcSettings_Get("CmdCloseShift", "Nope"), nullptr);
  EXPECT_EQ(SvcSettings_Get(nullptr, "Operator"), nullptr);
  ASSERT_EQ(SvcSettings_Save(), 0);

  struct stat st;
  ASSERT_EQ(stat(root.path(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(root.path("/home/user0/kkt/kktdata").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(root.exists(std::string(kFile) + ".tmp"));
  std::string text = root.read_file(kFile);
  EXPECT_LT(text.find("<OperatorINN>"), text.find("<Operator>"));

  SvcSettings_Load();
  EXPECT_STREQ(SvcSettings_Get("CmdSetHeader", "Header"), "  ООО Ромашка  \n строка 2 ");
  EXPECT_STREQ(SvcSettings_Get("CmdCloseShift", "Operator"), "Петров");
  EXPECT_STREQ(SvcSettings_Get("CmdCloseShift", "OperatorINN"), "7701");
  EXPECT_NE(SvcSettings_GetNode("settings/CmdCloseShift"), nullptr);
  EXPECT_EQ(SvcSettings_Close(), 0);
  EXPECT_EQ(SvcSettings_Root(), nullptr);
}

TEST_F(Settings, OtherRootElementReadsNothingStoresNothing) {
  const std::string other = "<?xml version=\"1.0\"?><config><conn><Default>x</Default></conn></config>";
  root.write_file(kFile, other);
  SvcSettings_Load();
  EXPECT_EQ(SvcSettings_Get("conn", "Default"), nullptr);
  SvcSettings_Set("conn", "Default", "y");
  EXPECT_EQ(SvcSettings_Get("conn", "Default"), nullptr);
  ASSERT_EQ(SvcSettings_Save(), 0);
  EXPECT_NE(root.read_file(kFile).find("<config>"), std::string::npos);
}

TEST_F(Settings, BrokenFileKeptAsideBeforeTheFirstSave) {
  const std::string broken = "<?xml version=\"1.0\"?><settings><conn><Default>gprs</Default></conn";
  root.write_file(kFile, broken);
  SvcSettings_Load();
  EXPECT_EQ(SvcSettings_Get("conn", "Default"), nullptr);
  SvcSettings_Set("CmdFromCash", "Seller", "A");
  ASSERT_EQ(SvcSettings_Save(), 0);
  EXPECT_EQ(root.read_file(std::string(kFile) + ".bad"), broken);
  SvcSettings_Load();
  EXPECT_STREQ(SvcSettings_Get("CmdFromCash", "Seller"), "A");
  // a second broken file does not replace the first one kept
  root.write_file(kFile, "<?xml version=\"1.0\"?><settings></wrong>");
  SvcSettings_Load();
  ASSERT_EQ(SvcSettings_Close(), 0);  // no tree: nothing written, the file stays
  EXPECT_FALSE(root.exists(std::string(kFile) + ".bad1"));
  SvcSettings_Load();
  SvcSettings_Set("CmdFromCash", "Seller", "B");
  ASSERT_EQ(SvcSettings_Close(), 0);
  EXPECT_EQ(root.read_file(std::string(kFile) + ".bad"), broken);
  EXPECT_EQ(root.read_file(std::string(kFile) + ".bad1"), "<?xml version=\"1.0\"?><settings></wrong>");
}

TEST_F(Settings, PasswordPlainEntryMigratedDefaultAndDelay) {
  SvcPassword_SetFailDelay(0);
  SvcSettings_Load();
  // no entry: the default holds, and is stored hashed at the good login
  EXPECT_EQ(SvcPassword_Check("1234"), 0);
  EXPECT_EQ(SvcPassword_Check(kSvcDefaultPassword), 1);
  std::string stored = SvcSettings_Get("Service", "Password");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u);
  // a plain entry a technician wrote
  SvcSettings_Set("Service", "Password", "4321");
  EXPECT_EQ(SvcPassword_Check("432"), 0);
  EXPECT_EQ(SvcPassword_Check("43210"), 0);
  EXPECT_STREQ(SvcSettings_Get("Service", "Password"), "4321");
  EXPECT_EQ(SvcPassword_Check("4321"), 1);
  stored = SvcSettings_Get("Service", "Password");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_EQ(stored.find("4321"), std::string::npos);
  SvcSettings_Load();  // saved
  EXPECT_EQ(std::string(SvcSettings_Get("Service", "Password")), stored);
  EXPECT_EQ(SvcPassword_Check("4321"), 1);
  EXPECT_EQ(SvcPassword_Check("0000"), 0);
  // two hashes of one password differ (salted)
  EXPECT_NE(SvcPassword_Hash("4321"), SvcPassword_Hash("4321"));
  EXPECT_EQ(SvcPassword_Matches("pbkdf2-sha256$5$zz$00", "4321"), 0);
  // the delay after a failure
  SvcPassword_SetFailDelay(200);
  uint64_t t = kkt_now_ms();
  EXPECT_EQ(SvcPassword_Check("9999"), 0);
  EXPECT_GE(kkt_now_ms() - t, 200u);
}

}  // namespace
