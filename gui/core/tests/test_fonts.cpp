// Fonts on the real frame buffer (DirectFB headless): the built-in fonts and
// VFN files drawn into the locked surface and compared with expected
// bitmaps; the layout and clipping rules of DrawString.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "zuFont.h"
#include "zu_fixture.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::Art;

constexpr zuPixel kInk = 0xFF8000;
constexpr zuPixel kPaper = 0x000040;

class Fonts : public zu::test::FrameBufferTest {
 protected:
  Fonts() : FrameBufferTest(kPaper) {}

  Art grab(int x, int y, int w, int h) { return art(x, y, w, h, kInk); }
  int inkCount() { return inkPixels(kInk); }
  // Pixels of the whole string drawn without any window.
  Art whole(zuFont* f, const char* text, int n) {
    clear();
    EXPECT_EQ(f->DrawString(fb, nullptr, text, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, kInk), 0);
    Art a = grab(0, 0, n * f->width, f->height);
    clear();
    return a;
  }
};

TEST_F(Fonts, SlotsHoldTheBuiltInFonts) {
  const int cells[6][2] = {{6, 8}, {12, 16}, {16, 24}, {6, 8}, {12, 16}, {16, 24}};
  for (unsigned short t = 0; t < 6; ++t) {
    zuFont* f = fb->GetFont(t);
    ASSERT_NE(f, nullptr) << t;
    EXPECT_EQ(f->width, cells[t][0]) << t;
    EXPECT_EQ(f->height, cells[t][1]) << t;
    EXPECT_EQ(f->firstChar, 0) << t;
    EXPECT_EQ(f->charCount, 256) << t;
    EXPECT_EQ(f->glyphSize, cells[t][0] * cells[t][1] / 8) << t;
    EXPECT_EQ(zuUI::GetFontWidth(t), cells[t][0]);
    EXPECT_EQ(zuUI::GetFontHeight(t), cells[t][1]);
  }
  EXPECT_EQ(fb->GetFont(6), nullptr);
}

TEST_F(Fonts, GlyphsMatchTheirBitmaps) {
  const struct {
    unsigned short slot;
    const char* text;
    Art want;
  } cases[] = {
      {0, "Ab",
       {"............", ".##...#.....", "#..#..#.....", "#..#..###...", "####..#..#..", "#..#..#..#..",
        "#..#..###...", "............"}},
      {1, "\xC6",  // Cyrillic capital Zhe
       {"............", "............", "..##.#.##...", "..##.#.##...", "...#####....", "...#####....",
        "....###.....", "...#####....", "...#####....", "..##.#.##...", "..##.#.##...", "..##.#.##...",
        "............", "............", "............", "............"}},
      {3, "8", {".###..", "#...#.", "#...#.", ".###..", "#...#.", "#...#.", ".###..", "......"}},
      // Seven-segment fonts show one frame glyph for 0xC0 (Cyrillic A), the
      // Latin capital as segments.
      {4, "\xC0" "A",
       {"........................", ".##########....######...", ".##########....######...",
        ".##......##..##......##.", ".##......##..##......##.", ".##......##..##......##.",
        ".##......##....######...", ".##......##....######...", ".##......##..##......##.",
        ".##......##..##......##.", ".##......##..##......##.", ".##......##..##......##.",
        ".##......##..##......##.", ".##########.............", ".##########.............",
        "........................"}},
  };
  for (const auto& c : cases) {
    clear();
    zuFont* f = fb->GetFont(c.slot);
    const int n = (int)strlen(c.text);
    EXPECT_EQ(f->DrawString(fb, nullptr, c.text, 0, 0, 0, 30, 40, 320, 240, kInk), 0);
    EXPECT_EQ(grab(30, 40, n * f->width, f->height), c.want) << "slot " << c.slot;
    // Nothing outside the cells.
    int inside = 0;
    for (const auto& row : c.want)
      for (char ch : row) inside += ch == '#';
    EXPECT_EQ(inkCount(), inside) << "slot " << c.slot;
  }
}

