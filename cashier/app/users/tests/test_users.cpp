// Users: login over inline and linked entries, password forms and their
// migration, shift stamps, guests, names and INNs into the file the entry
// came from, adding users, the linked file under kill -9.
#include <openssl/sha.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "atomic_file.h"
#include "password.h"
#include "settings_fixture.h"
#include "users.h"
#include "xmltext.h"

namespace {

UserShiftInfo g_shift = {1, 5};
// Hands out a copy of g_shift, so a test changes the shift simply by assigning the variable. In
// {1, 5} the first number is date_recorded and the second next_shift.
int shift_source(UserShiftInfo* info) {
  *info = g_shift;
  return 0;
}

std::string sha1_hex(const std::string& s) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1((const unsigned char*)s.data(), s.size(), d);
  // 20 digest bytes give 40 hex digits plus the terminator. Each snprintf writes two digits and a
  // zero byte, which the next pass overwrites.
  char hex[41];
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// Names go into and come out of the User_ calls in CP1251, while the files hold UTF-8. Expected
// values for User_GetNameRaw therefore pass through here, and those for EntryAttr do not.
std::string cp(const char* utf8) {
  char buf[256];
  Xml_TextCp1251(utf8, buf, sizeof buf);
  return buf;
}

const char* const kUsersFile = "/home/user0/cortalyfn/data/users.xml";

class UsersTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Failures are counted for the whole process, so they are cleared around each test, and a base
    // of 1 ms keeps wrong passwords from slowing the run.
    Pass_SetDelayBase(1);
    Pass_ResetFailures();
    g_shift = {1, 5};
    Users_BindShiftSource(shift_source);
    User_Logout();
  }
  void TearDown() override {
    Pass_ResetFailures();
    // Puts back the default base, which other tests in the same process may rely on.
    Pass_SetDelayBase(1000);
    SettingsTest::TearDown();
  }
  void Load(const std::string& auth, const std::string& linked = "") {
    WriteSettings("<cortalyfn>" + auth + "</cortalyfn>");
    // With no linked text nothing is written, so a users file from an earlier Load in the same
    // test stays on disk.
    if (!linked.empty()) root_.write_file(kUsersFile, linked);
    ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  }
  // The entry of that login in a file (settings or the users file), loaded.
  std::string EntryAttr(const std::string& fixed, const std::string& login, const char* name) {
    // Reads the file from disk rather than the loaded settings, so a check proves that the change
    // was saved. The markers tell a missing file, a missing entry and a missing attribute apart.
    mxml_node_t* doc = Xml_LoadFile(Path(fixed).c_str(), nullptr);
    if (!doc) return "<no file>";
    std::string v = "<none>";
    // The loop body ends in break, so it acts as an if: the first element with that login in
    // document order is used, whatever its tag.
    for (mxml_node_t* n = mxmlFindElement(doc, doc, nullptr, "login", login.c_str(), MXML_DESCEND); n;) {
      const char* a = mxmlElementGetAttr(n, name);
      // The value is copied into the string before mxmlDelete frees the tree that owns it.
      v = a ? a : "<absent>";
      break;
    }
    mxmlDelete(doc);
    return v;
  }
  std::string SettingsFile() const { return std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME; }
};

// Each entry stands for one case. The login kassir is also in the linked file with another
// password and mask, and the SHA1 digest covers login, '^' and password together.
const std::string kAuth =
    "<auth link=\"users.xml\">"
    "<user login=\"kassir\" pass=\"1111\" mask=\"1\" mode=\"K\" name=\"Иванов И.И.\" inn=\"1234567890123456789\"/>"
    "<user login=\"nomask\" pass=\"2222\" mode=\"N\"/>"
    "<admin login=\"adm\" type=\"SHA1\" hash=\"" + sha1_hex("adm^9999") + "\" mask=\"65535\" mode=\"A\"/>"
    "<user login=\"odd\" type=\"MD5\" pass=\"3333\" mask=\"1\"/>"
    "<user login=\"guest1\" pass=\"g\" mask=\"1\" guest=\"1\" group=\"2\" notinputname=\"1\"/>"
    "</auth>";
const std::string kLinked =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auth>\n"
    "  <user login=\"far\" pass=\"4444\" mask=\"3\" mode=\"F\" name=\"Петров\"/>\n"
    "  <user login=\"kassir\" pass=\"5555\" mask=\"2\" mode=\"L\"/>\n"
    "</auth>\n";

