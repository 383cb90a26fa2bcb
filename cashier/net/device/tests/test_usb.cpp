// The USB disk: the atomic copy, the upload (serial prefix, zip packing read
// back by libarchive, the reports deleted only after their own copy) and the
// load (unpacking, the restart after settings.xml), names kept inside their
// folders.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <dirent.h>

#include "dev_fixture.h"
#include "update.h"

using namespace devtest;

namespace {

class UsbDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root.activate();
    Dev_BindEnv(&env);
    ports.ui = &ui;
    mkdir(root.path("/home").c_str(), 0755);
    mkdir(root.path("/home/user0").c_str(), 0755);
    mkdir(root.path("/home/user0/cortalyfn").c_str(), 0755);
    mkdir(root.path("/home/user0/cortalyfn/data").c_str(), 0755);
    mkdir(root.path("/media").c_str(), 0755);
  }
  void TearDown() override {
    Dev_BindEnv(nullptr);
    if (env.tree != nullptr) mxmlDelete(env.tree);
  }
  void Plug() { mkdir(root.path("/media/usb1").c_str(), 0755); }  // (a fresh root has it)
  void Settings(const std::string& extdisk) {
    if (env.tree != nullptr) mxmlDelete(env.tree);
    std::string xml = "<?xml version=\"1.0\"?><cortalyfn><extdisk>" + extdisk + "</extdisk></cortalyfn>";
    env.tree = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
    ASSERT_NE(env.tree, nullptr);
  }
  std::string Data(const std::string& name) { return "/home/user0/cortalyfn/data/" + name; }
  static int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  kkt::test::DeviceRoot root;
  FakeEnv env;
  RecordingNotifier ui;
  DevPorts ports;
};

// name -> content of every entry of a zip.
std::map<std::string, std::string> Unzip(const std::string& path) {
  std::map<std::string, std::string> out;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, path.c_str(), 4096) == ARCHIVE_OK) {
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      std::string body;
      char buf[4096];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0) body.append(buf, static_cast<size_t>(n));
      out[archive_entry_pathname(e)] = body;
    }
  }
  archive_read_free(a);
  return out;
}

}  // namespace

