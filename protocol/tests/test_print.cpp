// Print requests: their messages and answers against a fake service, the
// direct bitmap print on the printer stand-in and the graphic header file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "KxInterface.h"
#include "fake_service.h"
#include "kkt_test.h"

using kxtest::FakeService;
using kxtest::Message;

namespace {

std::string text_of(const Message& m) { return std::string(m.text.begin(), m.text.end()); }

// A BMP of 1 bit per pixel (62-byte head with a two-colour palette) whose
// stored rows are given bottom row first, or of another depth.
std::string bmp(uint32_t width, uint32_t height, const std::vector<std::string>& stored_rows, uint16_t bpp = 1,
                uint32_t compression = 0) {
  std::string h(62, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  h[0] = 'B';
  h[1] = 'M';
  std::string pixels;
  for (const std::string& r : stored_rows) pixels += r;
  put32(2, static_cast<uint32_t>(62 + pixels.size()));
  put32(10, 62);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  put16(26, 1);
  put16(28, bpp);
  put32(30, compression);
  put32(34, static_cast<uint32_t>(pixels.size()));
  put32(58, 0x00FFFFFF);  // palette: 0 black, 1 white
  return h + pixels;
}

class KxPrintTest : public ::testing::Test {
 protected:
  void SetUp() override { KxInterface::msgQueue = -1; }
  void TearDown() override { KxInterface::msgQueue = -1; }
  kkt::test::DeviceRoot root;
};

// Answers every print request with the given result word.
FakeService::Handler answer_prints(std::atomic<int>* result) {
  return [result](FakeService& f, const Message& m) {
    if (m.type != KX_MSG_PRINT) return;
    KX_PRN_ANSWER a{};
    a.result = *result;
    a.status = *result ? 77 : 0;
    a.done = 1;
    f.answer(KX_KIND_CMD, "\x12");  // other answers are dropped
    f.answer_prn(a);
  };
}

TEST_F(KxPrintTest, PrintStreamGoesInPiecesEachAwaited) {
  std::atomic<int> result{0};
  FakeService s(root.service_key(), answer_prints(&result));
  ASSERT_EQ(KxInterface::Init(), 0);
  std::string data(5000, 'p');
  data[4094] = 'x';
  data[4095] = 'y';
  ASSERT_EQ(KxInterface::Print(data.data(), 5000, 2000), 0);
  auto got = s.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, KX_MSG_PRINT);
  EXPECT_EQ(got[0].text.size(), 4096u);  // kind and 4095 data bytes
  EXPECT_EQ(got[0].text[0], KX_PRN_STREAM);
  EXPECT_EQ(got[0].text.back(), 'x');
  EXPECT_EQ(got[1].text.size(), 906u);
  EXPECT_EQ(got[1].text[1], 'y');
  EXPECT_EQ(KxInterface::prnResponse.done, 1);

  result = -3;  // a print error of the service
  EXPECT_EQ(KxInterface::Print(data.data(), 5000, 2000), -6);
  EXPECT_EQ(s.count(), 3u);  // stopped after the first piece
  EXPECT_EQ(KxInterface::prnResponse.result, -3);
  EXPECT_EQ(KxInterface::prnResponse.status, 77);
  EXPECT_EQ(KxInterface::Print(nullptr, 5, 100), -1);
  EXPECT_EQ(KxInterface::Print("a", 0, 100), -1);
}

TEST_F(KxPrintTest, RequestLayouts) {
  FakeService s(root.service_key(), nullptr);  // silent
  ASSERT_EQ(KxInterface::Init(), 0);
  std::string p4093(4093, 'f'), p4094(4094, 'f'), p4090(4090, 'g'), p4091(4091, 'g');
  EXPECT_EQ(KxInterface::PrintText(p4093.c_str(), 0), 0);
  EXPECT_EQ(KxInterface::PrintText(p4094.c_str(), 0), -1);
  EXPECT_EQ(KxInterface::PrintText(nullptr, 0), -1);
  EXPECT_EQ(KxInterface::PrintBitmapEx("/a.bmp", 0x1234, 0x21, 0), 0);
  EXPECT_EQ(KxInterface::PrintBitmapEx(p4090.c_str(), 1, 0, 0), 0);
  EXPECT_EQ(KxInterface::PrintBitmapEx(p4091.c_str(), 1, 0, 0), -1);
  KX_PRN_PARAM param{5, 0, 3, 1, 0};
  EXPECT_EQ(KxInterface::PrintParam(&param, 0), 0);
  EXPECT_EQ(KxInterface::PrintParam(nullptr, 0), -1);
  EXPECT_EQ(KxInterface::PrintChequeMode(1, 0), 0);
  EXPECT_EQ(KxInterface_PrintText("/t", 0), 0);
  ASSERT_TRUE(kkt::test::wait_until([&] { return s.count() == 6; }, 5000));
  auto got = s.received();
  EXPECT_EQ(text_of(got[0]), std::string(1, KX_PRN_TEXTFILE) + p4093 + std::string(1, '\0'));
  EXPECT_EQ(got[0].text.size(), 4095u);
  EXPECT_EQ(text_of(got[1]), std::string("\x04\x21\x34\x12/a.bmp", 10) + std::string(1, '\0'));
  EXPECT_EQ(got[2].text.size(), 4095u);
  EXPECT_EQ(text_of(got[3]), std::string("\x03\x05\x00\x03\x01\x00", 6));
  EXPECT_EQ(text_of(got[4]), std::string("\x05\x01\x00\x00\x00\x00", 6));
  EXPECT_EQ(text_of(got[5]), std::string("\x02/t\0", 4));
  // With a time-out and no answer: -4.
  EXPECT_EQ(KxInterface::PrintChequeMode(1, 100), -4);
}

TEST_F(KxPrintTest, ParameterAndModeFailuresAreNotSupported) {
  std::atomic<int> result{0};
  FakeService s(root.service_key(), answer_prints(&result));
  ASSERT_EQ(KxInterface::Init(), 0);
  KX_PRN_PARAM param{0, 0, 0, 0, 0};
  EXPECT_EQ(KxInterface::PrintChequeMode(1, 1000), 0);
  EXPECT_EQ(KxInterface::PrintParam(&param, 1000), 0);
  EXPECT_EQ(KxInterface::PrintText("/x", 1000), 0);
  result = -11;
  EXPECT_EQ(KxInterface::PrintParam(&param, 1000), -7);
  EXPECT_EQ(KxInterface::PrintChequeMode(0, 1000), -7);
  EXPECT_EQ(KxInterface::PrintText("/x", 1000), -6);
  EXPECT_EQ(KxInterface::PrintBitmapEx("/x", 0, 0, 1000), -6);
}

TEST_F(KxPrintTest, BitmapPrintsTopRowFirstOnThePrinter) {
  // 384 x 3: stored bottom row first; each row 48 bytes (already a multiple of 4).
  std::vector<std::string> stored = {std::string(48, '\x03'), std::string(48, '\x02'), std::string(48, '\x01')};
  root.write_file("/tmp/logo.bmp", bmp(384, 3, stored));
  ASSERT_EQ(KxInterface::PrintBitmap(root.path("/tmp/logo.bmp").c_str(), 0, 0), 0);
  auto jobs = kkt::test::printer_jobs(root);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].rows.size(), 208u);  // 10000 bytes: 208 rows and 16 bytes more
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 48; ++b) EXPECT_EQ(jobs[0].rows[r][b], 1 + r) << r;
  for (int b = 0; b < 48; ++b) EXPECT_EQ(jobs[0].rows[3][b], 0x81);
  EXPECT_EQ(KxInterface::PrintBitmap(root.path("/tmp/none.bmp").c_str(), 0, 0), -3);
}