TEST_F(Fonts, EveryBuiltInFontHasLettersAndBlanks) {
  // Code 0 and the space are blank in all six; digits and Latin and Cyrillic
  // letters of the ordinary fonts have ink.
  for (unsigned short t = 0; t < 6; ++t) {
    zuFont* f = fb->GetFont(t);
    for (unsigned code : {0u, 32u}) {
      clear();
      char s[2] = {(char)code, 0};
      f->DrawChar(fb, s[0], 0, 0, 0, 0, f->width, f->height, kInk);
      EXPECT_EQ(inkCount(), 0) << "font " << t << " code " << code;
    }
    const char* inked = t < 3 ? "09AZaz\xC0\xDF\xE0\xFF\xA8\xB9" : "09AZaz\xC0\xFF";
    for (const char* p = inked; *p; ++p) {
      clear();
      f->DrawChar(fb, *p, 0, 0, 0, 0, f->width, f->height, kInk);
      EXPECT_GT(inkCount(), 0) << "font " << t << " code " << (unsigned)(unsigned char)*p;
    }
  }
  // Lower-case codes show the capitals in the seven-segment fonts.
  zuFont* seg = fb->GetFont(5);
  EXPECT_EQ(whole(seg, "abc", 3), whole(seg, "ABC", 3));
}

TEST_F(Fonts, WindowsDrawTheMatchingCropOfTheString) {
  const char* text = "\xCA\xE0\xF1\xF1\xE0 12:34 Ok";  // "Касса 12:34 Ok"
  const int n = (int)strlen(text);
  const struct {
    unsigned short slot, srcX, srcY, w, h;
  } cases[] = {
      {0, 10, 0, 60, 8},   // starts with character 1, glyph column 4
      {0, 0, 0, 3, 8},     // narrower than one cell
      {0, 8, 0, 3, 8},     // inside one cell
      {0, 7, 3, 20, 2},    // two rows only
      {1, 5, 4, 100, 16},  // rows cut by the cell height
      {2, 17, 0, 31, 24},
      {3, 1, 1, 50, 50},
      {5, 40, 10, 200, 30},
  };
  for (const auto& c : cases) {
    zuFont* f = fb->GetFont(c.slot);
    Art full = whole(f, text, n);
    const int x = 50, y = 60;
    EXPECT_EQ(f->DrawString(fb, nullptr, text, 0, c.srcX, c.srcY, x, y, c.w, c.h, kInk), 0);
    // Expected: the window's part of the whole string, everything else paper.
    int ink = 0;
    for (int r = 0; r < f->height; ++r)
      for (int col = 0; col < n * f->width; ++col) {
        bool in = col >= c.srcX && col < c.srcX + c.w && r >= c.srcY && r < c.srcY + c.h;
        if (in && full[r][col] == '#') {
          ++ink;
          EXPECT_EQ(zu::test::Screen::drawn(x + col - c.srcX, y + r - c.srcY), kInk)
              << "slot " << c.slot << " col " << col << " row " << r;
        }
      }
    EXPECT_GT(ink, 0) << "slot " << c.slot << " srcX " << c.srcX;
    EXPECT_EQ(inkCount(), ink) << "slot " << c.slot << " srcX " << c.srcX;
    clear();
  }
}

TEST_F(Fonts, FirstCharacterAndPositionsOfAShiftedWindow) {
  zuFont* f = fb->GetFont(0);
  // srcX 10 on a 6-pixel font: character 1 from glyph column 4 at x, then
  // character 2 at x + 2.
  clear();
  f->DrawChar(fb, 'B', 4, 0, 100, 10, 2, 8, kInk);
  f->DrawChar(fb, 'C', 0, 0, 102, 10, 6, 8, kInk);
  Art want = grab(100, 10, 8, 8);
  ASSERT_NE(want, grab(200, 100, 8, 8));  // not blank
  clear();
  EXPECT_EQ(f->DrawString(fb, nullptr, "ABC", 0, 10, 0, 100, 10, 8, 8, kInk), 0);
  EXPECT_EQ(grab(100, 10, 8, 8), want);
}

TEST_F(Fonts, LengthAndTerminator) {
  zuFont* f = fb->GetFont(0);
  Art six = whole(f, "ABCDEF", 6);
  ASSERT_EQ(six[1].substr(0, 4), ".##.");  // the top of the A
  const struct {
    const char* text;
    unsigned short len;
    int cells;
  } cases[] = {
      {"ABCDEF", 0, 6}, {"ABCDEF", 3, 3}, {"ABC\0EF", 6, 3}, {"ABCDEF", 200, 6}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    clear();
    EXPECT_EQ(f->DrawString(fb, nullptr, c.text, c.len, 0, 0, 0, 0, 320, 8, kInk), 0);
    Art got = grab(0, 0, 36, 8);
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 36; ++col) {
        char want = col < c.cells * 6 ? six[r][col] : '.';
        ASSERT_EQ(got[r][col], want) << c.text << " len " << c.len << " col " << col;
      }
  }
  // A window that starts beyond the text draws nothing.
  clear();
  EXPECT_EQ(f->DrawString(fb, nullptr, "AB", 50, 60, 0, 0, 0, 320, 8, kInk), 0);
  EXPECT_EQ(inkCount(), 0);
  // srcY at or beyond the cell height draws nothing.
  EXPECT_EQ(f->DrawString(fb, nullptr, "AB", 0, 0, 8, 0, 0, 320, 8, kInk), 0);
  EXPECT_EQ(inkCount(), 0);
}

