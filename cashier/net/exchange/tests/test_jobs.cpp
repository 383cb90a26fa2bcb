// The file-exchange jobs against real servers started by the tests (vsftpd
// for ftp and ftps, nginx for http and https, sshd for sftp), in a device
// root of their own with the stand-in terminal's Ethernet link; the port
// records the boxes and answers the chooser.
#include <gtest/gtest.h>
#include <mxml.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>

#include "client_proto.h"
#include "conn.h"
#include "exchange.h"
#include "ftp_kit.h"
#include "nginx_kit.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "libpos.h"
#include "ssh_kit.h"
#include "update.h"

using namespace files_test;

namespace {

// Answers the connection code without a screen. Box texts are kept as "title|text" for the test to
// read, a box returns 1, the menu returns 2 and a form returns 0, so nothing here waits for a key.
class QuietConn : public ConnNotifier {
 public:
  int MessageBox(const char* title, const char* text, int) override {
    boxes.push_back(std::string(title) + "|" + text);
    return 1;
  }
  int Menu(const char*, const std::vector<std::string>&, int*) override { return 2; }
  int Form(const char*, ConnForm*) override { return 0; }
  // Polls tick with the elapsed milliseconds until it returns 1 or -1; other results mean keep
  // waiting. The 500 rounds of 20 ms give at least 10 s before it gives up with 0, so a link that
  // never settles ends the wait instead of hanging the test.
  int WaitForm(const char*, std::string* msg, const std::function<int(uint64_t, std::string*)>& tick) override {
    uint64_t start = kkt_now_ms();
    for (int n = 0; n < 500; ++n) {
      usleep(20000);
      int r = tick(kkt_now_ms() - start, msg);
      if (r == 1 || r == -1) return r;
    }
    return 0;
  }
  void Refresh() override {}
  std::vector<std::string> boxes;
};

// Collects the boxes and reports of the update code. They are kept apart from Port::boxes, so a
// refusal raised during an install has to be looked for here and not in LastBox().
class QuietUpdate : public UpdateUi {
 public:
  void Box(const char* title, const char* text, int) override { boxes.push_back(std::string(title) + "|" + text); }
  void ShowProgress(const char*) override {}
  bool ShowReport(const char*, const char* report) override {
    reports.push_back(report);
    return false;
  }
  void PrintReport(const char*) override {}
  void Disconnect() override {}
  std::vector<std::string> boxes, reports;
};

// Returns a reference so callers can both read and replace the one settings tree. Port::Section()
// and the root callback given to the connection code read it, which keeps the two on the same
// document. Whoever assigns a new tree deletes the old one first.
mxml_node_t*& Tree() {
  static mxml_node_t* t = nullptr;
  return t;
}

// Stands in for the terminal's side of a job: fixed serial number, shift and clock, so composed
// names are predictable, and a record of what the operator would have seen. Tests set answers and
// shiftOpen before a call and read boxes, menus and reboots after it.
class Port : public ClientJobPort {
 public:
  // Joins the flags on as a third part, so one comparison covers title, text and kind of box. In
  // the tests below success boxes end in "|1", and most error boxes are compared with "|9".
  int MessageBox(const char* title, const char* text, int flags) override {
    boxes.push_back(std::string(title) + "|" + text + "|" + std::to_string(flags));
    return 1;
  }
  // Records the form and its items as one string, such as "form [A] [B]", then takes the next
  // scripted answer from the front of the queue. An empty queue gives -1, the same answer the
  // tests use for a cancelled chooser.
  int Choose(const char* form, const std::vector<std::string>& items) override {
    std::string all = form;
    for (auto& i : items) all += " [" + i + "]";
    menus.push_back(all);
    if (answers.empty()) return -1;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  ClientUi* Progress() override { return &progress; }
  UpdateUi* Update() override { return &update; }
  ConnNotifier* Conn() override { return &conn; }
  // Searches afresh at each call, because Settings() frees the previous tree and a kept node would
  // dangle. Gives nullptr without a tree or without a client element.
  mxml_node_t* Section() override {
    return Tree() ? mxmlFindElement(Tree(), Tree(), "client", nullptr, nullptr, MXML_DESCEND) : nullptr;
  }
  const char* SerialNo() override { return "0001234567"; }
  bool ShiftOpen() override { return shiftOpen; }
  int NextShift() override { return 42; }
  void LocalTime(struct tm* out) override {
    // 2024-03-05 14:07 on the terminal's clock
    *out = tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024. The name tests
    // expect this moment as "00240305" for the date and "1407" for the time.
    out->tm_year = 124;
    out->tm_mon = 2;
    out->tm_mday = 5;
    out->tm_hour = 14;
    out->tm_min = 7;
  }
  void Reboot() override { ++reboots; }
  // The empty case is handled first because back() on an empty vector is undefined.
  std::string LastBox() const { return boxes.empty() ? "" : boxes.back(); }

  std::vector<std::string> boxes, menus;
  // Used up front to back, one for each chooser shown. A value is a zero-based index into the
  // offered items, or -1 to cancel.
  std::deque<int> answers;
  bool shiftOpen = false;
  int reboots = 0;
  RecordingUi progress;
  QuietUpdate update;
  QuietConn conn;
};

// Gives each test a device root, a port and reset terminal and connection state. The root is a
// member, so it is built before the constructor body uses its paths and is still there while the
// destructor body resets the terminal.
class JobTest : public ::testing::Test {
 protected:
  JobTest() {
    pos_reset_terminal();
    Conn_Reset();
    ConnSettings s;
    // Looks the tree up at call time, so a document loaded later by Settings() is seen without
    // binding again. The save callback below reports 0 and writes nothing.
    s.root = []() { return Tree(); };
    s.save = []() { return 0; };
    Conn_BindSettings(s);
    // mkdir makes one level only, so a parent has to come before the folders in it. The results
    // are ignored, which lets a folder that is already there pass.
    mkdir(root.path("/home/user0/cortalyfn").c_str(), 0755);
    mkdir(data().c_str(), 0755);
    mkdir(root.path("/data").c_str(), 0755);
    mkdir(Client_ScriptFolder().c_str(), 0755);
    // the stand-in terminal's Ethernet, up on 127.0.0.2
    root.write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
  }
  // The connection and terminal are reset before the tree is deleted, since the bound callback
  // hands out that tree. Setting the pointer to null keeps the next test's Settings() from
  // deleting it twice.
  ~JobTest() override {
    Conn_Reset();
    pos_reset_terminal();
    if (Tree()) mxmlDelete(Tree());
    Tree() = nullptr;
  }
  // settings.xml with one Ethernet profile and this client section
  void Settings(const std::string& client) {
    // Nodes taken from the old tree by Op() or Section() are invalid from here on, so tests fetch
    // them again after each call.
    if (Tree()) mxmlDelete(Tree());
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cortalyfn><connections><conn name=\"Офис\" type=\"ETH1\" "
        "dhcp=\"1\"/></connections><client>" +
        client + "</client></cortalyfn>";
    // The opaque callback keeps element text in one piece instead of splitting it into words. A
    // failed ASSERT below leaves only this helper, which is why tests check HasFatalFailure()
    // after calling it.
    Tree() = mxmlLoadString(nullptr, doc.c_str(), MXML_OPAQUE_CALLBACK);
    ASSERT_NE(Tree(), nullptr);
  }
  // Gives the n-th element of the client section, counting from 0 in the order written. Nodes that
  // are not elements do not count, because n is lowered only after the type test passes. Op(1)
  // turns n from 1 to 0 at the first element and returns the second; past the end it is nullptr.
  mxml_node_t* Op(int n = 0) {
    mxml_node_t* s = port.Section();
    for (mxml_node_t* c = mxmlGetFirstChild(s); c; c = mxmlGetNextSibling(c))
      if (mxmlGetType(c) == MXML_ELEMENT && n-- == 0) return c;
    return nullptr;
  }
  std::string data() const { return Client_DataFolder(); }
  kkt::test::DeviceRoot root;
  Port port;
};

// stat follows symbolic links, so a link counts as existing only when its target does. Every
// failure of stat reads as "not there".
bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

// The rows fix the rules for names. The postfix goes before the first dot, so "z.tar.gz" keeps
// ".tar.gz" whole; an unknown field drops out together with its delimiter; without a delimiter the
// parts are joined directly; and with no fields the name stays as it is.
TEST_F(JobTest, UploadNamesFromTheNameFields) {
  struct Row {
    const char* file;
    const char* prefix;
    const char* postfix;
    const char* delimiter;
    const char* want;
  } rows[] = {
      {"report.xml", "serial,date", "time", "_", "0001234567_00240305_report_1407.xml"},
      {"report.xml", nullptr, nullptr, nullptr, "report.xml"},
      {"z.tar.gz", "datetime", "shift", "-", "002403051407-z-42.tar.gz"},
      {"noext", "unknown,serial", nullptr, "_", "0001234567_noext"},
      {"a.txt", "serial", "serial", nullptr, "0001234567a0001234567.txt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(Client_UploadName(&port, r.file, r.prefix, r.postfix, r.delimiter), r.want);
  }
  // The call appends to what the buffer already holds. Of 12 bytes, "x" and "<" take two and the
  // terminating zero one, leaving room for nine of the serial number's ten digits: the last 7, the
  // date and the closing ">" are cut.
  char small[12] = "x";
  Client_FormatNameFields(&port, small, sizeof small, "serial,date", "<", ">");
  EXPECT_STREQ(small, "x<000123456") << "bounded by the size";
  EXPECT_EQ(Client_JobTimeoutMs(0), 20000u) << "a link without a time-out: 20 s";
  EXPECT_EQ(Client_JobTimeoutMs(45), 45000u);
  // Refused are an absolute path, a ".." step at the start or in the middle, an empty name and one
  // with a line break. "..a" passes below because only a whole path part equal to ".." climbs out
  // of the folder.
  for (const char* bad : {"/etc/passwd", "../x", "a/../../x", "", "a\nb"}) EXPECT_FALSE(Client_LocalNameIsInside(bad));
  for (const char* good : {"a.xml", "sub/a.xml", "..a"}) EXPECT_TRUE(Client_LocalNameIsInside(good));
}

// An operation is offered when each condition it carries fits: conntype against the link's type,
// connname against the profile's name, shift against the open or closed shift. Entries without a
// name and elements other than load and upload do not reach the menu.
TEST_F(JobTest, TheChooserFiltersByLinkAndShift) {
  Settings(
      "<load name=\"Любая\" url=\"ftp://x/\"/>"
      "<load name=\"Только GPRS\" conntype=\"GPRS\" url=\"ftp://x/\"/>"
      "<load name=\"Только WIFI\" conntype=\"WIFI\" url=\"ftp://x/\"/>"
      "<upload name=\"Офис\" connname=\"Офис\" url=\"ftp://x/\"/>"
      "<upload name=\"Смена закрыта\" shift=\"OFF\" url=\"ftp://x/\"/>"
      "<upload name=\"Смена открыта\" shift=\"on\" url=\"ftp://x/\"/>"
      "<load url=\"ftp://x/\"/>"
      "<other name=\"Другое\" url=\"ftp://x/\"/>");
  if (HasFatalFailure()) return;
  struct Row {
    // Example, first row: on WIFI through "Офис" with the shift closed, the GPRS entry and the
    // open-shift entry drop out and four remain. With no link at all, last row, every entry tied
    // to a link type or profile drops out.
    uint16_t link;
    const char* profile;
    bool shiftOpen;
    const char* offered;
  } rows[] = {
      {CONN_WIFI, "Офис", false, " [Любая] [Только WIFI] [Офис] [Смена закрыта]"},
      {CONN_WIFI, "Дом", true, " [Любая] [Только WIFI] [Смена открыта]"},
      {CONN_GPRS, "МТС", true, " [Любая] [Только GPRS] [Смена открыта]"},
      {CONN_NONE, "", false, " [Любая] [Смена закрыта]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.offered);
    Conn_Reset();
    ConnRecord* rec = Conn_Record();
    rec->type = r.link;
    snprintf(rec->name, sizeof rec->name, "%s", Conn_ToCp1251(r.profile).c_str());
    port.shiftOpen = r.shiftOpen;
    port.menus.clear();
    // Picks the second item offered. Every row offers at least two, so the index is in range.
    port.answers = {1};
    mxml_node_t* chosen = Client_SelectOperation(&port, port.Section());
    ASSERT_EQ(port.menus.size(), 1u);
    EXPECT_EQ(port.menus[0], std::string("cortaly_menu_client.xml") + r.offered);
    ASSERT_NE(chosen, nullptr);
    // The index counts offered items, not children of the section. In the first row index 1 is the
    // WIFI entry, the section's third child; a mix-up would return the GPRS entry, which this
    // check rejects.
    EXPECT_TRUE(Client_Offered(&port, chosen));
  }
  Conn_Reset();
  // One entry needs a GPRS link that is not up and the other has no name, so nothing is left. The
  // chooser must then not open at all; a box tells the operator instead.
  Settings("<load name=\"Только GPRS\" conntype=\"GPRS\" url=\"ftp://x/\"/><upload url=\"ftp://x/\"/>");
  port.menus.clear();
  EXPECT_EQ(Client_SelectOperation(&port, port.Section()), nullptr);
  EXPECT_TRUE(port.menus.empty());
  EXPECT_EQ(port.LastBox(), "ВНИМАНИЕ|НЕТ ПОЗИЦИЙ ДЛЯ ВЫБОРА|1");
}

namespace {

// The servers of the download table, each with the files it serves.
struct Servers {
  // Declared first and so destroyed last: the certificates and keys made in this folder are handed
  // to the servers, which must be gone before it.
  TempDir certs;
  TestCa ca;
  SshKeys keys;
  Vsftpd ftp, ftps;
  Nginx http, https;
  Sshd sshd;
  // Certificates and keys are made first because the options and sshd take them. The chain stops
  // at the first server that fails, and the result does not tell which one it was.
  bool Start() {
    if (!ca.Make(certs.path()) || !keys.Make(certs.path())) return false;
    VsftpdOptions t;
    t.tls = true;
    t.cert = ca.srvPem;
    t.key = ca.srvKey;
    NginxOptions h;
    h.tls = true;
    h.cert = ca.srvPem;
    h.key = ca.srvKey;
    return ftp.Start() && ftps.Start(t) && http.Start() && https.Start(h) && sshd.Start(keys);
  }
};

}  // namespace

TEST_F(JobTest, DownloadsArriveByteForByteOverEveryScheme) {
  Servers s;
  ASSERT_TRUE(s.Start());
  // the data folder holds the CA, the SFTP key pair and the known hosts
  WriteFile(data() + "ca.pem", ReadFile(s.ca.caPem));
  WriteFile(data() + "id.pub", ReadFile(s.keys.clientPub));
  WriteFile(data() + "id", ReadFile(s.keys.clientKey));
  // The line is built from the running server's port and host key, so it can only be written after
  // Start().
  WriteFile(data() + "known_hosts", KnownHostsLine(s.sshd.port(), s.keys.hostPub));
  // Random bytes would show up a transfer that translates line ends or stops at a zero byte; the
  // second file adds non-ASCII text.
  const std::string one = RandomBytes(300000, 1), two = "второй файл\n";
  struct Row {
    const char* name;
    std::string url, folder, extra;
  } rows[] = {
      {"ftp", s.ftp.Url("/"), s.ftp.root(), ""},
      {"ftps", s.ftps.Url("/"), s.ftps.root(), " ca=\"ca.pem\""},
      {"http", s.http.Url("/"), s.http.www(), ""},
      {"https", s.https.Url("/"), s.https.www(), " ca=\"ca.pem\""},
      {"sftp", s.sshd.Url(), s.sshd.root(), " cc=\"id.pub\" pkey=\"id\""},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteFile(r.folder + "/one.bin", one);
    WriteFile(r.folder + "/two.txt", two);
    // Only sftp uses the account from Sshd::User(), and there pass carries the passphrase of the
    // key named by pkey. The other schemes log in as anonymous.
    const std::string login = strcmp(r.name, "sftp") == 0 ? Sshd::User() : "anonymous";
    const char* pass = strcmp(r.name, "sftp") == 0 ? s.keys.passphrase.c_str() : "kkt@";
    // The empty third file element has to be passed over: the job is still expected to end in the
    // success box.
    Settings("<load name=\"Данные\" url=\"" + r.url + "\" login=\"" + login + "\" pass=\"" + pass + "\"" + r.extra +
             "><file>one.bin</file><file del=\"1\">two.txt</file><file/></load>");
    if (HasFatalFailure()) return;
    // An older local copy is in place so that the download has to replace it, not just create it.
    WriteFile(data() + "one.bin", "the old copy");
    port.boxes.clear();
    Client_DownloadJob(&port, Op());
    EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ|1");
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes of binary data.
    EXPECT_TRUE(ReadFile(data() + "one.bin") == one);
    EXPECT_EQ(ReadFile(data() + "two.txt"), two);
    struct stat st;
    ASSERT_EQ(stat((data() + "one.bin").c_str(), &st), 0);
    // st_mode also carries the file type, so the mask leaves only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(Exists(r.folder + "/two.txt")) << "del removes the server's copy";
    EXPECT_TRUE(Exists(r.folder + "/one.bin"));
    // a missing second file keeps the first and names the second
    unlink((r.folder + "/two.txt").c_str());
    WriteFile(r.folder + "/one.bin", "new one");
    // Files are handled one by one, not all or nothing: one.bin is replaced before two.txt turns
    // out to be missing, and it stays replaced although the job ends in an error.
    Client_DownloadJob(&port, Op());
    EXPECT_EQ(port.LastBox(), "ОШИБКА|ФАЙЛ НЕ НАЙДЕН НА СЕРВЕРЕ:\ntwo.txt|9");
    EXPECT_EQ(ReadFile(data() + "one.bin"), "new one");
    EXPECT_EQ(ReadFile(data() + "two.txt"), two) << "the old local copy stays";
    // Cleared so that the next scheme cannot pass on files this one brought in.
    unlink((data() + "one.bin").c_str());
    unlink((data() + "two.txt").c_str());
  }
}

TEST_F(JobTest, AnHttpFileWithoutAContentLengthCountsAsMissing) {
  Nginx srv;
  ASSERT_TRUE(srv.Start()) << srv.ErrorLog();
  // nginx puts SSI pages together while sending and gives no length for them. The page does exist
  // on the server, so the box below comes from the missing length alone.
  WriteFile(srv.www() + "/ssi/page.txt", "made by ssi");
  WriteFile(data() + "page.txt", "the old copy");
  Settings("<load name=\"Страница\" url=\"" + srv.Url("/ssi/") + "\"><file>page.txt</file></load>");
  if (HasFatalFailure()) return;
  Client_DownloadJob(&port, Op());
  EXPECT_EQ(port.LastBox(), "ОШИБКА|ФАЙЛ НЕ НАЙДЕН НА СЕРВЕРЕ:\npage.txt|9");
  EXPECT_EQ(ReadFile(data() + "page.txt"), "the old copy");
}

TEST_F(JobTest, DownloadsUnpackRunScriptsAndRefuseWhatIsNotVerified) {
  Vsftpd srv;
  ASSERT_TRUE(srv.Start()) << srv.Log();
  TempDir work;
  // a data archive and a script archive (with its package list)
  WriteFile(work / "table.csv", "1;2;3\n");
  ASSERT_EQ(Archive_PackFile((work / "table.csv").c_str(), "table.csv", (srv.root() + "/data.zip").c_str(), "zip",
                             nullptr),
            0);
  WriteFile(work / "system.list", "[install]\n");
  ASSERT_EQ(Archive_PackFile((work / "system.list").c_str(), "system.list", (srv.root() + "/script.zip").c_str(),
                             "zip", nullptr),
            0);
  WriteFile(srv.root() + "/app.pkg", "package bytes");
  char sha[65] = "";
  {
    // the script archive's SHA-256 by the openssl program
    std::string out = work / "sha.txt";
    // The shell is needed for the redirection. With -r openssl prints the digest first and the
    // file name after it; the 65-byte buffer cuts that to the 64 hex digits and a terminating
    // zero.
    ASSERT_EQ(files_test::Run({"/bin/sh", "-c", "/usr/bin/openssl dgst -sha256 -r " + srv.root() + "/script.zip > " + out}), 0);
    snprintf(sha, sizeof sha, "%s", ReadFile(out).c_str());
  }
  const std::string url = srv.Url("/");
  // The operations are called by position below: 0 data archive, 1 script without a sum, 2 the
  // same script with its sum, 3 operating system, 4 restart, 5 application package. Adding one in
  // the middle shifts the numbers.
  Settings("<load name=\"Архив\" url=\"" + url + "\"><file arch=\"\">data.zip</file></load>" +
           "<load name=\"Скрипт\" url=\"" + url + "\"><file type=\"script\" arch=\"\">script.zip</file></load>" +
           "<load name=\"Скрипт с суммой\" url=\"" + url + "\"><file type=\"script\" arch=\"\" sha256=\"" + sha +
           "\">script.zip</file></load>" + "<load name=\"ОС\" url=\"" + url +
           "\"><file type=\"os\">app.pkg</file></load>" + "<load name=\"Перезагрузка\" url=\"" + url +
           "\"><file reboot=\"1\">app.pkg</file></load>" + "<load name=\"Приложение\" url=\"" + url +
           "\"><file type=\"app\">app.pkg</file></load>");
  if (HasFatalFailure()) return;
  Client_DownloadJob(&port, Op(0));
  EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ|1");
  EXPECT_EQ(ReadFile(data() + "table.csv"), "1;2;3\n");
  EXPECT_FALSE(Exists(data() + "data.zip")) << "the archive goes once unpacked";
  // a script over plain FTP without its SHA-256 is not unpacked
  Client_DownloadJob(&port, Op(1));
  // rfind with position 0 tests for a prefix, since the rest of the text is not fixed here. The
  // three checks after it show that a refused script leaves nothing behind: no list unpacked, no
  // report, no archive.
  EXPECT_EQ(port.LastBox().rfind("ОШИБКА|СКРИПТ НЕ ПРОВЕРЕН", 0), 0u) << port.LastBox();
  EXPECT_FALSE(Exists(Client_ScriptFolder() + "system.list"));
  EXPECT_TRUE(port.update.reports.empty());
  EXPECT_FALSE(Exists(data() + "script.zip"));
  // The same archive over the same plain FTP link now runs, so the matching SHA-256 alone makes
  // the difference.
  Client_DownloadJob(&port, Op(2));
  EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ|1");
  // unpacked into the script folder and worked through (the list goes after)
  ASSERT_EQ(port.update.reports.size(), 1u);
  EXPECT_NE(port.update.reports[0].find("СКРИПТ: " + Client_ScriptFolder() + "system.list"), std::string::npos)
      << port.update.reports[0];
  EXPECT_FALSE(Exists(data() + "script.zip"));
  // "os" is refused and its file deleted
  Client_DownloadJob(&port, Op(3));
  // The notice comes before the error, so it is the last box but one.
  EXPECT_EQ(port.boxes.at(port.boxes.size() - 2), "ВНИМАНИЕ|ИДЕТ УСТАНОВКА ОПЕРАЦИОННОЙ СИСТЕМЫ|1");
  EXPECT_EQ(port.LastBox().rfind("ОШИБКА|ОШИБКА ОБНОВЛЕНИЯ ОПЕРАЦИОННОЙ СИСТЕМЫ (-1):", 0), 0u) << port.LastBox();
  EXPECT_FALSE(Exists(data() + "app.pkg"));
  // reboot: the restart instead of the success box
  size_t before = port.boxes.size();
  Client_DownloadJob(&port, Op(4));
  EXPECT_EQ(port.reboots, 1);
  // An unchanged count shows that neither a success box nor an error was raised before the
  // restart.
  EXPECT_EQ(port.boxes.size(), before);
  // a package over plain FTP without its SHA-256: refused by the install
  Client_DownloadJob(&port, Op(5));
  // The install reports through the update interface, so its refusal lands in port.update. The
  // ASSERT guards the back() that follows.
  ASSERT_FALSE(port.update.boxes.empty());
  EXPECT_NE(port.update.boxes.back().find("ПАКЕТ НЕ ПРОВЕРЕН"), std::string::npos) << port.update.boxes.back();
  EXPECT_FALSE(root.exists("/var/pos/installed/app.pkg"));
  EXPECT_FALSE(Exists(data() + "app.pkg"));
}

TEST_F(JobTest, AVerifiedPackageIsInstalledThroughTheStandIn) {
  Vsftpd srv;
  ASSERT_TRUE(srv.Start()) << srv.Log();
  WriteFile(srv.root() + "/app.pkg", "package bytes");
  TempDir work;
  ASSERT_EQ(files_test::Run({"/bin/sh", "-c", "/usr/bin/openssl dgst -sha256 -r " + srv.root() + "/app.pkg > " + work.path() +
                                      "/sha"}),
            0);
  // Keeps the 64 hex digits and drops the file name openssl prints after them.
  std::string sha = ReadFile(work / "sha").substr(0, 64);
  for (const char* type : {"app", "kkt"}) {
    SCOPED_TRACE(type);
    Settings(std::string("<load name=\"Пакет\" url=\"") + srv.Url("/") + "\"><file type=\"" + type +
             "\" sha256=\"" + sha + "\">app.pkg</file></load>");
    if (HasFatalFailure()) return;
    // The log and the installed package from the first type are cleared, so the second has to
    // prove its own install.
    root.write_file("/var/pos/events.log", "");
    unlink(root.path("/var/pos/installed/app.pkg").c_str());
    // the install restarts the terminal: the job runs in a child
    pid_t pid = fork();
    if (pid == 0) {
      // A restart is expected to end this process with status 0, so _exit(3) is reached only when
      // the job returns without one. _exit also skips exit handlers and destructors, so the child
      // does not tear down what the parent still uses. Boxes recorded here stay in the child's
      // copy of port; the parent therefore checks the exit status and files.
      Client_DownloadJob(&port, Op());
      _exit(3);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "restarted by the stand-in";
    EXPECT_EQ(root.read_file("/var/pos/installed/app.pkg"), "package bytes");
    const std::string events = root.read_file("/var/pos/events.log");
    // The install must be logged before the restart. If its entry is missing, find gives npos, the
    // largest value, and the comparison fails.
    EXPECT_LT(events.find("software_update app.pkg"), events.find("reboot")) << events;
    EXPECT_FALSE(Exists(data() + "app.pkg"));
  }
}

TEST_F(JobTest, UploadsUnderComposedNamesPackedOrNot) {
  Vsftpd srv;
  ASSERT_TRUE(srv.Start()) << srv.Log();
  const std::string url = srv.Url("/");
  const std::string fields = " prefix=\"serial,date\" postfix=\"time\" delimiter=\"_\"";
  // Numbered from 0 for Op(): 0 plain, 1 packed with del, 2 and 3 private keys by name, 4 without
  // files, 5 to 7 the same keys under other spellings or through a link.
  Settings("<upload name=\"Отчет\" url=\"" + url + "\"><file" + fields + ">report.xml</file></upload>" +
           "<upload name=\"Отчет zip\" url=\"" + url + "\"><file pack=\"zip\" del=\"1\"" + fields +
           ">report.xml</file></upload>" + "<upload name=\"Ключ\" url=\"" + url +
           "\" pkey=\"id\"><file>id</file></upload>" + "<upload name=\"Ключ оплаты\" url=\"" + url +
           "\"><file>sendy_private.pem</file></upload>" + "<upload name=\"Пусто\" url=\"" + url + "\"/>" +
           "<upload name=\"Ключ иначе\" url=\"" + url + "\"><file>./sendy_private.pem</file></upload>" +
           "<upload name=\"Ссылка\" url=\"" + url + "\"><file>key.pem</file></upload>" +
           "<upload name=\"Ключ по ссылке\" url=\"" + url + "\" pkey=\"id\"><file>./id</file></upload>");
  if (HasFatalFailure()) return;
  const std::string report = "<report>" + RandomBytes(5000, 9) + "</report>";
  WriteFile(data() + "report.xml", report);
  const std::string remote = srv.root() + "/0001234567_00240305_report_1407.xml";
  // A file is already on the server under the composed name, so the upload has to deal with it;
  // the log check below expects a DELE for that name.
  WriteFile(remote, "older copy");
  Client_UploadJob(&port, Op(0));
  EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ВЫГРУЖЕНЫ|1");
  EXPECT_TRUE(ReadFile(remote) == report);
  EXPECT_TRUE(Exists(data() + "report.xml")) << "kept without del";
  EXPECT_NE(srv.Log().find("DELE 0001234567_00240305_report_1407.xml"), std::string::npos) << "the older copy first";
  // packed: the archive under the zip name, removed afterwards; a data file
  // called report.zip is not touched
  WriteFile(data() + "report.zip", "a data file of that name");
  Client_UploadJob(&port, Op(1));
  EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ВЫГРУЖЕНЫ|1");
  // Packing swaps the extension in the composed name: report.xml goes up as "..._report_1407.zip",
  // while the file inside the archive keeps its local name.
  const std::string zip = srv.root() + "/0001234567_00240305_report_1407.zip";
  ASSERT_TRUE(Exists(zip));
  // Zip files start with the letters PK, so this tells an archive from the plain report sent under
  // a zip name.
  EXPECT_EQ(ReadFile(zip).substr(0, 2), "PK");
  ASSERT_EQ(Archive_Extract(zip.c_str(), nullptr, (srv.root() + "/").c_str(), nullptr), 0);
  EXPECT_TRUE(ReadFile(srv.root() + "/report.xml") == report);
  EXPECT_EQ(ReadFile(data() + "report.zip"), "a data file of that name");
  EXPECT_FALSE(Exists(data() + "report.xml")) << "del removes the local file";
  // The whole folder is listed, so a temporary archive would be noticed whatever its name.
  std::vector<std::string> left = ListDir(data());
  EXPECT_EQ(left, std::vector<std::string>{"report.zip"}) << "no archive left behind";
  // a missing file
  Client_UploadJob(&port, Op(0));
  // The packed upload above deleted report.xml, which is why the first operation now finds nothing
  // to send.
  EXPECT_EQ(port.LastBox(), "ОШИБКА|ФАЙЛ ДЛЯ ВЫГРУЗКИ НЕ НАЙДЕН\n\n" + data() + "report.xml|9");
  // private keys never leave
  WriteFile(data() + "id", "PRIVATE");
  WriteFile(data() + "sendy_private.pem", "PRIVATE");
  // Here the file is refused because the operation's own pkey names it. The next operation has no
  // pkey, so its file must be recognised as a key in another way.
  Client_UploadJob(&port, Op(2));
  EXPECT_EQ(port.LastBox(), "ОШИБКА|ФАЙЛ ЗАКРЫТОГО КЛЮЧА НЕ ВЫГРУЖАЕТСЯ\n\nid|9");
  Client_UploadJob(&port, Op(3));
  EXPECT_EQ(port.LastBox(), "ОШИБКА|ФАЙЛ ЗАКРЫТОГО КЛЮЧА НЕ ВЫГРУЖАЕТСЯ\n\nsendy_private.pem|9");
  // nor under another name of the same file
  ASSERT_EQ(symlink("sendy_private.pem", (data() + "key.pem").c_str()), 0);
  // "./" in front of the name and a link to the key lead to the same file, so comparing the
  // written names alone would let them through. The box still shows the name as the settings give
  // it.
  const struct {
    int op;
    const char* name;
  } others[] = {{5, "./sendy_private.pem"}, {6, "key.pem"}, {7, "./id"}};
  for (const auto& c : others) {
    Client_UploadJob(&port, Op(c.op));
    EXPECT_EQ(port.LastBox(), std::string("ОШИБКА|ФАЙЛ ЗАКРЫТОГО КЛЮЧА НЕ ВЫГРУЖАЕТСЯ\n\n") + c.name + "|9");
  }
  EXPECT_FALSE(Exists(srv.root() + "/id"));
  EXPECT_FALSE(Exists(srv.root() + "/sendy_private.pem"));
  EXPECT_FALSE(Exists(srv.root() + "/key.pem"));
  ASSERT_EQ(unlink((data() + "key.pem").c_str()), 0);
  // no file element: still a success
  Client_UploadJob(&port, Op(4));
  EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ВЫГРУЖЕНЫ|1");
}

TEST_F(JobTest, TheMenuLeavesTheNetworkAsItFoundIt) {
  Vsftpd srv;
  ASSERT_TRUE(srv.Start()) << srv.Log();
  WriteFile(srv.root() + "/price.csv", "price");
  Settings("<load name=\"Цены\" url=\"" + srv.Url("/") + "\"><file>price.csv</file></load>");
  if (HasFatalFailure()) return;
  // no link up: the profile comes up, the job runs over it, the link goes down
  ASSERT_EQ(Conn_IsActive(), 0);
  port.answers = {0};
  // The return value is 0 for a finished job, and also below for a cancelled chooser and a missing
  // section, so the boxes and files have to show what happened.
  EXPECT_EQ(Client_Menu(&port), 0);
  EXPECT_EQ(port.LastBox(), "УСПЕШНО|ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ|1") << port.LastBox();
  EXPECT_EQ(ReadFile(data() + "price.csv"), "price");
  EXPECT_EQ(Conn_IsActive(), 0) << "taken down again";
  EXPECT_NE(srv.Log().find("127.0.0.2"), std::string::npos) << "bound to the link's address";
  // a link that was up stays up
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);
  ASSERT_NE(Conn_IsActive(), 0);
  port.answers = {0};
  // Removed so that the file found below must come from this second run.
  unlink((data() + "price.csv").c_str());
  EXPECT_EQ(Client_Menu(&port), 0);
  EXPECT_EQ(ReadFile(data() + "price.csv"), "price");
  EXPECT_NE(Conn_IsActive(), 0);
  // cancelled chooser: nothing runs
  port.answers = {-1};
  size_t before = port.boxes.size();
  EXPECT_EQ(Client_Menu(&port), 0);
  EXPECT_EQ(port.boxes.size(), before);
  // no section
  if (Tree()) mxmlDelete(Tree());
  // Loaded by hand because Settings() puts a client section into every document.
  Tree() = mxmlLoadString(nullptr, "<cortalyfn/>", MXML_OPAQUE_CALLBACK);
  EXPECT_EQ(Client_Menu(&port), 0);
  EXPECT_EQ(port.LastBox(), "ОШИБКА|НЕ НАЙДЕН РАЗДЕЛ НАСТРОЕК\nclient|9");
  // a failed open names its reason
  Settings("<load name=\"Нет сервера\" url=\"ftp://127.0.0.1:" + std::to_string(FreePort()) +
           "/\"><file>x</file></load><load name=\"Без адреса\"/>");
  // Nothing listens on the free port, so the connection fails. The second operation has no url and
  // must be refused for its settings instead.
  Client_DownloadJob(&port, Op(0));
  EXPECT_EQ(port.LastBox().rfind("ОШИБКА|ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ", 0), 0u) << port.LastBox();
  Client_DownloadJob(&port, Op(1));
  EXPECT_EQ(port.LastBox(), "ОШИБКА|ОШИБКА ЗАГРУЗКИ ПАРАМЕТРОВ ВЫБРАННОЙ ОПЕРАЦИИ|9");
  // local names stay inside the data folder, whatever the server offers
  WriteFile(srv.root() + "/escape.txt", "outside");
  // The url points to this subfolder, so "../escape.txt" names a file that really exists on the
  // server. The refusal therefore comes from the name and not from a missing file.
  mkdir((srv.root() + "/sub").c_str(), 0755);
  const std::string url = srv.Url("/sub");
  Settings("<load name=\"Наружу\" url=\"" + url + "\"><file>../escape.txt</file></load>" +
           "<upload name=\"Чужой файл\" url=\"" + url + "\"><file>/etc/hostname</file></upload>" +
           "<load name=\"Чужой CA\" url=\"" + url + "\" ca=\"../../ca.pem\"><file>x</file></load>");
  Client_DownloadJob(&port, Op(0));
  EXPECT_EQ(port.LastBox(), "ОШИБКА|НЕДОПУСТИМОЕ ИМЯ ФАЙЛА:\n../escape.txt|9");
  // This is where the name would lead from the data folder: one level up, beside it.
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/escape.txt"));
  Client_UploadJob(&port, Op(1));
  EXPECT_EQ(port.LastBox(), "ОШИБКА|НЕДОПУСТИМОЕ ИМЯ ФАЙЛА:\n/etc/hostname|9");
  // An empty listing shows that no part of the refused upload reached the server, under its own or
  // another name.
  EXPECT_EQ(ListDir(srv.root() + "/sub"), std::vector<std::string>{});
  Client_DownloadJob(&port, Op(2));
  // The ca attribute falls under the same rule as file names, though it is only read and this url
  // is plain ftp.
  EXPECT_EQ(port.LastBox(), "ОШИБКА|НЕДОПУСТИМОЕ ИМЯ ФАЙЛА:\n../../ca.pem|9");
}