TEST_F(KxPrintTest, BitmapNeverReadsOrCopiesPastItsBuffers) {
  // Claims 65535 rows of 1000 dots (128-byte rows) but holds two: only the
  // rows in the file are taken, each cut to the printer's 48 bytes.
  std::vector<std::string> stored = {std::string(128, '\x0F'), std::string(128, '\xF0')};
  root.write_file("/tmp/tall.bmp", bmp(1000, 65535, stored));
  ASSERT_EQ(KxInterface::PrintBitmap(root.path("/tmp/tall.bmp").c_str(), 0, 0), 0);
  auto jobs = kkt::test::printer_jobs(root);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].rows[0][47], 0xF0);
  EXPECT_EQ(jobs[0].rows[1][0], 0x0F);
  // Rows the file does not hold are not read: the raster keeps its fill.
  EXPECT_EQ(jobs[0].rows[207][0], 0x81);
  // Too short to hold a size, and no printer device: refused.
  root.write_file("/tmp/short.bmp", "BM12");
  EXPECT_EQ(KxInterface::PrintBitmap(root.path("/tmp/short.bmp").c_str(), 0, 0), -3);
  unlink(root.path("/dev/printer0").c_str());
  EXPECT_EQ(KxInterface::PrintBitmap(root.path("/tmp/tall.bmp").c_str(), 0, 0), -3);
}

