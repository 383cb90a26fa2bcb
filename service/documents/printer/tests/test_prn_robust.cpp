// Print data from clients is outside input: random streams of control codes,
// tags and bytes, and images with random heads, must never reach past the
// engine's buffers (the sanitizers watch) nor hang, and the engine stays usable.
#include <random>

#include "prn_internal.h"
#include "prn_test_util.h"

using namespace prntest;

namespace {

class PrnRobust : public Engine {};

// Pieces a stream is built of: every control code with random parameters,
// tags, page mode, text.
std::string RandomPiece(std::mt19937& rng) {
  auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
  auto small = [&] { return static_cast<char>(rng() % 8); };
  std::string s;
  switch (rng() % 24) {
    case 0: s = S("\x1b!") + byte(); break;
    case 1: s = S("\x1b" "a") + small(); break;
    case 2: s = S("\x1bJ") + byte(); break;
    case 3: s = S("\x1b%") + small(); break;
    case 4: {
      s = S("\x1b&") + static_cast<char>(rng() % 4) + static_cast<char>(0x20) + static_cast<char>(0x20 + rng() % 3);
      int n = static_cast<int>(rng() % 40);
      for (int i = 0; i < n; ++i) s += byte();
      break;
    }
    case 5: s = S("\x1b\x1dt") + (rng() % 2 ? '\x0a' : byte()); break;
    case 6: s = S("\x1c" "p\x01\x00"); break;
    case 7: s = S("\x1d" "B") + small(); break;
    case 8: s = S("\x1dh") + byte(); break;
    case 9: s = S("\x1dw") + small(); break;
    case 10: {
      char m = static_cast<char>(rng() % 2 ? rng() % 7 : 65 + rng() % 9);
      s = S("\x1dk") + m;
      int n = static_cast<int>(rng() % 20);
      if (m >= 65) s += static_cast<char>(rng() % 2 ? n : rng() % 256);
      for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
      if (m < 65 && rng() % 4) s += '\0';
      break;
    }
    case 11: s = "<QR>" + std::string(rng() % 60, 'q') + (rng() % 3 ? "</QR>" : ""); break;
    case 12: {
      s = "<2D>";
      int n = static_cast<int>(rng() % 40);
      s += "JKLX"[rng() % 4];
      for (int i = 0; i < n; ++i) s += (i < 5 ? small() : byte());
      if (rng() % 3) s += "</2D>";
      break;
    }
    case 13: s = S("\x1bL"); break;
    case 14: s = S("\x1d$\x30\x00"); break;
    case 15: s = S("\x0c"); break;
    case 16: s = S("\x1bW12345678"); break;
    case 17: s = S("\x1b") + byte() + byte(); break;
    case 18: s = S("\x1d") + byte() + byte(); break;
    case 19: s = S("\x1c") + byte() + byte(); break;
    case 20: s = "\n"; break;
    case 21: s = S("\x1bi"); break;
    default: {
      int n = static_cast<int>(rng() % 50);
      for (int i = 0; i < n; ++i) s += byte();
      break;
    }
  }
  return s;
}

TEST_F(PrnRobust, RandomStreamsStayInsideTheBuffers) {
  std::mt19937 rng(20250101);
  for (int iter = 0; iter < 1500; ++iter) {
    std::string s;
    int pieces = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < pieces; ++i) s += RandomPiece(rng);
    // Cut anywhere: sequences and tags may end early.
    if (rng() % 4 == 0 && !s.empty()) s.resize(rng() % s.size());
    int r = PrnMarkup(s.data(), static_cast<unsigned>(s.size()));
    ASSERT_TRUE(r == PRN_OK || r == PRN_ERR_DATA || r == PRN_ERR_WIDE) << r << " at " << iter;
    ASSERT_LT(prn::RasterLine, PRN_MAX_ROWS) << iter;
    ASSERT_LE(prn::RasterColumn, PRN_DOTS) << iter;
    PrnReset();
  }
  // Still a working engine (pages printed in the loop end their job first).
  ASSERT_EQ(PrnEndDocument(), PRN_OK);
  Rows rows = Print("OK\n");
  EXPECT_EQ(ReadText(rows, 0, 2), "OK");
}

TEST_F(PrnRobust, ImagesWithRandomHeads) {
  std::mt19937 rng(4242);
  // A valid 1-bit head to start from.
  std::string head = S("BM\0\0\0\0\0\0\0\0\x3e\0\0\0\x28\0\0\0\x10\0\0\0\x10\0\0\0\x01\0\x01\0\0\0\0\0");
  head.resize(62, '\0');
  const std::string path = root_.path("/tmp/random.bmp");
  for (int iter = 0; iter < 400; ++iter) {
    std::string file = head;
    int flips = static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) file[18 + rng() % 8] = static_cast<char>(rng() & 0xFF);  // width, height
    if (rng() % 3 == 0) file[10 + rng() % 24] = static_cast<char>(rng() & 0xFF);         // any field
    size_t body = rng() % 3000;
    for (size_t i = 0; i < body; ++i) file += static_cast<char>(rng() & 0xFF);
    root_.write_file("/tmp/random.bmp", file);
    unsigned short x = static_cast<unsigned short>(rng() % 3 == 0 ? rng() % 500 : rng() % 384);
    int r = PrnBitmapFile(path.c_str(), x, static_cast<unsigned char>(rng() & 0x33));
    ASSERT_TRUE(r == PRN_OK || r == PRN_ERR_DATA || r == PRN_ERR_READ) << r << " at " << iter;
    ASSERT_LT(prn::RasterLine, PRN_MAX_ROWS);
    PrnReset();
  }
}

}  // namespace