TEST_F(Fonts, PortsAndScreenEdgesClip) {
  zuFont* f = fb->GetFont(1);
  Art full = whole(f, "WWWW", 4);
  // A port of 10 x 6 pixels at (20, 20); the object's origin at (15, 15).
  zuViewPort port{20, 20, 10, 6, 15, 15};
  EXPECT_EQ(f->DrawString(fb, &port, "WWWW", 0, 0, 0, 0, 0, 48, 16, kInk), 0);
  int ink = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 48; ++c) {
      int sx = 15 + c, sy = 15 + r;
      bool in = sx >= 20 && sx < 30 && sy >= 20 && sy < 26;
      if (in && full[r][c] == '#') ++ink;
    }
  EXPECT_GT(ink, 0);
  EXPECT_EQ(inkCount(), ink);

  // At the right and bottom edges of the screen nothing wraps to the next row.
  clear();
  const int w = fb->PixelWidth(), h = fb->PixelHeight();
  EXPECT_EQ(f->DrawString(fb, nullptr, "WWWW", 0, 0, 0, (short)(w - 5), (short)(h - 7), 48, 16, kInk), 0);
  int edge = 0;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) edge += full[r][c] == '#';
  EXPECT_EQ(inkCount(), edge);
  // DrawChar straight at a position beyond the screen draws nothing.
  clear();
  EXPECT_EQ(f->DrawChar(fb, 'W', 0, 0, (short)w, 0, 12, 16, kInk), 0);
  EXPECT_EQ(f->DrawChar(fb, 'W', 0, 0, 0, (short)h, 12, 16, kInk), 0);
  EXPECT_EQ(inkCount(), 0);
}

TEST_F(Fonts, Results) {
  zuFont* f = fb->GetFont(0);
  EXPECT_EQ(f->DrawString(nullptr, nullptr, "A", 0, 0, 0, 0, 0, 10, 10, kInk), -1);
  EXPECT_EQ(f->DrawString(fb, nullptr, nullptr, 0, 0, 0, 0, 0, 10, 10, kInk), -1);
  EXPECT_EQ(f->DrawChar(nullptr, 'A', 0, 0, 0, 0, 6, 8, kInk), -1);
  zuMemFont bad(6);
  EXPECT_EQ(bad.width, 0);
  EXPECT_EQ(bad.height, 0);
  EXPECT_EQ(bad.DrawString(fb, nullptr, "A", 0, 0, 0, 0, 0, 10, 10, kInk), -5);
  EXPECT_EQ(bad.DrawChar(fb, 'A', 0, 0, 0, 0, 6, 8, kInk), -5);
  // Nothing visible is not a failure.
  EXPECT_EQ(f->DrawString(fb, nullptr, "A", 0, 0, 0, 0, 0, 0, 10, kInk), 0);
  // Without pixel memory.
  fb->Unlock();
  EXPECT_EQ(f->DrawString(fb, nullptr, "A", 0, 0, 0, 0, 0, 10, 10, kInk), -4);
  EXPECT_EQ(f->DrawChar(fb, 'A', 0, 0, 0, 0, 6, 8, kInk), -4);
  fb->Lock();
  EXPECT_NE(fb->GetPixels(), nullptr);
}

// ---------------------------------------------------------------------------
// VFN font files.

std::string vfnHeader(const char* count, const char* height, const char* width) {
  std::string h(count, 5);
  h += "\r\n";
  h.append(height, 2);
  h += "\r\n";
  h.append(width, 2);
  h += "\r\n\x1A";
  return h;
}

// Glyph of code c in an 8 x 16 font: column k has row (c + k) % 16 set.
std::string glyphs8x16(int count) {
  std::string g;
  for (int c = 0; c < count; ++c) {
    unsigned char cols[16] = {};
    for (int k = 0; k < 8; ++k) {
      int row = (c + k) % 16;
      cols[(row / 8) * 8 + k] |= (unsigned char)(1 << (row % 8));
    }
    g.append(reinterpret_cast<char*>(cols), 16);
  }
  return g;
}

class VfnFonts : public Fonts {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    std::string path = screen.root().dir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }
};

