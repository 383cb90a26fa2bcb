// The core's three files: sizes, re-creation, checked transfers, whole-file
// replacement, and the packed clock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "storage.h"

using namespace core;

namespace {

using kkt::test::DeviceRoot;

off_t FileSize(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(Storage, WrongSizeFilesAreRecreatedAtFirstAccess) {
  DeviceRoot root;
  root.write_file("/home/user0/kx/fn.txt", std::string(100, 'a'));
  char recreated = 7;
  int fd = StorageOpen(kStorageFn, O_RDWR, &recreated);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(recreated, 1);
  EXPECT_EQ(root.read_file("/home/user0/kx/fn.txt"), std::string(256, '\xFF'));
  fd = StorageOpen(kStorageFn, O_RDWR, &recreated);
  close(fd);
  EXPECT_EQ(recreated, 0);

  // a missing journal is created full of 0xFF
  unsigned char block[256];
  ASSERT_EQ(StorageRead(kStorageJournal, 8388352 - 256, block, 256), 1);
  EXPECT_EQ(FileSize(root.path("/home/user0/kx/skl.txt")), 8388352);
  for (unsigned char b : block) ASSERT_EQ(b, 0xFF);

  // a wrong-sized CMOS file becomes an empty one
  root.write_file("/home/user0/kx/cmos.txt", "short");
  fd = StorageOpen(kStorageCmos, O_RDWR, &recreated);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(recreated, 1);
  EXPECT_EQ(FileSize(root.path("/home/user0/kx/cmos.txt")), 0);
  // kind 3 names the CMOS file too
  EXPECT_EQ(StoragePath(3), root.path("/home/user0/kx/cmos.txt"));
}

TEST(Storage, BlocksAndOffsets) {
  DeviceRoot root;
  std::vector<unsigned char> data(256);
  for (int i = 0; i < 256; ++i) data[i] = (unsigned char)i;
  ASSERT_EQ(StorageWriteBlock(kStorageJournal, 20, data.data()), 1);
  std::string skl = root.read_file("/home/user0/kx/skl.txt");
  ASSERT_EQ(skl.size(), 8388352u);
  EXPECT_EQ((unsigned char)skl[5120], 0);
  EXPECT_EQ((unsigned char)skl[5120 + 255], 255);
  EXPECT_EQ((unsigned char)skl[5119], 0xFF);
  EXPECT_EQ((unsigned char)skl[5120 + 256], 0xFF);

  WBuff[0] = 0xAA;
  ASSERT_EQ(StorageReadToWBuff(kStorageJournal, 5120 + 16, 8), 1);
  EXPECT_EQ(WBuff[0], 0xAA);
  EXPECT_EQ(WBuff[1], 16);
  EXPECT_EQ(WBuff[8], 23);

  ASSERT_EQ(StorageWriteAt(kStorageFn, 10, "mark", 4), 1);
  std::string fn = root.read_file("/home/user0/kx/fn.txt");
  ASSERT_EQ(fn.size(), 256u);
  EXPECT_EQ(fn.substr(10, 4), "mark");
  EXPECT_EQ((unsigned char)fn[9], 0xFF);
}

TEST(Storage, FailuresAreReported) {
  DeviceRoot root;
  unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char one;
  ASSERT_EQ(StorageRead(kStorageFn, 255, &one, 1), 1);
  // beyond the end of a file: refused, nothing grows, the buffer is untouched
  EXPECT_EQ(StorageRead(kStorageFn, 250, buf, 8), 0);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(StorageWrite(kStorageFn, 250, buf, 8), 0);
  EXPECT_EQ(FileSize(root.path("/home/user0/kx/fn.txt")), 256);
  EXPECT_EQ(StorageWriteAt(kStorageCmos, -1, buf, 8), 0);
  EXPECT_EQ(StorageWriteFile(kStorageCmos, buf, 8), 0);  // not the whole image
  EXPECT_EQ(StorageWriteBlock(kStorageJournal, kJournalBlocks, buf), 0);

  // a directory that cannot be written: writes fail instead of claiming success
  std::vector<unsigned char> image(kCmosFileSize, 0x5A);
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(root.path("/home/user0/kx").c_str(), 0500), 0);
    image[0] = 0x11;
    EXPECT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 0);
    EXPECT_EQ(StorageWriteAt(kStorageCmos, 0, image.data(), 1), 0);
    chmod(root.path("/home/user0/kx").c_str(), 0700);
    EXPECT_EQ((unsigned char)root.read_file("/home/user0/kx/cmos.txt")[0], 0x5A);
  }
}

TEST(Storage, CmosIsReplacedWholeAndPrivate) {
  DeviceRoot root;
  std::vector<unsigned char> image(kCmosFileSize);
  for (int i = 0; i < kCmosFileSize; ++i) image[i] = (unsigned char)(i * 7);
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  std::string path = root.path("/home/user0/kx/cmos.txt");
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0600u);
  struct stat dir;
  ASSERT_EQ(stat(root.path("/home/user0/kx").c_str(), &dir), 0);
  // a partial write replaces the file in one step (a new inode), never in place
  ASSERT_EQ(StorageWriteAt(kStorageCmos, 30000, "\x01\x02", 2), 1);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_FALSE(root.exists("/home/user0/kx/cmos.txt.tmp"));
  unsigned char back[4];
  ASSERT_EQ(StorageRead(kStorageCmos, 29999, back, 4), 1);
  EXPECT_EQ(back[0], (unsigned char)(29999 * 7));
  EXPECT_EQ(back[1], 1);
  EXPECT_EQ(back[2], 2);
  EXPECT_EQ(back[3], (unsigned char)(30002 * 7));
}