TEST_F(UsersTest, LoginTable) {
  struct {
    const char *login, *pass;
    unsigned rights;
    char mode;
  } cases[] = {
      {"kassir", "1111", 1, 'K'},  {"kassir", "5555", 2, 'L'},  // inline first, then the linked file
      {"far", "4444", 3, 'F'},     {"adm", "9999", 0xFFFF, 'A'},
      {"nomask", "2222", 0, 0},    // no mask: never logs in
      {"odd", "3333", 0, 0},       // unknown type: never
      {"kassir", "1112", 0, 0},    {"KASSIR", "1111", 0, 0},
      {"", "", 0, 0},
  };
  for (auto& c : cases) {
    // A good login rewrites the password form and stamps the shift, so each case starts from fresh
    // files. For kassir with 5555 the inline entry fails on its password and the linked one gives
    // rights 2.
    Load(kAuth, kLinked);
    User_Logout();
    EXPECT_EQ(User_Login(c.login, c.pass), c.rights) << c.login << "/" << c.pass;
    EXPECT_EQ(User_GetRights(), c.rights);
    EXPECT_EQ(User_GetMode(), c.mode) << c.login;
  }
  EXPECT_EQ(User_Login(nullptr, "1"), 0u);
}

TEST_F(UsersTest, CurrentUserFields) {
  Load(kAuth, kLinked);
  ASSERT_EQ(User_Login("kassir", "1111"), 1u);
  EXPECT_STREQ(User_GetLogin(), "kassir");
  EXPECT_EQ(User_GetNameRaw(), cp("Иванов И.И."));
  EXPECT_STREQ(User_GetInn(), "123456789012345");  // the first 15 characters
  EXPECT_EQ(User_GetFlags(), 0u);
  ASSERT_EQ(User_Login("guest1", "g"), 1u);
  EXPECT_EQ(User_GetFlags(), USER_FLAG_GUEST | USER_FLAG_GROUP | USER_FLAG_NOTINPUTNAME);
  EXPECT_STREQ(User_GetName(), "guest1");  // no name: the login
  User_Logout();
  EXPECT_EQ(User_GetRights(), 0u);
  EXPECT_STREQ(User_GetLogin(), "");
}

TEST_F(UsersTest, OlderFormsRewrittenInTheFileTheyCameFrom) {
  Load(kAuth, kLinked);
  std::string settings_before = ReadSettings();
  ASSERT_EQ(User_Login("far", "4444"), 3u);
  // the linked entry now holds the PBKDF2 form, the settings' entries are as they were
  EXPECT_EQ(EntryAttr(kUsersFile, "far", "type"), PASS_TYPE_PBKDF2);
  EXPECT_EQ(EntryAttr(kUsersFile, "far", "pass"), "<absent>");
  EXPECT_EQ(Mode(Path(kUsersFile)), 0600u);
  // Nobody has logged in as kassir here, so its plain password must remain: only the entry that
  // matched is rewritten.
  EXPECT_EQ(EntryAttr(SettingsFile(), "kassir", "pass"), "1111");
  ASSERT_EQ(User_Login("adm", "9999"), 0xFFFFu);
  EXPECT_EQ(EntryAttr(SettingsFile(), "adm", "type"), PASS_TYPE_PBKDF2);
  // 64 hex digits are the 32 bytes of the new hash; the SHA-1 form had 40.
  EXPECT_EQ(EntryAttr(SettingsFile(), "adm", "hash").size(), 64u);
  // and both still log in, after a restart too
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  EXPECT_EQ(User_Login("far", "4444"), 3u);
  EXPECT_EQ(User_Login("adm", "9999"), 0xFFFFu);
  EXPECT_EQ(User_Login("adm", "9998"), 0u);
  EXPECT_GT(Pass_DelayRemainingMs() + 1, 0u);
}

TEST_F(UsersTest, ShiftStampsTable) {
  struct {
    UserShiftInfo shift;
    // With a recorded date the stamp is next_shift itself, so {1, 5} gives 5. Without one it is
    // one higher: {0, 5} gives 6 and {0, 0} gives 1.
    const char* want;
  } cases[] = {{{1, 5}, "5"}, {{0, 5}, "6"}, {{0, 0}, "1"}};
  for (auto& c : cases) {
    Load(kAuth, kLinked);
    g_shift = c.shift;
    ASSERT_EQ(User_Login("kassir", "1111"), 1u);
    EXPECT_EQ(EntryAttr(SettingsFile(), "kassir", "shift"), c.want);
    // a second login of the same shift stamps the same number: the record
    // is not raised by the login
    ASSERT_EQ(User_Login("kassir", "1111"), 1u);
    EXPECT_EQ(EntryAttr(SettingsFile(), "kassir", "shift"), c.want);
    ASSERT_EQ(User_Login("far", "4444"), 3u);
    EXPECT_EQ(EntryAttr(kUsersFile, "far", "shift"), c.want);
  }
}