TEST_F(KxPrintTest, HeaderIsMovedInPlaceInOneStep) {
  std::string good = bmp(8, 1, {std::string("\xAA\0\0\0", 4)});
  root.write_file("/tmp/fiscal_header", "old header");
  root.write_file("/home/user0/new.bmp", good);
  ASSERT_EQ(KxInterface::SetPrnHeader(root.path("/home/user0/new.bmp").c_str()), 0);
  EXPECT_EQ(root.read_file("/tmp/fiscal_header"), good);
  EXPECT_FALSE(root.exists("/home/user0/new.bmp"));
  struct stat st{};
  ASSERT_EQ(stat(root.path("/tmp/fiscal_header").c_str(), &st), 0);
  // readable by the service, writable by nobody else: a header other users
  // could replace would print on every fiscal receipt
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Files that are not monochrome BMPs leave the header as it was.
  struct Bad {
    const char* what;
    std::string file;
  } bad[] = {
      {"24 bits", bmp(8, 1, {std::string(24, 'x')}, 24)},
      {"compressed", bmp(8, 1, {std::string(4, 'x')}, 1, 1)},
      {"zero width", bmp(0, 1, {std::string(4, 'x')})},
      {"zero height", bmp(8, 0, {})},
      {"short", std::string("BM", 2)},
  };
  for (const Bad& b : bad) {
    root.write_file("/home/user0/bad.bmp", b.file);
    EXPECT_EQ(KxInterface::SetPrnHeader(root.path("/home/user0/bad.bmp").c_str()), -1) << b.what;
    EXPECT_EQ(root.read_file("/tmp/fiscal_header"), good) << b.what;
    EXPECT_TRUE(root.exists("/home/user0/bad.bmp")) << b.what;
  }
  EXPECT_EQ(KxInterface::SetPrnHeader(nullptr), -1);
  EXPECT_EQ(KxInterface::SetPrnHeader(root.path("/home/user0/none.bmp").c_str()), -1);
  EXPECT_EQ(KxInterface_SetPrnHeader(root.path("/home/user0/none.bmp").c_str()), -1);

  // The target place cannot take it: the source stays, nothing is lost.
  root.write_file("/home/user0/new.bmp", good);
  ASSERT_EQ(chmod(root.path("/tmp").c_str(), 0555), 0);
  if (access(root.path("/tmp").c_str(), W_OK) != 0) {  // not when running as root
    EXPECT_EQ(KxInterface::SetPrnHeader(root.path("/home/user0/new.bmp").c_str()), -1);
    EXPECT_EQ(root.read_file("/tmp/fiscal_header"), good);
    EXPECT_TRUE(root.exists("/home/user0/new.bmp"));
  }
  chmod(root.path("/tmp").c_str(), 0755);
}

TEST_F(KxPrintTest, HeaderFromAnotherFileSystemIsCopiedThenRenamed) {
  struct stat a{}, b{};
  ASSERT_EQ(stat(root.path("/tmp").c_str(), &a), 0);
  if (stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system to move from";
  std::string src = "/dev/shm/kx_header_" + std::to_string(getpid()) + ".bmp";
  std::string good = bmp(8, 2, {std::string("\x01\0\0\0", 4), std::string("\x02\0\0\0", 4)});
  {
    FILE* f = fopen(src.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(good.data(), 1, good.size(), f);
    fclose(f);
  }
  root.write_file("/tmp/fiscal_header", "old header");
  ASSERT_EQ(KxInterface::SetPrnHeader(src.c_str()), 0);
  EXPECT_EQ(root.read_file("/tmp/fiscal_header"), good);
  EXPECT_FALSE(root.exists("/tmp/fiscal_header.tmp"));
  EXPECT_NE(access(src.c_str(), F_OK), 0);  // moved
  struct stat st{};
  ASSERT_EQ(stat(root.path("/tmp/fiscal_header").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  unlink(src.c_str());
}

}  // namespace