TEST_F(UsbDisk, FileCopyIsWholeOrNothing) {
  const std::string src = root.path("/src.bin"), dst = root.path("/dst.bin");
  std::string big(10000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  root.write_file("/src.bin", big);
  EXPECT_EQ(File_Copy(src.c_str(), dst.c_str()), 10000);
  EXPECT_EQ(root.read_file("/dst.bin"), big);
  EXPECT_EQ(Mode(dst), 0644);

  // Missing or empty source: 0, the target as it was.
  EXPECT_EQ(File_Copy(root.path("/none").c_str(), dst.c_str()), 0);
  root.write_file("/empty", "");
  EXPECT_EQ(File_Copy(root.path("/empty").c_str(), dst.c_str()), 0);
  EXPECT_EQ(root.read_file("/dst.bin"), big);
  // Unreadable source (a folder opens but does not read): the target stays.
  mkdir(root.path("/folder").c_str(), 0755);
  EXPECT_LT(File_Copy(root.path("/folder").c_str(), dst.c_str()), 0);
  EXPECT_EQ(root.read_file("/dst.bin"), big);
  // No target folder: -2.
  EXPECT_EQ(File_Copy(src.c_str(), root.path("/no/such/dst").c_str()), -2);
  // Nothing temporary left behind.
  DIR* d = opendir(root.dir().c_str());
  ASSERT_NE(d, nullptr);
  int left = 0;
  while (struct dirent* e = readdir(d)) left += strstr(e->d_name, ".tmp") != nullptr;
  closedir(d);
  EXPECT_EQ(left, 0);
}

TEST_F(UsbDisk, NoSettingsOrNoDiskGiveTheirBoxes) {
  ExtDisk_Upload(&ports);
  ASSERT_EQ(ui.Final().size(), 1u);
  EXPECT_EQ(ui.Final()[0].text, "НЕ ЗАГРУЖЕН ФАЙЛ НАСТРОЕК");
  Settings("<upload>a.txt</upload>");
  rmdir(root.path("/media/usb1").c_str());  // the fresh root has the disk
  for (auto op : {ExtDisk_Upload, ExtDisk_Load}) {
    ui = RecordingNotifier();
    op(&ports);
    ASSERT_EQ(ui.Final().size(), 1u);
    EXPECT_EQ(ui.Final()[0].text, "ВНЕШНИЙ USB-ДИСК НЕ ПОДКЛЮЧЕН\n\nПОДСОЕДИНИТЕ USB-ДИСК");
    EXPECT_EQ(ui.Final()[0].title, "ОШИБКА");
    EXPECT_EQ(ui.Final()[0].flags, 9);
  }
}

TEST_F(UsbDisk, UploadSerialPackAndReports) {
  Plug();
  root.write_file(Data("report.txt"), "text report\n");
  root.write_file(Data("sales.xml"), "<sales/>");
  root.write_file(Data("goods.xml"), "<goods>...</goods>");
  root.write_file(Data("goods.zip"), "a data file of the archive's name");
  env.textReport = root.path(Data("report.txt"));
  env.xmlReport = root.path(Data("sales.xml"));
  Settings(
      "<path>shop1</path><path>ignored</path>"
      "<upload addserial=\"1\">report.txt</upload>"
      "<upload addserial=\"0\">sales.xml</upload>"
      "<upload pack=\"zip\">goods.xml</upload>"
      "<upload>missing.txt</upload>"
      "<upload>../../etc/passwd</upload>"
      "<upload>/etc/passwd</upload>"
      "<upload></upload>");
  ExtDisk_Upload(&ports);
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "ВЫГРУЗКА НА UDISK");
  EXPECT_EQ(shown[0].flags, 0x11);
  const std::string& r = shown[0].text;
  EXPECT_EQ(r.find("ПУТЬ: shop1\n"), 0u) << r;
  EXPECT_NE(r.find("ВЫГРУЖЕН 12 БАЙТ: report.txt\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ВЫГРУЖЕН 8 БАЙТ: sales.xml\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ФАЙЛА НЕТ: missing.txt\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ОШИБКА: ../../etc/passwd\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ОШИБКА: /etc/passwd\n"), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - strlen("ВЫГРУЖЕНО 3 ФАЙЛОВ")), "ВЫГРУЖЕНО 3 ФАЙЛОВ") << r;

  EXPECT_EQ(root.read_file("/media/usb1/shop1/0012345678-report.txt"), "text report\n");
  EXPECT_EQ(root.read_file("/media/usb1/shop1/sales.xml"), "<sales/>");
  EXPECT_EQ(Mode(root.path("/media/usb1/shop1")), 0755);
  EXPECT_EQ(Mode(root.path("/media/usb1/shop1/sales.xml")), 0644);
  // The archive: one entry under the file's base name, read back.
  auto zip = Unzip(root.path("/media/usb1/shop1/goods.zip"));
  ASSERT_EQ(zip.size(), 1u);
  EXPECT_EQ(zip["goods.xml"], "<goods>...</goods>");
  // The data folder's own goods.zip is untouched; no temporary archive left.
  EXPECT_EQ(root.read_file(Data("goods.zip")), "a data file of the archive's name");
  EXPECT_TRUE(root.exists(Data("goods.xml")));
  // Both reports were copied, so both are gone.
  EXPECT_EQ(env.textDeleted, 1);
  EXPECT_EQ(env.xmlDeleted, 1);
  EXPECT_FALSE(root.exists(Data("report.txt")));
}

// The payment service's private key never reaches the disk: not by its
// name, a symbolic or hard link to it, packed or with the serial in front;
// the other files still go.
TEST_F(UsbDisk, UploadNeverCopiesThePrivateKey) {
  Plug();
  root.write_file(Data("sendy_private.pem"), "-----BEGIN PRIVATE KEY-----\nSECRETKEYBODY\n");
  root.write_file(Data("sales.xml"), "<sales/>");
  ASSERT_EQ(symlink("sendy_private.pem", root.path(Data("key.pem")).c_str()), 0);
  ASSERT_EQ(link(root.path(Data("sendy_private.pem")).c_str(), root.path(Data("copy.pem")).c_str()), 0);
  Settings(
      "<upload>sendy_private.pem</upload>"
      "<upload>copy.pem</upload>"
      "<upload>key.pem</upload>"
      "<upload pack=\"zip\">sendy_private.pem</upload>"
      "<upload addserial=\"1\">sendy_private.pem</upload>"
      "<upload>sales.xml</upload>");
  ExtDisk_Upload(&ports);
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  const std::string& r = shown[0].text;
  for (const char* name : {"sendy_private.pem", "copy.pem", "key.pem"})
    EXPECT_NE(r.find(std::string("ФАЙЛ ЗАКРЫТОГО КЛЮЧА НЕ ВЫГРУЖАЕТСЯ: ") + name + "\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ВЫГРУЖЕН 8 БАЙТ: sales.xml\n"), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - strlen("ВЫГРУЖЕНО 1 ФАЙЛОВ")), "ВЫГРУЖЕНО 1 ФАЙЛОВ") << r;
  // the disk holds sales.xml alone; the key stays where it was
  DIR* d = opendir(root.path("/media/usb1").c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{"sales.xml"});
  EXPECT_EQ(root.read_file(Data("sendy_private.pem")), "-----BEGIN PRIVATE KEY-----\nSECRETKEYBODY\n");
}