TEST_F(UsersTest, GuestsPurgedTable) {
  const std::string auth =
      "<auth>"
      "<user login=\"g-old\" pass=\"1\" mask=\"1\" guest=\"1\" shift=\"4\"/>"
      "<user login=\"g-now\" pass=\"1\" mask=\"1\" guest=\"1\" shift=\"5\"/>"
      "<user login=\"g-none\" pass=\"1\" mask=\"1\" guest=\"1\"/>"
      "<user login=\"staff\" pass=\"1\" mask=\"1\" guest=\"0\" shift=\"1\"/>"
      "</auth>";
  struct {
    int all;
    UserShiftInfo shift;
    // The result is 1 when anything was deleted, not a count: the second case drops three guests
    // and still expects 1.
    int deleted;
    std::vector<std::string> kept;
  } cases[] = {
      {0, {1, 5}, 1, {"g-now", "g-none", "staff"}},  // a guest without `shift` is kept
      {0, {0, 5}, 1, {"staff"}},                     // no shift date: every guest goes
      {1, {1, 5}, 1, {"staff"}},
      {0, {1, 4}, 1, {"g-old", "g-none", "staff"}},
  };
  for (auto& c : cases) {
    Load(auth);
    g_shift = c.shift;
    EXPECT_EQ(User_PurgeGuests(c.all), c.deleted);
    std::vector<std::string> kept;
    // Walks the settings tree in memory. Text nodes between elements carry no attributes, so they
    // are skipped.
    for (mxml_node_t* n = mxmlGetFirstChild(Settings_GetNode("cortalyfn/auth")); n; n = mxmlGetNextSibling(n))
      if (mxmlGetType(n) == MXML_ELEMENT) kept.push_back(mxmlElementGetAttr(n, "login"));
    EXPECT_EQ(kept, c.kept) << c.all << " " << c.shift.date_recorded << " " << c.shift.next_shift;
    // g-old survives only the last case, where its stamp 4 equals next_shift and all is 0.
    EXPECT_EQ(User_Exists("g-old"), 0 + (c.shift.next_shift == 4 && !c.all));
  }
  Load("<auth><user login=\"staff\" pass=\"1\" mask=\"1\"/></auth>");
  EXPECT_EQ(User_PurgeGuests(1), 0);
}

TEST_F(UsersTest, NameAndInnIntoTheFileOfTheEntry) {
  Load(kAuth, kLinked);
  std::string settings_before = ReadSettings();
  ASSERT_EQ(User_Login("far", "4444"), 3u);
  // Taken after the login, so that the comparison below covers only what the two setters write.
  settings_before = ReadSettings();
  std::string sidorov = cp("Сидоров С.С.");
  EXPECT_EQ(User_SetName(sidorov.c_str()), 0);
  EXPECT_EQ(User_SetInn("770000000001"), 0);
  EXPECT_EQ(User_GetNameRaw(), sidorov);
  EXPECT_EQ(EntryAttr(kUsersFile, "far", "name"), "Сидоров С.С.");
  EXPECT_EQ(EntryAttr(kUsersFile, "far", "inn"), "770000000001");
  EXPECT_EQ(ReadSettings(), settings_before);  // the settings were not the entry's file
  // refused: a '|' (the tag text's separator), a control byte, too long
  EXPECT_EQ(User_SetName("A|B"), -1);
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x
  // escape.
  EXPECT_EQ(User_SetName("A\x1c" "B"), -1);
  // 16 characters, one over the limit of 15. The setter refuses such an INN, whereas a longer one
  // already in the file is cut at login.
  EXPECT_EQ(User_SetInn("1234567890123456"), -1);
  EXPECT_EQ(User_GetNameRaw(), sidorov);
  // the same login inline with another mask: the inline entry is matched by
  // its rights
  ASSERT_EQ(User_Login("kassir", "1111"), 1u);
  EXPECT_EQ(User_SetName("Kassa"), 0);
  EXPECT_EQ(EntryAttr(SettingsFile(), "kassir", "name"), "Kassa");
  User_Logout();
  EXPECT_EQ(User_SetName("Nobody"), -1);
}

