// The graphic header with the real service and the drive simulator on the
// real toolkit and a real (tslib touchkit) touch screen: OK on an empty
// drawing changes nothing; strokes drawn on the signature box become the
// header the core prints before its next document, installed through the
// client library (no file of ours left in the temporary folder), and
// option word 2 gets bit 0x0002.
#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "print_reader.h"
#include "setup_screens.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using namespace setuptest;

// A touchkit touch screen on a pseudo-terminal, as tslib reads it: raw
// coordinates are the screen's (no calibration module).
class TouchPanel {
 public:
  explicit TouchPanel(const std::string& dir) : conf_(dir + "/ts.conf") {
    std::ofstream(conf_) << "module_raw touchkit\n";
    setenv("TSLIB_CONFFILE", conf_.c_str(), 1);
    setenv("TSLIB_TSDEVICE", pty_.slave_name().c_str(), 1);
  }
  ~TouchPanel() {
    unsetenv("TSLIB_TSDEVICE");
    unsetenv("TSLIB_CONFFILE");
  }
  // Sync byte (bit 0 touching), x and y as two 7-bit halves each.
  void Send(bool down, int x, int y) {
    uint8_t p[5] = {static_cast<uint8_t>(0x80 | (down ? 1 : 0)), static_cast<uint8_t>((x >> 7) & 0x0F),
                    static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>((y >> 7) & 0x0F),
                    static_cast<uint8_t>(y & 0x7F)};
    EXPECT_TRUE(pty_.write(p, sizeof p));
  }

 private:
  std::string conf_;
  kkt::test::Pty pty_;
};

class GraphHeader : public SetupScreens {
 protected:
  static unsigned Word2() {
    KxCommand c;
    if (c.CmdGetParams() <= 0 || Do(c) != 0) return 0xFFFFFFFFu;
    return (unsigned)c.GetFieldHexW(6);
  }
  // One stroke along a row of the screen, then the pen up.
  void Stroke(int y, int x0, int x1) {
    for (int x = x0; x <= x1; x += 8) {
      touch_->Send(true, x, y);
      kkt::test::wait_until([] { return false; }, 5);
    }
    kkt::test::wait_until([] { return false; }, 100);
    touch_->Send(false, 0, 0);
    kkt::test::wait_until([] { return false; }, 150);
  }
  // The longest run of dots in a row of the jobs after the first n.
  size_t LongestRun(size_t n) {
    auto jobs = layouttest::JobsWithRows(root);
    size_t best = 0;
    for (size_t j = n; j < jobs.size(); ++j)
      for (size_t y = 0; y < jobs[j].rows.size(); ++y) {
        size_t run = 0;
        for (int x = 0; x < 384; ++x) {
          run = jobs[j].dot(x, (int)y) ? run + 1 : 0;
          if (run > best) best = run;
        }
      }
    return best;
  }
  // The jobs of a printed header (0x1D), once the printer is quiet.
  size_t PrintHeader() {
    size_t n = layouttest::JobsWithRows(root).size();
    KxCommand c;
    EXPECT_GT(c.CmdPrintHeader(), 0);
    EXPECT_EQ(Do(c), 0);
    EXPECT_TRUE(kkt::test::wait_until([&] { return layouttest::JobsWithRows(root).size() > n; }, 15000));
    kkt::test::wait_until([] { return false; }, 500);
    return n;
  }
  std::unique_ptr<TouchPanel> touch_;
};

TEST_F(GraphHeader, StrokesBecomeThePrintedHeaderAndSetBit2) {
  touch_ = std::make_unique<TouchPanel>(root.dir());
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const unsigned before = Word2() & ~0x0002u;
  {
    KxCommand c;  // bit 0x0002 of word 2 clear to begin with
    KxCommand get;
    ASSERT_GT(get.CmdGetParams(), 0);
    ASSERT_EQ(Do(get), 0);
    ASSERT_GT(c.CmdSetParams((unsigned short)get.GetFieldHexW(5), (unsigned short)before,
                             (unsigned short)get.GetFieldHexW(7)), 0);
    ASSERT_EQ(Do(c), 0);
  }
  const size_t plain = LongestRun(PrintHeader());  // text only: short runs of dots
  EXPECT_LT(plain, 30u);  // no drawing in a printed header yet
  const std::string t = KX_CP1251("ГРАФ.ЗАГОЛОВОК");
  std::string second;
  User({On(t, {kEnter}),  // nothing drawn
        Box(KX_CP1251("ЗАГОЛОВОК НЕ ИЗМЕНЕН"), {kEnter}, [&] { second = std::to_string(Word2()); }),
        On(t, {kEnter}, [&] {
          for (int y = 60; y <= 100; y += 10) Stroke(y, 40, 260);
        })});
  Dlg_GraphHeader(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_EQ(second, std::to_string(before));  // the empty drawing changed nothing
  EXPECT_EQ(Word2(), before | 0x0002u);
  struct stat st {};
  ASSERT_EQ(stat(root.path("/tmp/fiscal_header").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // nothing of the dialog's own left in the temporary folder
  DIR* d = opendir(root.path("/tmp").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) EXPECT_EQ(std::string(e->d_name).find("kkt_header"), std::string::npos) << e->d_name;
  closedir(d);
    // the installed picture: the box's size, with the strokes' long runs
  std::string b = root.read_file("/tmp/fiscal_header");
  ASSERT_GT(b.size(), 62u);
  const unsigned w = (uint8_t)b[18] | ((uint8_t)b[19] << 8), h = (uint8_t)b[22] | ((uint8_t)b[23] << 8);
  EXPECT_EQ(h, 72u);
  const unsigned stride = ((w + 7) / 8 + 3) & ~3u;
  ASSERT_EQ(b.size(), 62u + stride * h);
  size_t drawn = 0;
  for (unsigned y = 0; y < h; ++y) {
    size_t run = 0;
    for (unsigned x = 0; x < w; ++x) {
      run = ((b[62 + y * stride + x / 8] >> (7 - x % 8)) & 1) ? run + 1 : 0;
      drawn = run > drawn ? run : drawn;
    }
  }
  EXPECT_GE(drawn, 40u);
  // and in the next printed header
  EXPECT_GE(LongestRun(PrintHeader()), drawn);
}

}  // namespace
