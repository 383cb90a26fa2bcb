// The real service at the edges of what it can take: print requests for
// images and text files larger than the paper and the raster take, a graphic
// header of such a size, and a disk too small for the journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KxService.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "process_fixture.h"

namespace {

using namespace kkt::test;

// A monochrome BMP head (62 bytes: file head, information head, palette
// black and white) of the width and height field.
std::string BmpHead(uint32_t width, int32_t height) {
  std::string h(62, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = (char)(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'M';
  put32(10, 62);
  put32(14, 40);
  put32(18, width);
  put32(22, (uint32_t)height);
  h[26] = 1;
  h[28] = 1;
  h[58] = h[59] = h[60] = (char)0xFF;  // palette entry 1 white, entry 0 black
  return h;
}

class Limits : public proctest::ServiceTest {
 protected:
  // The server, once the core's start-up printout (a job of its own) has
  // been printed: the cases below count the jobs.
  void StartServer() {
    ServiceTest::StartServer();
    if (HasFatalFailure()) return;
    // (a service that cannot print its printout is the case's own business)
    wait_until([&] {
      auto jobs = printer_jobs(root);
      return !jobs.empty() && access(jobs[0].png_path.c_str(), F_OK) == 0;
    }, 10000);
  }
  // A file of the head and then `size` bytes in all, sparse where nothing is
  // written.
  void WriteSparse(const std::string& fixed, const std::string& head, off_t size) {
    int fd = open(root.path(fixed).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), (ssize_t)head.size());
    ASSERT_EQ(ftruncate(fd, size), 0) << strerror(errno);
    close(fd);
  }
  // Sends the print request and waits for its answer: the result word, or
  // 9999 when none came in time.
  int Print(uint8_t kind, const std::string& data, int timeout_ms = 20000) {
    Send(KX_MSG_PRINT, kind, data);
    std::string a = Receive(KX_MSG_ANSWER, timeout_ms);
    if (a.size() != 17) return 9999;
    KX_PRN_ANSWER p;
    memcpy(&p, a.data() + 1, 16);
    return p.result;
  }
  std::string Path(const std::string& fixed) { return root.path(fixed) + std::string(1, '\0'); }
};

TEST_F(Limits, ImagesAndTextFilesBeyondThePaperAreRefusedAtOnce) {
  StartServer();
  const off_t kHuge = (off_t)1 << 40;  // sparse: takes no room
  const uint32_t kRows = 4999;         // one raster page
  struct Case {
    const char* what;
    std::string head;
    off_t size;
    uint8_t kind;  // KX_PRN_BMP, KX_PRN_BMP_AT, KX_PRN_TEXTFILE
    int result;
  };
  const std::vector<Case> cases = {
      {"576 x 2^31-1 bottom up", BmpHead(576, 0x7FFFFFFF), kHuge, KX_PRN_BMP, -11},
      {"576 x 2^31-1 top down", BmpHead(576, -0x7FFFFFFF), kHuge, KX_PRN_BMP_AT, -11},
      {"384 x one row more than a page", BmpHead(384, kRows + 1), 62 + 48 * (off_t)(kRows + 1), KX_PRN_BMP, -11},
      {"384 x a page", BmpHead(384, kRows), 62 + 48 * (off_t)kRows, KX_PRN_BMP, 0},
      {"rows announced that the file lacks", BmpHead(384, 100), 62 + 48 * 50, KX_PRN_BMP, -4},
      {"a text file of 1 TB", "hello\n", kHuge, KX_PRN_TEXTFILE, -11},
      {"a text file one byte over the limit", "hello\n", 128 * 1024 + 1, KX_PRN_TEXTFILE, -11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSparse("/tmp/big.file", c.head, c.size);
    std::string data;
    if (c.kind == KX_PRN_BMP) data = std::string(1, '\0') + Path("/tmp/big.file");
    if (c.kind == KX_PRN_BMP_AT) data = std::string(3, '\0') + Path("/tmp/big.file");
    if (c.kind == KX_PRN_TEXTFILE) data = Path("/tmp/big.file");
    size_t jobs = printer_jobs(root).size();
    uint64_t t0 = kkt_now_ms();
    EXPECT_EQ(Print(c.kind, data), c.result);
    // refused ones are refused before a row is drawn, and soon
    if (c.result != 0) {
      EXPECT_EQ(printer_jobs(root).size(), jobs);
      EXPECT_LT(kkt_now_ms() - t0, 5000u);
    }
    // the queue thread answers the others again
    Send(KX_MSG_REQUEST, KX_KIND_PING, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER, 5000), std::string(6, '\0'));
  }
  // a text file at the limit is printed
  std::string text;
  while (text.size() < 128 * 1024) text += "LINE OF A LONG TEXT FILE\n";
  text.resize(128 * 1024);
  root.write_file("/tmp/long.txt", text);
  EXPECT_EQ(Print(KX_PRN_TEXTFILE, Path("/tmp/long.txt"), 60000), 0);
}

// A graphic header of a huge height is skipped: the document prints, soon.
TEST_F(Limits, AHugeGraphicHeaderIsSkipped) {
  StartServer();
  int fd = open(root.path("/tmp/fiscal_header").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string head = BmpHead(576, 0x7FFFFFFF);
  ASSERT_EQ(write(fd, head.data(), head.size()), (ssize_t)head.size());
  ASSERT_EQ(ftruncate(fd, (off_t)1 << 40), 0);
  close(fd);
  uint64_t t0 = kkt_now_ms();
  EXPECT_EQ(Print(KX_PRN_STREAM, std::string("\x1cp\0\0", 4) + "AFTER THE HEADER\n"), 0);
  EXPECT_LT(kkt_now_ms() - t0, 5000u);
  auto jobs = printer_jobs(root);
  ASSERT_FALSE(jobs.empty());
  EXPECT_LT(jobs.back().rows.size(), 200u);
}

// A disk too small for the journal's 8 MB: the service starts (it answers
// and says what is wrong) with its journal out of service, not silently.
TEST_F(Limits, ADiskTooSmallForTheJournalIsReported) {
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4 << 20;
  setrlimit(RLIMIT_FSIZE, &small);
  StartServer();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  Send(KX_MSG_REQUEST, KX_KIND_PING, "");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string(6, '\0'));
  EXPECT_TRUE(wait_until([&] { return root.read_file("/tmp/kkt_server.log").find("journal") != std::string::npos; },
                         10000))
      << root.read_file("/tmp/kkt_server.log");
  EXPECT_FALSE(root.exists("/home/user0/kx/skl.txt"));
  EXPECT_FALSE(root.exists("/home/user0/kx/skl.txt.tmp"));
}

}  // namespace