TEST_F(UsersTest, AddPlacesTable) {
  struct {
    bool linked;
    // Place 0 prefers the linked file and falls back to the settings, 1 demands the linked file
    // and fails without a link, and 2 always means the settings.
    int place;
    int want;
    const char* where;  // "linked", "inline" or ""
  } cases[] = {
      {true, 0, 0, "linked"}, {true, 1, 0, "linked"}, {true, 2, 0, "inline"},
      {false, 0, 0, "inline"}, {false, 1, -1, ""},     {false, 2, 0, "inline"},
  };
  for (auto& c : cases) {
    // Load writes no users file here, so one left by the previous case would make EntryAttr find
    // "new" in the wrong place. It also makes User_Add create the linked file itself.
    unlink(Path(kUsersFile).c_str());
    Load(c.linked ? "<auth link=\"users.xml\"/>" : "<auth/>");
    EXPECT_EQ(User_Add("user", 1, 'C', "new", "pw", cp("Новый").c_str(), "12", c.place, USER_FLAG_GUEST), c.want)
        << c.linked << " " << c.place;
    std::string where = EntryAttr(kUsersFile, "new", "login") == "new"
                            ? "linked"
                            : (EntryAttr(SettingsFile(), "new", "login") == "new" ? "inline" : "");
    EXPECT_EQ(where, c.where) << c.linked << " " << c.place;
    if (!c.want) {
      const std::string file = where == "linked" ? kUsersFile : SettingsFile();
      EXPECT_EQ(EntryAttr(file, "new", "type"), PASS_TYPE_PBKDF2);
      EXPECT_EQ(EntryAttr(file, "new", "pass"), "<absent>");
      EXPECT_EQ(EntryAttr(file, "new", "guest"), "1");
      // The stamp is 5 because SetUp left the shift at {1, 5}.
      EXPECT_EQ(EntryAttr(file, "new", "shift"), "5");
      EXPECT_EQ(EntryAttr(file, "new", "name"), "Новый");
      EXPECT_EQ(Mode(Path(file)), 0600u);
      EXPECT_EQ(User_Login("new", "pw"), 1u);
    }
  }
  Load("<auth/>");
  EXPECT_EQ(User_Add("user", 1, 'C', "dup", "pw", "", "", 2, 0), 0);
  EXPECT_EQ(User_Add("user", 1, 'C', "dup", "pw", "", "", 2, 0), -1);  // login exists
  EXPECT_EQ(User_Add("user", 0, 'C', "x", "pw", "", "", 2, 0), -1);    // no rights
  EXPECT_EQ(User_Add("user", 1, '\n', "x", "pw", "", "", 2, 0), -1);   // mode letter
  EXPECT_EQ(User_Add("user", 1, 'C', "x", nullptr, "", "", 2, 0), -1);
  EXPECT_EQ(User_Add("user", 1, 'C', "x", "pw", "a|b", "", 2, 0), -1);
  EXPECT_EQ(User_HasEntry("user"), 1);
  EXPECT_EQ(User_GetModeByMask(1), 'C');
  EXPECT_EQ(User_DeleteEntries("user"), 0);
  EXPECT_EQ(User_HasEntry("user"), 0);
  Load("<other/>");
  EXPECT_EQ(User_Add("user", 1, 'C', "x", "pw", "", "", 2, 0), -1);  // no auth section
}

TEST_F(UsersTest, LinkIsAPlainFileName) {
  // The file really exists at the place the link points to, so the failed login shows that the
  // link was refused, not that the file was missing.
  root_.write_file("/home/user0/cortalyfn/far.xml", kLinked);
  Load("<auth link=\"../far.xml\"/>");
  EXPECT_STREQ(Users_LinkedPath(), "");
  EXPECT_EQ(User_Login("far", "4444"), 0u);
  Load("<auth link=\"users.xml\"/>");  // a missing file adds nothing
  EXPECT_EQ(User_Login("far", "4444"), 0u);
  EXPECT_EQ(std::string(Users_LinkedPath()), Path(kUsersFile));
}

TEST_F(UsersTest, FailedLoginsEarnADelay) {
  // The 1 ms base of SetUp would run out before it could be measured. With 1000 ms, more than 500
  // must remain, which leaves room for the time the calls take.
  Pass_SetDelayBase(1000);
  Load(kAuth);
  EXPECT_EQ(User_Login("kassir", "0000"), 0u);
  EXPECT_GT(Pass_DelayRemainingMs(), 500u);
  // Without this the next login would first sleep out the delay.
  Pass_ResetFailures();
  EXPECT_EQ(User_Login("kassir", "1111"), 1u);
  EXPECT_EQ(Pass_DelayRemainingMs(), 0u);
}

