// Code pages, entities, value parsers, Base64 and XML paths of libzuext.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "zuext_util.h"

namespace {

// Runs the helpers over tables of inputs and wanted results, weighted towards cut, malformed and
// overflowing input. Most output buffers are filled with 'Z' beforehand, so a write past the given
// size shows up as a changed byte. Sizes of text buffers include the closing zero, while returned
// lengths leave it out. The conversion tests go through toWin and toUtf8 or chain both converters,
// and the path tests share one small XML tree that is rebuilt for each test.
struct ConvCase {
  const char* name;
  const char* src;
  size_t size;
  std::string want;
};

// Converts into a buffer that is eight bytes longer than the size it reports, then checks that
// those guard bytes are unchanged. The size must be at least 1: with 0 no closing zero is written,
// and building the returned string would run off the buffer. The return code is handed out only if
// rc is given.
std::string toWin(const char* src, size_t size, int* rc = nullptr) {
  std::vector<char> buf(size + 8, 'Z');
  int r = zuext_Utf8toWin1251(src, buf.data(), size);
  if (rc) *rc = r;
  // Nothing beyond the given size is touched.
  for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'Z') << "byte " << i;
  return std::string(buf.data());
}

// Works like toWin for the other direction, with the same guard bytes and the same need for a size
// of at least 1.
std::string toUtf8(const char* src, size_t size, int* rc = nullptr) {
  std::vector<char> buf(size + 8, 'Z');
  int r = zuext_Win1251toUtf8(src, buf.data(), size);
  if (rc) *rc = r;
  for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'Z') << "byte " << i;
  return std::string(buf.data());
}

TEST(Utf8toWin1251, Cases) {
  // With size 4, three of the six letters fit beside the closing zero. Literals such as "a\x80"
  // "b" are split because a hex escape swallows every hex digit after it, and b is one.
  const ConvCase cases[] = {
      {"plain", "hello", 64, "hello"},
      {"cyrillic", "ПРИВЕТ", 64, "\xCF\xD0\xC8\xC2\xC5\xD2"},
      {"cut at size 4", "ПРИВЕТ", 4, "\xCF\xD0\xC8"},
      {"size 1 gives empty", "ПРИВЕТ", 1, ""},
      {"yo and ukrainian", "ЁёЇіЎ", 64, "\xA8\xB8\xAF\xB3\xA1"},
      {"euro", "€", 64, "\x88"},
      {"numero and guillemets", "№«»", 64, "\xB9\xAB\xBB"},
      // Characters CP1251 lacks become '?' and the rest survives.
      {"rouble sign", "100 ₽ итого", 64, "100 ? \xE8\xF2\xEE\xE3\xEE"},
      {"cjk and emoji", "a中b😀c", 64, "a?b?c"},
      {"two missing in a row", "₽₽x", 64, "??x"},
      // Malformed bytes: one '?' per bad byte.
      {"lone continuation", "a\x80" "b", 64, "a?b"},
      {"lead without tail", "a\xD0" "b", 64, "a?b"},
      {"overlong slash", "a\xC0\xAF" "b", 64, "a??b"},
      {"surrogate", "a\xED\xA0\x80" "b", 64, "a???b"},
      {"cut at end", "ab\xD0", 64, "ab?"},
      {"cut four-byte at end", "ab\xF0\x9F\x98", 64, "ab???"},
      // Entities are resolved after conversion.
      {"entity lt", "a &lt; b", 64, "a < b"},
      {"entity and cyrillic", "&quot;Ж&quot;", 64, "\"\xC6\""},
      {"numeric cp1251 byte", "&#200;", 64, "\xC8"},
      {"empty", "", 64, ""},
  };
  for (const auto& c : cases) {
    int rc = 0;
    std::string got = toWin(c.src, c.size, &rc);
    EXPECT_EQ(got, c.want) << c.name;
    // The returned length is that of the final text, after entities are resolved: "a &lt; b" gives
    // 5, not 8.
    EXPECT_EQ(rc, (int)c.want.size()) << c.name;
  }
}