struct stat StatOf(const std::string& p) {
  struct stat st{};
  stat(p.c_str(), &st);
  return st;
}

// The CMOS image is written again only when its bytes changed, or when the
// file is no longer the one written last.
TEST(Storage, UnchangedCmosImageIsNotWrittenAgain) {
  DeviceRoot root;
  std::string path = root.path("/home/user0/kx/cmos.txt");
  std::vector<unsigned char> image(kCmosFileSize, 0x21);
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  ino_t first = StatOf(path).st_ino;
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  EXPECT_EQ(StatOf(path).st_ino, first);  // nothing written
  image[kCmosFileSize - 1] = 0x22;
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  ino_t second = StatOf(path).st_ino;
  EXPECT_NE(second, first);
  EXPECT_EQ((unsigned char)root.read_file("/home/user0/kx/cmos.txt").back(), 0x22);
  // the file changed behind the storage's back: the same image is written again
  root.write_file("/home/user0/kx/cmos.txt", std::string(kCmosFileSize, 'x'));
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  EXPECT_EQ(root.read_file("/home/user0/kx/cmos.txt"), std::string(image.begin(), image.end()));
  // a file removed is written again too
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  EXPECT_EQ(FileSize(path), kCmosFileSize);
  // and so is a file whose folder is gone: the folder is made again
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(rmdir(root.path("/home/user0/kx").c_str()), 0);
  ASSERT_EQ(StorageWriteFile(kStorageCmos, image.data(), kCmosFileSize), 1);
  EXPECT_EQ(FileSize(path), kCmosFileSize);
  EXPECT_EQ(StatOf(root.path("/home/user0/kx")).st_mode & 0777, 0700u);
}

// The held descriptors follow the files: a journal written in place, then
// removed, replaced or under another device root, is opened again and never
// written through a descriptor of a file that is gone.
TEST(Storage, HeldFilesFollowReplacementAndRoot) {
  std::vector<unsigned char> a(256, 0xA1), b(256, 0xB2);
  {
    DeviceRoot root;
    ASSERT_EQ(StorageWriteBlock(kStorageJournal, 16, a.data()), 1);
    EXPECT_EQ(StorageSync(kStorageJournal), 1);
    EXPECT_EQ(StorageSync(kStorageJournal), 1);  // nothing waiting
    EXPECT_EQ((unsigned char)root.read_file("/home/user0/kx/skl.txt")[16 * 256], 0xA1);
    ASSERT_EQ(unlink(root.path("/home/user0/kx/skl.txt").c_str()), 0);
    ASSERT_EQ(StorageWriteBlock(kStorageJournal, 17, b.data()), 1);
    std::string skl = root.read_file("/home/user0/kx/skl.txt");
    ASSERT_EQ(skl.size(), (size_t)kJournalFileSize);  // re-created at its size
    EXPECT_EQ((unsigned char)skl[16 * 256], 0xFF);
    EXPECT_EQ((unsigned char)skl[17 * 256], 0xB2);
    // cut short by someone: re-created, not written past its end
    root.write_file("/home/user0/kx/skl.txt", "short");
    unsigned char back[256];
    ASSERT_EQ(StorageRead(kStorageJournal, 17 * 256, back, 256), 1);
    EXPECT_EQ(back[0], 0xFF);
  }
  DeviceRoot other;
  ASSERT_EQ(StorageWriteBlock(kStorageJournal, 18, a.data()), 1);
  EXPECT_EQ(StorageSync(kStorageJournal), 1);
  std::string skl = other.read_file("/home/user0/kx/skl.txt");
  ASSERT_EQ(skl.size(), (size_t)kJournalFileSize);
  EXPECT_EQ((unsigned char)skl[18 * 256], 0xA1);
  EXPECT_EQ((unsigned char)skl[17 * 256], 0xFF);
}

TEST(Storage, Clock) {
  unsigned short d, t;
  PackClock(2021, 3, 5, 13, 7, &d, &t);
  EXPECT_EQ(d, 0x3265);
  EXPECT_EQ(t, 787);
  PackClock(2095, 12, 31, 23, 59, &d, &t);
  EXPECT_EQ(d >> 9, 99);
  EXPECT_EQ(t, 1439);
  PackClock(2096, 1, 1, 0, 0, &d, &t);
  EXPECT_EQ(d >> 9, 0);
  PackClock(1999, 1, 1, 0, 0, &d, &t);
  EXPECT_EQ(d >> 9, (1999 - 2096 + 128) % 128);

  char date[2], tm[2];
  ASSERT_EQ(ReadClock(date, tm), 1);
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  unsigned short dd = (unsigned char)date[0] | (unsigned char)date[1] << 8;
  unsigned short mm = (unsigned char)tm[0] | (unsigned char)tm[1] << 8;
  EXPECT_EQ(dd & 31, lt.tm_mday);
  EXPECT_EQ((dd >> 5) & 15, lt.tm_mon + 1);
  EXPECT_LE(mm, 1439);
}

}  // namespace
