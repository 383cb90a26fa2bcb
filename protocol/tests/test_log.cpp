// The exchange log: when it writes, where, and the form of every record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "KxLog.h"
#include "kkt_test.h"

namespace {

const char kLog[] = "/media/usb1/kxserver.log";

class KxLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KKT_MOUNTED", "/media/usb1", 1);  // this root's folder counts as a disk
    BreakWriteLog();
  }
  void TearDown() override {
    BreakWriteLog();
    unsetenv("KKT_MOUNTED");
  }
  // The body of the only record in the log, after its time stamp.
  std::string only_record() {
    std::string all = root.read_file(kLog);
    // "DD.MM.YYYY HH:MM:SS "
    const char* form = "00.00.0000 00:00:00 ";
    bool ok = all.size() >= 20;
    for (size_t i = 0; ok && i < 20; ++i)
      ok = form[i] == '0' ? isdigit(static_cast<unsigned char>(all[i])) != 0 : all[i] == form[i];
    EXPECT_TRUE(ok) << all;
    return ok ? all.substr(20) : all;
  }
  std::string record(const std::string& data, unsigned type) {
    KxLog_DeleteLogFile();
    KxLog_Add2Log(data.data(), static_cast<int>(data.size()), type);
    return only_record();
  }
  kkt::test::DeviceRoot root;
};