TEST(Utf8toWin1251, BadArguments) {
  char buf[8] = "xx";
  EXPECT_EQ(zuext_Utf8toWin1251("a", nullptr, 8), -1);
  // Size 0 leaves no room even for the closing zero, so it is an error, as is a null destination.
  // A null source is not: it is treated as an empty text.
  EXPECT_EQ(zuext_Utf8toWin1251("a", buf, 0), -1);
  EXPECT_EQ(buf[0], 'x');  // size 0: nothing written at all
  EXPECT_EQ(zuext_Utf8toWin1251(nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(Win1251toUtf8, Cases) {
  // Output is cut between characters, never inside one: with size 3 one two-byte letter and the
  // zero fit, and the second letter is dropped whole. Conversion stops at the first character that
  // does not fit, so in the row with the euro sign and size 3 the "a" after it is not written,
  // although it would have fitted.
  const ConvCase cases[] = {
      {"plain", "hello", 64, "hello"},
      {"cyrillic", "\xCF\xD0\xC8\xC2\xC5\xD2", 64, "ПРИВЕТ"},
      {"size 3 keeps one of two", "\xC6\xC6", 3, "Ж"},
      {"size 2 keeps nothing of two-byte", "\xC6", 2, ""},
      {"size 4 keeps ascii and one", "a\xC6\xC6", 4, "aЖ"},
      {"euro needs three bytes", "\x88", 4, "€"},
      {"euro does not fit into 2", "\x88" "a", 3, ""},
      {"all the specials", "\xB9\xA8\xB8\xAB\xBB", 64, "№Ёё«»"},
      // 0x98 is the one byte CP1251 leaves undefined.
      {"undefined byte", "a\x98" "b", 64, "a?b"},
      {"entities untouched", "&lt;", 64, "&lt;"},
      {"empty", "", 64, ""},
  };
  for (const auto& c : cases) {
    int rc = 0;
    std::string got = toUtf8(c.src, c.size, &rc);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(rc, (int)c.want.size()) << c.name;
  }
  EXPECT_EQ(zuext_Win1251toUtf8("a", nullptr, 4), -1);
  char one[1] = {'x'};
  EXPECT_EQ(zuext_Win1251toUtf8("a", one, 0), -1);
  EXPECT_EQ(one[0], 'x');
  // Size 1 is valid and holds just the closing zero, so the length is 0.
  EXPECT_EQ(zuext_Win1251toUtf8("a", one, 1), 0);
  EXPECT_EQ(one[0], '\0');
}

TEST(Conversion, RoundTripEveryDefinedByte) {
  std::string all;
  // Zero would end the string, 0x98 would come back as '?', and '&' can start an entity, which the
  // way back resolves. That leaves 253 bytes, and at no more than three UTF-8 bytes each they fit
  // into 1024. Raw control bytes are among them and must survive; only those made from numeric
  // references are dropped.
  for (int b = 1; b < 256; ++b)
    if (b != 0x98 && b != '&') all += (char)b;
  char utf8[1024];
  char back[512];
  ASSERT_GT(zuext_Win1251toUtf8(all.c_str(), utf8, sizeof utf8), 0);
  ASSERT_EQ(zuext_Utf8toWin1251(utf8, back, sizeof back), (int)all.size());
  EXPECT_EQ(std::string(back), all);
}

TEST(Conversion, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is copied because the loop changes it, while bad is shared. Each thread writes its
    // own slot, so no lock is needed.
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 200; ++i) {
        char w[32], u[64];
        zuext_Utf8toWin1251("Сумма ₽", w, sizeof w);
        zuext_Win1251toUtf8(w, u, sizeof u);
        // The rouble sign has no CP1251 byte and returns as '?'. A buffer shared between calls
        // inside the converters would mix up the texts of different threads and be counted here.
        if (strcmp(u, "Сумма ?") != 0) ++bad[t];
      }
    });
  }
  // The counters may be read only after every thread has ended.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST(RemoveXmlSpecial, Cases) {
  // A reference whose number is 0 or above 255 is dropped, while an unfinished or malformed one
  // stays as text. "&#x;" counts as a finished hex number without digits and vanishes, but "&#x"
  // stays. 4294967361 is 2^32 + 65, hence 'A'. In "x&amp;amp;amp;y" every '&' produced joins the
  // text after it into a new entity, until "x&y" is left.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"&quot;&apos;&amp;&lt;&gt;", "\"'&<>"},
      {"&amp;lt;", "<"},
      {"&amp;amp;", "&"},
      {"x&amp;amp;amp;y", "x&y"},
      {"&lt;&amp;", "<&"},
      {"&#65;&#x42;", "AB"},
      {"&#X43;&#x6a;", "Cj"},
      {"&#300;x", "x"},
      {"&#0;x", "x"},
      {"&#x;y", "y"},
      {"&#65", "&#65"},
      {"&#;", "&#;"},
      {"&#x", "&#x"},
      {"&#12a;", "&#12a;"},
      {"a&#b", "a&#b"},
      {"&#38;#65;", "A"},        // a produced ampersand starts a new reference
      {"&amp;#66;", "B"},
      {"&#200;", "\xC8"},        // CP1251 byte, not a code point
      {"&#4294967361;", "A"},    // the number syntax wraps modulo 2^32
      // Control bytes other than TAB and LF are never produced.
      {"a&#9;b&#10;c", "a\tb\nc"},
      {"a&#28;b", "ab"},         // FS
      {"a&#3;b", "ab"},          // ETX
      {"a&#x1B;b", "ab"},        // ESC
      {"a&#13;b", "ab"},
      {"a&#31;&#32;b", "a b"},
      {"no entities", "no entities"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so it gets a writable copy, closing zero included,
    // instead of the literal.
    std::vector<char> buf(c.in, c.in + strlen(c.in) + 1);
    EXPECT_EQ(zuext_RemoveXmlSpecial(buf.data()), buf.data());
    EXPECT_STREQ(buf.data(), c.want) << c.in;
  }
  EXPECT_EQ(zuext_RemoveXmlSpecial(nullptr), nullptr);
}