TEST_F(UsbDisk, AReportIsKeptWhenItsCopyFails) {
  Plug();
  root.write_file(Data("report.txt"), "text report\n");
  env.textReport = root.path(Data("report.txt"));
  // The target name is taken by a folder: the rename fails.
  mkdir(root.path("/media/usb1/report.txt").c_str(), 0755);
  root.write_file("/media/usb1/report.txt/x", "x");
  Settings("<upload>report.txt</upload>");
  ExtDisk_Upload(&ports);
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("ОШИБКА -4: report.txt\n"), std::string::npos) << shown[0].text;
  EXPECT_NE(shown[0].text.find("ВЫГРУЖЕНО 0 ФАЙЛОВ"), std::string::npos);
  EXPECT_EQ(env.textDeleted, 0);
  EXPECT_EQ(root.read_file(Data("report.txt")), "text report\n");
}

TEST_F(UsbDisk, LoadCopiesBackUnpacksAndRestartsAfterSettings) {
  Plug();
  mkdir(root.path("/media/usb1/in").c_str(), 0755);
  root.write_file("/media/usb1/in/goodlist.xml", "<goodlist/>");
  root.write_file("/media/usb1/in/settings.xml", "<cortalyfn/>");
  root.write_file(Data("settings.xml"), "<old/>");
  // An archive made the way the upload makes one.
  root.write_file("/pack-src/prices.xml", "<prices/>");
  char err[256];
  ASSERT_EQ(Archive_PackFile(root.path("/pack-src/prices.xml").c_str(), "prices.xml",
                             root.path("/media/usb1/in/prices.zip").c_str(), "zip", err, sizeof err),
            0)
      << err;
  Settings(
      "<path>in</path>"
      "<load>goodlist.xml</load>"
      "<load arch=\"1\">prices.zip</load>"
      "<load>nothing.xml</load>"
      "<load>../settings.xml</load>"
      "<load>settings.xml</load>");
  ExtDisk_Load(&ports);
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "ЗАГРУЗКА С UDISK");
  const std::string& r = shown[0].text;
  EXPECT_EQ(r.find("ПУТЬ: in\n"), 0u) << r;
  EXPECT_NE(r.find("ЗАГРУЖЕН 11 БАЙТ: goodlist.xml\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ФАЙЛА НЕТ: nothing.xml\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ОШИБКА: ../settings.xml\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ЗАГРУЖЕН 12 БАЙТ: settings.xml\n"), std::string::npos) << r;
  EXPECT_NE(r.find("ЗАГРУЖЕНО 3 ФАЙЛОВ"), std::string::npos) << r;
  EXPECT_EQ(root.read_file(Data("goodlist.xml")), "<goodlist/>");
  EXPECT_EQ(root.read_file(Data("prices.xml")), "<prices/>");
  EXPECT_FALSE(root.exists(Data("prices.zip")));  // unpacked and deleted
  EXPECT_EQ(root.read_file(Data("settings.xml")), "<cortalyfn/>");
  EXPECT_EQ(env.reboots, 1);

  // Without any entry: the count alone.
  Settings("");
  ui = RecordingNotifier();
  env.reboots = 0;
  ExtDisk_Load(&ports);
  ASSERT_EQ(ui.Final().size(), 1u);
  EXPECT_EQ(ui.Final()[0].text, "ЗАГРУЖЕНО 0 ФАЙЛОВ");
  EXPECT_EQ(env.reboots, 0);
}

TEST(UsbNames, InsideTheirFolder) {
  for (const char* ok : {"a.txt", "sub/a.txt", "a..b", ".hidden"}) EXPECT_TRUE(Dev_NameIsInside(ok)) << ok;
  for (const char* bad : {"", "/a", "..", "../a", "a/../b", "a/..", "a//b", "a/", "./a", "a\nb", "a\\b"})
    EXPECT_FALSE(Dev_NameIsInside(bad)) << bad;
  EXPECT_FALSE(Dev_NameIsInside(nullptr));
}
