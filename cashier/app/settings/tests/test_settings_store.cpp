// The settings store on settings.xml: load results, the session counter,
// accessors, atomic saves (also under kill -9) and the modes of what it
// writes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "atomic_file.h"
#include "settings_fixture.h"

namespace {

// Runs the store on real files below a test root and checks both the returned codes and the bytes
// left on disk. Failures are staged in the file system: unusable content, a folder where the
// temporary file belongs, and a child process killed while it saves. Settings_Load raises the
// session counter and rewrites the file, so tests that need the file's own values unchanged load
// with Settings_LoadFrom. The last test checks the path helpers alone, without the store.
TEST_F(SettingsTest, UnusableFilesAreReportedAndKept) {
  struct {
    const char* name;
    const char* content;  // null: no file
    int want;
  } cases[] = {
      {"missing", nullptr, SETTINGS_MISSING},
      {"not xml", "<cortalyfn session_num=\"3\"><shift>", SETTINGS_BAD_XML},
      {"other root", "<?xml version=\"1.0\"?>\n<settings session_num=\"3\"/>\n", SETTINGS_NO_ROOT},
      {"empty", "", SETTINGS_BAD_XML},
  };
  for (auto& c : cases) {
    // Drops the file of the row before, which the failed load has left in place.
    unlink(Settings_Path());
    if (c.content) WriteSettings(c.content);
    EXPECT_EQ(Settings_Load(), c.want) << c.name;
    EXPECT_EQ(Settings_GetRoot(), nullptr) << c.name;
    // With no tree there is nothing to save, so the unusable file can't be overwritten.
    EXPECT_EQ(Settings_Save(), -1) << c.name;
    EXPECT_EQ(Settings_CheckFile(Settings_Path()), c.want) << c.name;
    if (c.content) {
      EXPECT_EQ(ReadSettings(), c.content) << c.name;
    } else {
      EXPECT_FALSE(root_.exists(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME)) << c.name;
    }
  }
}

TEST_F(SettingsTest, SessionCounterStartsAtZeroAndCountsStarts) {
  WriteSettings("<cortalyfn><shift><settings maxdiscount=\"5\"/></shift></cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  // No counter in the file gives 0; the next load reads back the saved 0 and makes it 1.
  EXPECT_STREQ(Settings_GetAttr("cortalyfn", "session_num"), "0");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  EXPECT_STREQ(Settings_GetAttr("cortalyfn", "session_num"), "1");
  // the file holds it too, whole, with what else it had
  Settings_Free();
  // Settings_LoadFrom does not count, so 1 is what the file holds; Settings_Load would show 2.
  ASSERT_EQ(Settings_LoadFrom(Settings_Path()), SETTINGS_OK);
  EXPECT_STREQ(Settings_GetAttr("cortalyfn", "session_num"), "1");
  EXPECT_STREQ(Settings_GetAttr("cortalyfn/shift/settings", "maxdiscount"), "5");
  EXPECT_EQ(Mode(Settings_Path()), 0600u);
}

TEST_F(SettingsTest, SaveCreatesTheDataFolderAndKeepsTextsWhole) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cortalyfn session_num=\"7\">\n"
      "  <intro>Добро пожаловать &amp; &lt;привет&gt;</intro>\n"
      "  <auth link=\"users.xml\"><user login=\"a\" mask=\"1\" name=\"Иванов И.И.\" /></auth>\n"
      "</cortalyfn>\n";
  std::string src = root_.path("/tmp/src.xml");
  root_.write_file("/tmp/src.xml", xml);
  // Loaded from outside the data folder, which is removed next, and without the counter, so
  // session_num stays 7 and the bytes can match.
  ASSERT_EQ(Settings_LoadFrom(src.c_str()), SETTINGS_OK);
  std::filesystem::remove_all(Path("/home/user0/cortalyfn"));
  ASSERT_FALSE(root_.exists("/home/user0/cortalyfn/data"));
  ASSERT_EQ(Settings_Save(), 0);
  EXPECT_EQ(Mode(Path("/home/user0/cortalyfn/data")), 0755u);
  EXPECT_EQ(Mode(Settings_Path()), 0600u);
  EXPECT_EQ(ReadSettings(), xml);  // the tree comes back byte for byte
  EXPECT_FALSE(root_.exists("/home/user0/cortalyfn/data/settings.xml.tmp"));
}

TEST_F(SettingsTest, FailedSaveLeavesTheFileUntouched) {
  WriteSettings("<cortalyfn session_num=\"4\"/>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  std::string before = ReadSettings();
  // the temporary file's place taken by a folder: the save cannot write
  std::string tmp = std::string(Settings_Path()) + ".tmp";
  // A folder can't be opened for writing whatever the user's rights, so this also fails for root,
  // where mode bits would not.
  ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
  Settings_SetAttr("cortalyfn", "session_num", "99");
  EXPECT_LT(Settings_Save(), 0);
  EXPECT_EQ(ReadSettings(), before);
  rmdir(tmp.c_str());
  // a session counter that cannot be saved is said, the tree still loaded
  ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
  // Reading does not need the temporary file, so only the save inside the load fails.
  EXPECT_EQ(Settings_Load(), SETTINGS_NOT_SAVED);
  EXPECT_NE(Settings_GetRoot(), nullptr);
  rmdir(tmp.c_str());
}

TEST_F(SettingsTest, AccessorsAndStartItems) {
  WriteSettings(
      "<cortalyfn>"
      "<init><backimage>bg.png</backimage><backimage>../../etc/passwd</backimage>"
      "<backimage>/etc/bg.png</backimage><backimage> </backimage><backimage>img/b2.png</backimage></init>"
      "<terminal pwrindicator=\"1\"><v var=\"other\" value=\"3\"/><v var=\"backlighttime\" value=\"45\"/></terminal>"
      "<intro>Касса \xe2\x84\x96 1</intro>"
      "<kavret currency_id=\"643\" reverse_oper_code=\"x1A\"/>"
      "<shift><ofd mode=\"1\"/></shift><ntp server=\"pool\"/>"
      "</cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  std::vector<std::string> images;
  int n = Settings_ForEachBackImage(
      [](const char* p, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(p); }, &images);
  // Of five entries two pass: "../../etc/passwd" climbs out, "/etc/bg.png" is absolute and the
  // blank one names nothing.
  EXPECT_EQ(n, 2);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], Path("/home/user0/cortalyfn/data/bg.png"));
  EXPECT_EQ(images[1], Path("/home/user0/cortalyfn/data/img/b2.png"));
  unsigned secs = 0;
  EXPECT_EQ(Settings_GetBacklightTime(&secs), 0);
  EXPECT_EQ(secs, 45u);
  char intro[64];
  EXPECT_GT(Settings_GetIntro(intro, sizeof intro), 0);
  // The three UTF-8 bytes of the number sign become the single CP1251 byte B9.
  EXPECT_STREQ(intro, "\xCA\xE0\xF1\xF1\xE0 \xB9 1");  // "Касса № 1" in CP1251
  SettingsCardParams card = {};
  EXPECT_EQ(Settings_GetCardModuleParams(&card), 0);
  EXPECT_STREQ(card.currency, "643");
  // The leading x marks hexadecimal.
  EXPECT_EQ(card.reverse_oper_code, 0x1A);
  EXPECT_STREQ(mxmlElementGetAttr(Settings_GetOfdNode(), "mode"), "1");
  EXPECT_STREQ(mxmlElementGetAttr(Settings_GetNtpNode(), "server"), "pool");
  EXPECT_EQ(Settings_SetAttr("cortalyfn/none", "a", "b"), -1);
  EXPECT_EQ(Settings_SetAttr("cortalyfn/shift/ofd", "mode", "2"), 0);
  EXPECT_STREQ(Settings_GetAttr("cortalyfn/shift/ofd", "mode"), "2");
  EXPECT_EQ(Settings_GetAttr("cortalyfn/shift/ofd", "none"), nullptr);
  Settings_Free();
  EXPECT_EQ(Settings_GetNode("cortalyfn"), nullptr);
  EXPECT_EQ(Settings_GetCardModuleParams(&card), -1);
}

// A save killed at any moment leaves one whole file: the old one or the new.
TEST_F(SettingsTest, KillDuringSaveLeavesOneWholeFile) {
  // A long attribute gives each save more to write, so the kill is likelier to fall inside one.
  std::string big(20000, 'x');
  WriteSettings("<cortalyfn gen=\"0\" tail=\"end\"/>");
  // Each round goes on from the file the last one left; it isn't reset.
  for (int round = 0; round < 24; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // _exit leaves without running the test framework's clean-up in the child; 3 tells a failed
      // load, 4 a failed save.
      if (Settings_LoadFrom(Settings_Path()) != SETTINGS_OK) _exit(3);
      for (unsigned gen = 1;; ++gen) {
        Settings_SetAttr("cortalyfn", "gen", std::to_string(gen).c_str());
        Settings_SetAttr("cortalyfn", "pad", big.c_str());
        Settings_SetAttr("cortalyfn", "tail", "end");
        if (Settings_Save() != 0) _exit(4);
      }
    }
    // Kills after 2 ms in the first round and 2000 + 23 * 1700 = 41100 us in the last, so the
    // moment moves across the load and the saves.
    usleep(2000 + (unsigned)round * 1700);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child's loop has no end of its own, so an exit status means that its load or save
    // failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
    ASSERT_EQ(Settings_LoadFrom(Settings_Path()), SETTINGS_OK) << "round " << round;
    EXPECT_STREQ(Settings_GetAttr("cortalyfn", "tail"), "end") << "round " << round;
    const char* pad = Settings_GetAttr("cortalyfn", "pad");
    // Absent when no save had finished yet; once there, it must have all 20000 characters.
    if (pad) {
      EXPECT_EQ(strlen(pad), big.size());
    }
    Settings_Free();
  }
}