TEST_F(UsersTest, UnboundShiftSourceStampsNothing) {
  Users_BindShiftSource(nullptr);
  EXPECT_EQ(Users_ShiftSourceBound(), 0);
  Load(kAuth);
  EXPECT_EQ(User_Login("kassir", "1111"), 1u);
  EXPECT_EQ(EntryAttr(SettingsFile(), "kassir", "shift"), "<absent>");
  // With no shift source there is no current shift to compare with, so the purge keeps guest1.
  EXPECT_EQ(User_PurgeGuests(0), 0);
  EXPECT_EQ(User_Exists("guest1"), 1);
}

// The sample settings of a fresh device root log in with the README's logins.
TEST_F(UsersTest, SampleSettingsLogins) {
  std::string sample = std::string(KKT_SOURCE_DIR) + "/res/settings.sample.xml";
  ASSERT_EQ(Settings_CheckFile(sample.c_str()), SETTINGS_OK);
  ASSERT_EQ(Settings_RestoreFrom(sample.c_str()), 0);
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  EXPECT_EQ(User_Login("kassir", "1111"), 1u);
  EXPECT_EQ(User_GetMode(), 'K');
  EXPECT_EQ(User_Login("admin", "0000"), 0xFFFFu);
  EXPECT_EQ(User_Login("admin", "1111"), 0u);
}

// An empty password moves the focus only if the cursor is not in that field yet; confirmed from
// there, it is tried as it is. An empty login moves the focus back only when a password was typed
// in the focused field, and otherwise gives the message.
TEST(UserLoginForm, StepsTable) {
  struct {
    const char *login, *pass;
    int focus_pass;
    UserLoginStep want;
  } cases[] = {
      {"a", "b", 0, USER_LOGIN_TRY},         {"a", "b", 1, USER_LOGIN_TRY},
      {"a", "", 0, USER_LOGIN_FOCUS_PASS},   {"a", "", 1, USER_LOGIN_TRY},
      {"", "b", 1, USER_LOGIN_FOCUS_LOGIN},  {"", "b", 0, USER_LOGIN_EMPTY_LOGIN},
      {"", "", 0, USER_LOGIN_EMPTY_LOGIN},   {"", "", 1, USER_LOGIN_EMPTY_LOGIN},
  };
  for (auto& c : cases)
    EXPECT_EQ(User_LoginFormStep(c.login, c.pass, c.focus_pass), c.want) << c.login << "/" << c.pass << c.focus_pass;
}

// The linked file rewritten again and again and killed at any moment: one
// whole file with every entry.
TEST_F(UsersTest, KillDuringLinkedRewriteLeavesOneWholeFile) {
  std::string many = "<?xml version=\"1.0\"?>\n<auth>\n";
  // 300 entries make each rewrite long enough for a kill to land in the middle of one.
  for (int i = 0; i < 300; ++i)
    many += "  <user login=\"u" + std::to_string(i) + "\" pass=\"p\" mask=\"1\" name=\"Имя " + std::to_string(i) + "\"/>\n";
  many += "</auth>\n";
  Load("<auth link=\"users.xml\"/>", many);
  for (int round = 0; round < 16; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit so that it never runs the test framework's own shutdown.
      // Codes 3 and 4 mean a failed login or rename, and the parent sees them because the child
      // then did not die by a signal.
      if (User_Login("u7", "p") != 1) _exit(3);
      for (unsigned i = 0;; ++i)
        if (User_SetName(i % 2 ? "Odd" : "Even") != 0) _exit(4);
    }
    // The wait grows from 3 ms in round 0 to 37.5 ms in round 15, so the kills fall at different
    // points of the login and the rewrites.
    usleep(3000 + (unsigned)round * 2300);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The file must parse and hold all 300 users, whichever rewrite was the last to finish.
    mxml_node_t* doc = Xml_LoadFile(Path(kUsersFile).c_str(), nullptr);
    ASSERT_NE(doc, nullptr) << "round " << round;
    int n = 0;
    for (mxml_node_t* e = mxmlFindElement(doc, doc, "user", nullptr, nullptr, MXML_DESCEND); e;
         e = mxmlFindElement(e, doc, "user", nullptr, nullptr, MXML_DESCEND))
      ++n;
    EXPECT_EQ(n, 300) << "round " << round;
    mxmlDelete(doc);
  }
}

}  // namespace