TEST_F(VfnFonts, LoadsAndDraws) {
  std::string path = write("f256.vfn", vfnHeader("00256", "16", "08") + glyphs8x16(256) + "trailing");
  zuVFN font(path.c_str());
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.charCount, 256);
  EXPECT_EQ(font.firstChar, 0);
  EXPECT_EQ(font.glyphSize, 16);
  ASSERT_NE(font.data, nullptr);
  EXPECT_EQ(font.DrawString(fb, nullptr, "\x03\xC8", 0, 0, 0, 10, 20, 16, 16, kInk), 0);
  for (int i = 0; i < 2; ++i) {
    int code = i == 0 ? 3 : 0xC8;
    for (int k = 0; k < 8; ++k)
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(zu::test::Screen::drawn(10 + i * 8 + k, 20 + r) == kInk, r == (code + k) % 16)
            << "code " << code << " col " << k << " row " << r;
  }

  // "EF002" means 128 glyphs; codes from 128 up have none and are skipped.
  std::string p128 = write("f128.vfn", vfnHeader("EF002", "16", "08") + glyphs8x16(128));
  zuVFN f128(p128.c_str());
  EXPECT_EQ(f128.charCount, 128);
  EXPECT_EQ(f128.width, 8);
  clear();
  EXPECT_EQ(f128.DrawString(fb, nullptr, "\xC8\x05", 0, 0, 0, 0, 0, 16, 16, kInk), 0);
  EXPECT_EQ(inkCount(), 8);  // only the glyph of code 5, in the second cell
  EXPECT_EQ(zu::test::Screen::drawn(8, 5), kInk);

  // Through a frame-buffer slot.
  EXPECT_EQ(fb->SetFont(7, path.c_str()), 0);
  ASSERT_NE(fb->GetFont(7), nullptr);
  EXPECT_EQ(zuUI::GetFontWidth(7), 8);
}

TEST_F(VfnFonts, BadFilesAreRefused) {
  const std::string g = glyphs8x16(256);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"short header", "00256\r\n16\r\n08"},
      {"blank in width", vfnHeader("00256", "16", " 8") + g},
      {"zero count", vfnHeader("00000", "16", "08") + g},
      {"zero width", vfnHeader("00256", "16", "00") + g},
      {"sign in count", vfnHeader("+0256", "16", "08") + g},
      {"bad mark", vfnHeader("00256", "16", "08").replace(15, 1, "\x1B") + g},
      {"LF for CR LF", std::string("00256\n\n16\r\n08\r\n\x1A") + g},
      {"half the glyphs", vfnHeader("00256", "16", "08") + g.substr(0, g.size() / 2)},
      {"one byte short", vfnHeader("00256", "16", "08") + g.substr(0, g.size() - 1)},
      // Promises 65535 glyphs of 99 x 99 pixels (84 MB) in a file of a few bytes.
      {"huge promise", vfnHeader("65535", "99", "99") + "xyz"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::string path = write("bad.vfn", c.content);
    zuVFN font(path.c_str());
    EXPECT_EQ(font.width, 0) << c.name;
    EXPECT_EQ(font.data, nullptr) << c.name;
    EXPECT_EQ(font.DrawChar(fb, 'A', 0, 0, 0, 0, 8, 16, kInk), -1) << c.name;
    EXPECT_EQ(font.DrawString(fb, nullptr, "A", 0, 0, 0, 0, 0, 8, 16, kInk), -5) << c.name;
    // The slot keeps its font.
    EXPECT_EQ(fb->SetFont(3, path.c_str()), -5) << c.name;
    EXPECT_EQ(fb->GetFont(3)->width, 6) << c.name;
  }
  zuVFN missing((screen.root().dir() + "/missing.vfn").c_str());
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(fb->SetFont(6, (screen.root().dir() + "/missing.vfn").c_str()), -5);
  EXPECT_EQ(fb->GetFont(6), nullptr);
  zuVFN dir(screen.root().dir().c_str());  // a folder is no font file
  EXPECT_EQ(dir.width, 0);
}

TEST(VfnHeader, Numbers) {
  const struct {
    const char* field;
    int n;
    uint16_t want;
  } cases[] = {
      {"00256", 5, 256}, {"99999", 5, 34463}, {"65535", 5, 65535}, {"08", 2, 8}, {"8", 1, 8},
      {" 8", 2, 0},      {"8 ", 2, 0},        {"-1", 2, 0},        {"12", 0, 0}, {"123456", 6, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zuVFN::parseHeaderNumber(reinterpret_cast<const unsigned char*>(c.field), c.n), c.want)
        << c.field << " n " << c.n;
  EXPECT_EQ(zuVFN::parseHeaderNumber(nullptr, 2), 0);
}

}  // namespace