// The restore from a USB disk takes only a usable file and puts it in place
// whole.
TEST_F(SettingsTest, RestoreTakesOnlyUsableFiles) {
  WriteSettings("<broken");
  const std::string stick = "/media/usb1/cortaly/settings.xml";
  struct {
    const char* content;  // null: no file on the stick
    int want;
  } cases[] = {
      {nullptr, SETTINGS_MISSING},
      {"<cortalyfn><shift>", SETTINGS_BAD_XML},
      {"<settings/>", SETTINGS_NO_ROOT},
      {"<?xml version=\"1.0\"?>\n<cortalyfn session_num=\"9\"><auth/></cortalyfn>\n", 0},
  };
  // The good row comes last because it replaces "<broken", which the rows before it expect to find
  // untouched.
  for (auto& c : cases) {
    unlink(Path(stick).c_str());
    if (c.content) root_.write_file(stick, c.content);
    EXPECT_EQ(Settings_RestoreFrom(Path(stick).c_str()), c.want) << (c.content ? c.content : "(none)");
    EXPECT_EQ(ReadSettings(), c.want == 0 ? c.content : "<broken");
  }
  EXPECT_EQ(Mode(Settings_Path()), 0600u);
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  // The restore copied 9 as it was; the load after it made it 10.
  EXPECT_STREQ(Settings_GetAttr("cortalyfn", "session_num"), "10");
}

TEST(PathChecks, NamesAndRelativePaths) {
  EXPECT_EQ(Path_IsBaseName("users.xml"), 1);
  EXPECT_EQ(Path_IsBaseName("../users.xml"), 0);
  EXPECT_EQ(Path_IsBaseName("a/b"), 0);
  EXPECT_EQ(Path_IsBaseName(".."), 0);
  EXPECT_EQ(Path_IsBaseName(""), 0);
  EXPECT_EQ(Path_IsInside("img/a.png"), 1);
  // Two dots inside a name are no step upwards; a whole ".." part is.
  EXPECT_EQ(Path_IsInside("a..b/c"), 1);
  EXPECT_EQ(Path_IsInside("img/../../x"), 0);
  EXPECT_EQ(Path_IsInside("/abs"), 0);
  EXPECT_EQ(Path_IsInside(".."), 0);
}

}  // namespace