TEST_F(KxLogTest, NothingIsWrittenUntilTheLogIsSwitchedOn) {
  EXPECT_EQ(KxLog_Get_isLog(), 0);
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_FALSE(root.exists(kLog));
  EXPECT_EQ(KxLog_Init(), 0);
  EXPECT_EQ(KxLog_Get_isLog(), 1);
  EXPECT_STREQ(KxLog_Get_mounted_name(), "/media/usb1/");
  ASSERT_TRUE(root.exists(kLog));  // created empty at once
  EXPECT_EQ(root.read_file(kLog), "");
  struct stat st{};
  ASSERT_EQ(stat(root.path(kLog).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_EQ(only_record(), "abc\r\n");
  // An existing file is kept and appended to.
  KxLog_CreateLogFile();
  KxLog_Add2Log("d", 1, 30);
  EXPECT_NE(root.read_file(kLog).find("abc\r\n"), std::string::npos);
  EXPECT_EQ(KxLog_DeleteLogFile(), 0);
  EXPECT_EQ(KxLog_DeleteLogFile(), -1);
  BreakWriteLog();
  EXPECT_EQ(KxLog_Get_isLog(), 0);
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_FALSE(root.exists(kLog));
}

TEST_F(KxLogTest, AFolderWithoutADiskGetsNothing) {
  unsetenv("KKT_MOUNTED");
  KxLog_Init();
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_FALSE(root.exists(kLog));
  EXPECT_EQ(KxLog_Get_isLog(), 1);  // a disk put in later is written to
  setenv("KKT_MOUNTED", "/tmp:/media/usb1/", 1);
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_EQ(only_record(), "abc\r\n");
}

TEST_F(KxLogTest, AMissingFolderSwitchesTheLogOff) {
  KxLog_Init();
  ASSERT_EQ(KxLog_DeleteLogFile(), 0);
  ASSERT_EQ(rmdir(root.path("/media/usb1").c_str()), 0);
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_EQ(KxLog_Get_isLog(), 0);
  mkdir(root.path("/media/usb1").c_str(), 0755);
  KxLog_Add2Log("abc", 3, 30);  // off until switched on again
  EXPECT_FALSE(root.exists(kLog));
}

// A disk stands in as a folder on another file system (a link to one under
// /dev/shm); taking it out leaves the bare folder.  Records follow the disk
// at once, within the second a mount check is kept.
TEST_F(KxLogTest, RecordsFollowADiskPutInAndTakenOut) {
  unsetenv("KKT_MOUNTED");
  char disk[] = "/dev/shm/kxlog.XXXXXX";
  if (mkdtemp(disk) == nullptr) GTEST_SKIP() << "no /dev/shm";
  struct stat a{}, b{};
  ASSERT_EQ(stat(disk, &a), 0);
  ASSERT_EQ(stat(root.path("/media").c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the root's file system";
  const std::string folder = root.path("/media/usb1"), in_disk = std::string(disk) + "/kxserver.log";
  auto put_in = [&] { return rmdir(folder.c_str()) == 0 && symlink(disk, folder.c_str()) == 0; };
  auto take_out = [&] { return unlink(folder.c_str()) == 0 && mkdir(folder.c_str(), 0755) == 0; };
  KxLog_Init();
  KxLog_Add2Log("bare", 4, 30);
  ASSERT_TRUE(put_in());
  KxLog_Add2Log("inserted", 8, 30);
  ASSERT_TRUE(take_out());
  KxLog_Add2Log("out", 3, 30);
  EXPECT_FALSE(root.exists(kLog));  // nothing on the terminal's own storage
  EXPECT_EQ(KxLog_Get_isLog(), 1);
  ASSERT_TRUE(put_in());
  KxLog_Add2Log("again", 5, 30);
  std::string got;
  {
    FILE* f = fopen(in_disk.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    got.assign(buf, n);
  }
  EXPECT_NE(got.find("inserted\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("again\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("bare"), std::string::npos) << got;
  EXPECT_EQ(got.find("out"), std::string::npos) << got;
  ASSERT_TRUE(take_out());
  unlink(in_disk.c_str());
  rmdir(disk);
}

TEST_F(KxLogTest, TheLogFileIsNeverOpenedThroughALink) {
  root.write_file("/home/user0/secret", "keep");
  ASSERT_EQ(symlink(root.path("/home/user0/secret").c_str(), root.path(kLog).c_str()), 0);
  KxLog_Init();
  KxLog_Add2Log("abc", 3, 30);
  EXPECT_EQ(root.read_file("/home/user0/secret"), "keep");
  EXPECT_EQ(KxLog_Get_isLog(), 0);  // as any failed open
}

TEST_F(KxLogTest, RecordBodies) {
  KxLog_Init();
  const std::string frame = std::string("\x02") + "a\x1C\x03";
  EXPECT_EQ(record(frame, 1), "<a#>\r\n");
  EXPECT_EQ(record(std::string("\x02") + "a\x1C\x03" "0F01", 1), "<a#>0F01\r\n");
  EXPECT_EQ(record("\x10" "2", 2), "DLE 2\r\n");
  EXPECT_EQ(record("\x15", 2), "NAK\r\n");
  // CP1251 "Неизвестный код: " and the byte.
  EXPECT_EQ(record("x", 2), "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xEA\xEE\xE4: x\r\n");
  std::string hex = record("\x31\x32\x0A", 20);
  std::string want = "00: 31 32 0A";
  for (int i = 0; i < 13; ++i) want += "   ";
  want += " :12.\r\n";
  EXPECT_EQ(hex, want);
  EXPECT_EQ(record("", 10), "\r\n\r\n");
  KxLog_DeleteLogFile();
  KxLog_Add2Log("text line", 0, 10);
  EXPECT_EQ(only_record(), "\r\ntext line\r\n");
  EXPECT_EQ(record(std::string("raw\x01\xFF", 5), 30), std::string("raw\x01\xFF\r\n", 7));
  // CP1251 "Тип данных не определен\n".
  EXPECT_EQ(record("x", 7), "\xD2\xE8\xEF \xE4\xE0\xED\xED\xFB\xF5 \xED\xE5 \xEE\xEF\xF0\xE5\xE4\xE5\xEB\xE5\xED\n");
}

TEST_F(KxLogTest, FramesAreLoggedWithTheirPasswordMasked) {
  KxLog_Init();
  std::string cmd = std::string("\x02") + "QJXW!43\x1C\x03" "ABCD";
  EXPECT_EQ(record(cmd, 1), "<****!43#>ABCD\r\n");
  std::string answer = std::string("\x02") + "!43\x1C" "00\x1C\x03";
  EXPECT_EQ(record(answer, 1), "<!43#00#>\r\n");
  EXPECT_EQ(root.read_file(kLog).find("QJXW"), std::string::npos);
}

TEST_F(KxLogTest, LongHexDumpsNumberTheirLines) {
  KxLog_Init();
  std::string data(500, 'A');
  std::string dump = record(data, 20);
  // 31 full lines of 71 characters and one of 4 bytes, whose hex part is
  // padded and whose character part is not.
  EXPECT_EQ(dump.size(), 31u * 71u + 3 + 48 + 2 + 4 + 2);
  EXPECT_EQ(dump.substr(0, 3), "00:");
  EXPECT_EQ(dump.substr(31 * 71, 3), "1F:");
  EXPECT_EQ(dump.substr(28 * 71, 3), "1C:");
  char out[71 * 2 + 1];
  ConversHex("0123456789abcdefX", out, 17);
  EXPECT_EQ(strlen(out), 71u + 56u);
  EXPECT_EQ(std::string(out + 71, 4), "01: ");
  EXPECT_EQ(std::string(out, 71 - 2).substr(53), "0123456789abcdef");
}

TEST_F(KxLogTest, FileRecords) {
  KxLog_Init();
  std::string big(2500, 'B'), small(100, 's');
  root.write_file("/tmp/big.txt", big);
  root.write_file("/tmp/small.txt", small);
  root.write_file("/tmp/empty.txt", "");
  std::string bp = root.path("/tmp/big.txt"), sp = root.path("/tmp/small.txt");
  EXPECT_EQ(record(bp, 11), "\r\n" + big + "\r\n");
  EXPECT_EQ(record(sp, 11), "\r\n" + sp + small + "\r\n\r\n");
  EXPECT_EQ(record(root.path("/tmp/empty.txt"), 11), "");
  EXPECT_EQ(record(root.path("/tmp/none.txt"), 11), "");
}

TEST_F(KxLogTest, Formatters) {
  char out[16];
  ConversLong("\x02" "a\x1C" "b\x03", out, 5);
  EXPECT_EQ(std::string(out, 5), "<a#b>");
  ConversShort("\x10" "9", out, 2);
  EXPECT_STREQ(out, "DLE 9");
  memset(out, 'z', sizeof out);
  ConversHex("", out, 0);
  EXPECT_EQ(out[0], 'z');  // nothing written without data
  char hi[72];
  ConversHex("\x80\xFF\x1F", hi, 3);
  EXPECT_EQ(std::string(hi + 53, 3), "\x80\xFF.");
}

TEST_F(KxLogTest, MountDetectionOnTheRealTree) {
  // With no device root the test setting is not honoured and the real mount
  // table decides.
  std::string plain = root.dir() + "/plain";
  mkdir(plain.c_str(), 0755);
  setenv("KKT_MOUNTED", plain.c_str(), 1);
  const char* saved = getenv("KKT_ROOT");
  std::string keep = saved ? saved : "";
  setenv("KKT_ROOT", "", 1);
  EXPECT_EQ(KxLog_IsMounted(plain.c_str()), 0);
  EXPECT_EQ(KxLog_IsMounted("/proc"), 1);
  EXPECT_EQ(KxLog_IsMounted(nullptr), 0);
  setenv("KKT_ROOT", keep.c_str(), 1);
  setenv("KKT_MOUNTED", "/plain", 1);
  EXPECT_EQ(KxLog_IsMounted("/plain"), 1);  // under the root, the setting counts
  EXPECT_EQ(KxLog_IsMounted("/media/usb1"), 0);
}

}  // namespace