TEST(StrToUint, Cases) {
  // A leading x selects hex, so "0x1F" is a decimal 0 that stops at the x. Blanks and signs are
  // not skipped. Overflow wraps: 4294967297 is 2^32 + 1 and gives 1. The byte 0xB3 equals '3' with
  // the top bit set and must not be taken for a digit.
  const struct {
    const char* in;
    uint32_t want;
  } cases[] = {
      {"0", 0},           {"123", 123},          {"123abc", 123},       {"12px", 12},
      {"x1F", 31},        {"XfF", 255},          {"0x1F", 0},           {"", 0},
      {"x", 0},           {"xg", 0},             {" 5", 0},             {"-5", 0},
      {"+5", 0},          {"4294967295", 0xFFFFFFFFu}, {"4294967296", 0}, {"4294967297", 1},
      {"xFFFFFFFF", 0xFFFFFFFFu}, {"x100000001", 1}, {"\xB3" "5", 0},     {"5\xB3", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(zuext_StrToUint(c.in), c.want) << c.in;
  EXPECT_EQ(zuext_StrToUint(nullptr), 0u);
}

TEST(StrToColor, Cases) {
  // The first two numbers count only when a comma follows, so "1,2" loses its 2 and "1,2," keeps
  // it; the third may end the text. Each number keeps its low byte: 300 is 0x12C and gives 0x2C.
  // Items are read up to 15 characters, so the 1 in sixteenth place is lost, and the 1 in
  // fifteenth place is kept.
  const struct {
    const char* in;
    uint32_t want;
  } cases[] = {
      {"255,128,0", 0xFF8000},   {"300,0,0", 0x2C0000}, {"255", 0},
      {"1,2", 0x010000},         {"1,2,", 0x010200},    {"x10,x20,x30", 0x102030},
      {",,7", 0x000007},         {"1,2,3,4", 0x010203}, {"0000000000000001,2,3", 0x000203},
      {"000000000000001,2,3", 0x010203},                {"", 0},
      {"1,2,0000000000000003", 0x010200},
  };
  for (const auto& c : cases) EXPECT_EQ(zuext_StrToColor(c.in), c.want) << c.in;
  EXPECT_EQ(zuext_StrToColor(nullptr), 0u);
}

TEST(StrToFrame, Cases) {
  // The comma rule for colours holds here too: "10,20" sets just x, and "5" sets nothing. Values
  // wrap at 16 bits, so 65537 becomes 1.
  const struct {
    const char* in;
    uint16_t x, y, w, h;
  } cases[] = {
      {"10,20,30,40", 10, 20, 30, 40}, {"10,20", 10, 0, 0, 0}, {"1,2,3,", 1, 2, 3, 0},
      {"65537,2,3,4", 1, 2, 3, 4},     {"x10,0,320,240", 16, 0, 320, 240},
      {"", 0, 0, 0, 0},                {"5", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from 9 shows that all four outputs are written, also when the text has too few
    // numbers.
    uint16_t x = 9, y = 9, w = 9, h = 9;
    zuext_StrToFrame(c.in, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.in;
    EXPECT_EQ(y, c.y) << c.in;
    EXPECT_EQ(w, c.w) << c.in;
    EXPECT_EQ(h, c.h) << c.in;
  }
  uint16_t x = 9, y = 9, w = 9, h = 9;
  zuext_StrToFrame(nullptr, &x, &y, &w, &h);
  EXPECT_EQ(x + y + w + h, 0);
}

TEST(StrFromList, Cases) {
  // Null means that there is no such item, while an empty item gives the buffer with an empty
  // string. A separator at the end opens one more, empty item, so "a;" has two; an empty list has
  // none. An item longer than the buffer is cut, as "three" is to "th" with size 3.
  const struct {
    const char* list;
    int index;
    size_t size;
    const char* want;  // null: no item
  } cases[] = {
      {"one;;three", 0, 16, "one"},  {"one;;three", 1, 16, ""},   {"one;;three", 2, 16, "three"},
      {"one;;three", 3, 16, nullptr}, {"one;;three", 2, 3, "th"}, {"one;;three", 0, 1, ""},
      {"a;", 1, 16, ""},             {"a;", 2, 16, nullptr},      {"", 0, 16, nullptr},
      {"one;;three", -1, 16, nullptr},
  };
  for (const auto& c : cases) {
    char buf[32];
    memset(buf, 'Z', sizeof buf);
    char* r = zuext_StrFromList(buf, c.size, c.index, c.list, ';');
    if (!c.want) {
      EXPECT_EQ(r, nullptr) << c.list << " #" << c.index;
    } else {
      ASSERT_EQ(r, buf) << c.list << " #" << c.index;
      EXPECT_STREQ(buf, c.want) << c.list << " #" << c.index;
      // This is the first byte behind the size passed in; the largest size used, 16, stays well
      // inside the 32 bytes.
      EXPECT_EQ(buf[c.size], 'Z');
    }
  }
  char buf[4];
  EXPECT_EQ(zuext_StrFromList(nullptr, 4, 0, "a", ';'), nullptr);
  EXPECT_EQ(zuext_StrFromList(buf, 0, 0, "a", ';'), nullptr);
  EXPECT_EQ(zuext_StrFromList(buf, 4, 0, nullptr, ';'), nullptr);
}

TEST(UintFromList, Cases) {
  EXPECT_EQ(zuext_UintFromList(0, "10,x20,30", ','), 10u);
  EXPECT_EQ(zuext_UintFromList(1, "10,x20,30", ','), 32u);
  EXPECT_EQ(zuext_UintFromList(2, "10,x20,30", ','), 30u);
  // A missing item gives 0, so a caller cannot tell it from an item that is 0.
  EXPECT_EQ(zuext_UintFromList(3, "10,x20,30", ','), 0u);
  EXPECT_EQ(zuext_UintFromList(0, "", ','), 0u);
  EXPECT_EQ(zuext_UintFromList(0, nullptr, ','), 0u);
  // Items are read up to 15 characters.
  EXPECT_EQ(zuext_UintFromList(0, "0000000000000123", ','), 12u);
}

TEST(Base64decode, Cases) {
  // Characters outside the alphabet, such as blanks, line breaks and non-ASCII bytes, are skipped.
  // Four characters give three bytes and two give one; a single one left over carries 6 bits, less
  // than a byte.
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"QUJD", "ABC"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD\nREVG", "ABCDEF"},
      {"QU JD\r\n\t=", "ABC"},
      {"QUJDR", "ABC"},  // a lone last character gives nothing
      {"////", "\xFF\xFF\xFF"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"\xD0\x9FQQ", "A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    unsigned char out[16];
    memset(out, 'Z', sizeof out);
    int n = zuext_Base64decode(c.in, out, sizeof out);
    // This check must be fatal, because n is used below as a length and as an index, and -1 would
    // reach outside the array.
    ASSERT_EQ(n, (int)c.want.size()) << c.in;
    EXPECT_EQ(std::string((char*)out, n), c.want) << c.in;
    EXPECT_EQ(out[n], 'Z') << c.in;  // not terminated
  }
  EXPECT_EQ(zuext_Base64decode(nullptr, nullptr, 0), 0);
}

TEST(Base64decode, NeverWritesPastItsCapacity) {
  unsigned char out[8];
  memset(out, 'Z', sizeof out);
  EXPECT_EQ(zuext_Base64decode("QUJDREVG", out, 6), 6);
  memset(out, 'Z', sizeof out);
  // Six bytes are due and five fit, so the whole call fails. Bytes inside the capacity may have
  // been written by then, so only the one behind it is checked.
  EXPECT_EQ(zuext_Base64decode("QUJDREVG", out, 5), -1);
  EXPECT_EQ(out[5], 'Z');
  EXPECT_EQ(zuext_Base64decode("QUJD", nullptr, 16), -1);
  // Padding alone yields no bytes, so a null buffer is accepted here, unlike in the call before.
  EXPECT_EQ(zuext_Base64decode("====", nullptr, 0), 0);
}

TEST(Base64decode, TextsBeyond64K) {
  // 100 000 characters: positions do not wrap at 16 bits.
  std::string text;
  for (int i = 0; i < 25000; ++i) text += "QUJD";
  std::vector<unsigned char> out(75000);
  // 25000 groups of four characters give three bytes each, 75000 in all, so the output position
  // passes 65535 as well. The last group fills bytes 74997 to 74999.
  ASSERT_EQ(zuext_Base64decode(text.c_str(), out.data(), out.size()), 75000);
  EXPECT_EQ(out[74997], 'A');
  EXPECT_EQ(out[74999], 'C');
}

// Holds a tree made to catch wrong matches: two "a" elements of which the second alone has a "b",
// names that differ only in case, a comment between elements, and "ab", which begins like "a".
// root_ points into the tree owned by tree_, so deleting tree_ frees both.
class XmlPath : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = mxmlLoadString(nullptr,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                           "<a id=\"1\"><c/></a>"
                           "<!-- note -->"
                           "<a id=\"2\"><b id=\"2b\"/></a>"
                           "<Settings><shift><settings n=\"7\" m=\"x\"/></shift></Settings>"
                           "<ab/>"
                           "</root>",
                           MXML_OPAQUE_CALLBACK);
    ASSERT_NE(tree_, nullptr);
    root_ = mxmlFindElement(tree_, tree_, "root", nullptr, nullptr, MXML_DESCEND_FIRST);
    ASSERT_NE(root_, nullptr);
  }
  void TearDown() override { mxmlDelete(tree_); }
  mxml_node_t* tree_ = nullptr;
  mxml_node_t* root_ = nullptr;
};

TEST_F(XmlPath, GetByPath) {
  mxml_node_t* n = mxml_GetByPath(root_, "Settings/shift/settings");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(n, "n"), "7");
  EXPECT_STREQ(mxmlElementGetAttr(mxml_GetByPath(root_, "a"), "id"), "1");
  EXPECT_STREQ(mxmlGetElement(mxml_GetByPath(root_, "ab")), "ab");
  // The start node's own name is not part of the path: from the top node the path begins with
  // "root", from root_ it does not.
  EXPECT_STREQ(mxmlGetElement(mxml_GetByPath(tree_, "root/a/c")), "c");
  // Only the first element of a name is ever followed.
  EXPECT_EQ(mxml_GetByPath(root_, "a/b"), nullptr);
  // Names are case-sensitive. A slash at the start or end, or a double one, leaves an empty name
  // that matches nothing, as does an empty path.
  const char* misses[] = {"settings/shift", "Settings/shift/", "Settings//shift", "", "/a", "a/c/d", "x"};
  for (const char* p : misses) EXPECT_EQ(mxml_GetByPath(root_, p), nullptr) << p;
  EXPECT_EQ(mxml_GetByPath(nullptr, "a"), nullptr);
  EXPECT_EQ(mxml_GetByPath(root_, nullptr), nullptr);
  EXPECT_EQ(mxml_Debug(root_), root_);
}

TEST_F(XmlPath, CopyAttr) {
  mxml_node_t* src = mxml_GetByPath(root_, "Settings/shift/settings");
  mxml_node_t* dst = mxml_GetByPath(root_, "ab");
  mxmlElementSetAttr(dst, "n", "old");
  mxmlElementSetAttr(dst, "keep", "k");
  // Both source attributes are counted, the one that replaces "old" as well as the new one.
  // Attributes that only the target has are kept.
  EXPECT_EQ(mxml_CopyAttr(src, dst), 2);
  EXPECT_STREQ(mxmlElementGetAttr(dst, "n"), "7");
  EXPECT_STREQ(mxmlElementGetAttr(dst, "m"), "x");
  EXPECT_STREQ(mxmlElementGetAttr(dst, "keep"), "k");
  EXPECT_EQ(mxml_CopyAttr(mxml_GetByPath(root_, "a/c"), dst), 0);
  // Copying a node onto itself sets each attribute from its own stored value, so that value must
  // stay readable until the new one is in place.
  EXPECT_EQ(mxml_CopyAttr(src, src), 2);
  EXPECT_STREQ(mxmlElementGetAttr(src, "n"), "7");
  EXPECT_EQ(mxml_CopyAttr(nullptr, dst), -1);
  EXPECT_EQ(mxml_CopyAttr(src, nullptr), -1);
}

}  // namespace
