// String helpers, the field check and XML data texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "field_check.h"
#include "strutil.h"
#include "xmltext.h"

namespace {

// Pins down the edge cases of the string helpers, the line reader, the field check and the CP1251
// access to XML data. Most checks use buffers too small for their input, or null and empty texts,
// to fix where a result is cut and what is returned then. The line reader works on a temporary
// file that its test rewinds by hand, and the field check runs from a table of texts, kinds and
// expected offsets.
TEST(StrUtil, BoundedCopiesAndTrims) {
  char b[8] = "abcde";
  EXPECT_STREQ(SafeStrncat(b, "xyz", sizeof b), "abcdexy");
  EXPECT_STREQ(SafeStrncpy(b, "0123456789", sizeof b), "0123456");
  EXPECT_STREQ(SafeStrncpy(b, nullptr, sizeof b), "");
  // The result is the full length, 5 + 1 + 4 = 10, although only seven characters fit beside the
  // NUL. A result of size or more therefore means the text was cut.
  EXPECT_EQ(SafeSnprintf(b, sizeof b, "%d-%s", 12345, "tail"), 10);
  EXPECT_STREQ(b, "12345-t");
  char t[32] = "\t  a b \r\n";
  EXPECT_STREQ(StrTrim(t), "a b");
  char r[32] = " a \t  ";
  // Only trailing blanks go: the scan stops at the tab, which StrTrim above would have removed.
  EXPECT_STREQ(StrTrimRight(r), " a \t");
  EXPECT_EQ(StrLenSafe(nullptr), 0u);
  EXPECT_EQ(StrIsSet(""), 0);
  EXPECT_STREQ(ErrorCodeText(-7), "ERROR: -7");
}

TEST(StrUtil, ComparisonsAndScans) {
  EXPECT_EQ(StrCompareNoCase("Settings.XML", "settings.xml"), 0);
  // These are CP1251 bytes, where the capital and small letters used here lie 0x20 apart, as 0xCF
  // and 0xEF do.
  EXPECT_EQ(StrCompareNoCase("\xCF\xC0\xD0\xCE\xCB\xDC", "\xEF\xE0\xF0\xEE\xEB\xFC"), 0);  // ПАРОЛЬ / пароль
  EXPECT_NE(StrCompareNoCase("abc", "abd"), 0);
  EXPECT_NE(StrCompareNoCase("abc", "ab"), 0);
  // The first differing part decides: the years are equal and 5 is above 4, so the days 1 and 30
  // do not matter.
  EXPECT_EQ(CompareTriple(2024, 5, 1, 2024, 4, 30), 1);
  EXPECT_EQ(CompareTriple(1, 2, 3, 1, 2, 3), 0);
  EXPECT_STREQ(StrDigitTail("abc0123"), "0123");
  EXPECT_STREQ(StrDigitTail(nullptr), "");
  EXPECT_EQ(StrIsDigits("0123"), 1);
  EXPECT_EQ(StrIsDigits("01a"), 0);
  EXPECT_EQ(StrIsDigits(""), 0);
  EXPECT_EQ(StrHasToken("ab,cd,ef", "cd", ','), 1);
  EXPECT_EQ(StrHasToken("abcd,cd", "cd", ','), 0);  // the first occurrence counts
  EXPECT_EQ(StrHasToken("ab", "ab", ','), 1);
  char nl[16] = "a\r\nb\n";
  EXPECT_STREQ(StrNewlinesToBlanks(nl), "a  b ");
  struct tm tm = {};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 stand for December 2026.
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  EXPECT_STREQ(DateText(&tm), "07.12.2026");
  EXPECT_STREQ(TimeText(&tm), "09:05:03");
}

TEST(StrUtil, ReadLineSplitsAndDropsCarriageReturns) {
  char path[] = "/tmp/cfn_readline_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The last line has no newline and must still be returned with 1; 0 comes on the read after it.
  std::string data = "ab\r\ncd";
  ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
  lseek(fd, 0, SEEK_SET);
  char buf[8];
  EXPECT_EQ(ReadLine(fd, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(ReadLine(fd, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "cd");
  EXPECT_EQ(ReadLine(fd, buf, sizeof buf), 0);
  EXPECT_EQ(ReadLine(fd, nullptr, 8), 0);
  // a long line keeps n - 1 characters, and the next read starts after it
  ASSERT_EQ(ftruncate(fd, 0), 0);
  // ftruncate leaves the file offset where it was. Without this seek the new data would start past
  // a gap of zero bytes.
  lseek(fd, 0, SEEK_SET);
  data = "0123456789\nz\n";
  ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
  lseek(fd, 0, SEEK_SET);
  char small[4];
  // Four bytes hold "012" and the NUL. The rest of that line, "3456789", is discarded, so the next
  // call returns "z".
  EXPECT_EQ(ReadLine(fd, small, sizeof small), 1);
  EXPECT_STREQ(small, "012");
  EXPECT_EQ(ReadLine(fd, small, sizeof small), 1);
  EXPECT_STREQ(small, "z");
  close(fd);
  unlink(path);
}

TEST(FieldCheck, KindsTable) {
  struct {
    const char* text;
    FieldKind kind;
    int want;
    // Offset in bytes, not letters: "Иванов" takes 12 bytes in UTF-8, so the '|' after it is at
    // 12.
    size_t bad_at;
  } cases[] = {
      {"Иванов И.И.", FIELD_CASHIER, 0, 0},
      {"Иванов|1021", FIELD_CASHIER, -1, 12},
      {"a|b", FIELD_LINE, 0, 0},
      {"a\x1c" "b", FIELD_LINE, -1, 1},          // FS would end the field
      {"ab\x03", FIELD_MULTILINE, -1, 2},        // ETX would end the frame
      {"\x1b" "x", FIELD_MULTILINE, -1, 0},      // ESC would end the print data
      {"one\ntwo\r\nthree", FIELD_MULTILINE, 0, 0},
      {"one\ntwo", FIELD_LINE, -1, 3},
      {"one\rtwo", FIELD_MULTILINE, -1, 3},      // a bare CR is no line end
      {"tab\there", FIELD_LINE, -1, 3},
      {"", FIELD_CASHIER, 0, 0},
      {nullptr, FIELD_LINE, 0, 0},
  };
  for (auto& c : cases) {
    size_t at = 999;
    EXPECT_EQ(Field_Check(c.text, c.kind, &at), c.want) << (c.text ? c.text : "(null)");
    // The offset is compared only for refused texts; for accepted ones the table's 0 is a filler.
    if (c.want) {
      EXPECT_EQ(at, c.bad_at) << c.text;
    }
  }
}

TEST(XmlText, AttributesToAndFromCp1251) {
  mxml_node_t* xml = mxmlLoadString(nullptr,
                                    "<e name=\"Касса 1 &lt;b&gt;\" amp=\"&amp;lt;\"><t>Привет</t></e>",
                                    MXML_OPAQUE_CALLBACK);
  ASSERT_NE(xml, nullptr);
  char buf[64];
  // control bytes dropped, '<' resolved once by the parser and kept as text
  EXPECT_GT(Xml_GetAttrCp1251(xml, "name", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "\xCA\xE0\xF1\xF1\xE0 1 <b>");
  // no second resolution: "&lt;" stays four characters
  Xml_GetAttrCp1251(xml, "amp", buf, sizeof buf);
  EXPECT_STREQ(buf, "&lt;");
  // bytes the parser refuses in files may still come from a tree built in
  // memory: they are dropped
  mxmlElementSetAttr(xml, "ctl", "a\x1c" "b\x03" "c");
  Xml_GetAttrCp1251(xml, "ctl", buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  // A missing attribute gives -1 and also empties the buffer, so text from the previous call
  // cannot be taken for its value.
  EXPECT_EQ(Xml_GetAttrCp1251(xml, "none", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_GT(Xml_GetTextCp1251(mxmlFindElement(xml, xml, "t", nullptr, nullptr, MXML_DESCEND), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(Xml_SetAttrCp1251(xml, "name", "\xC8\xE2\xE0\xED\xEE\xE2"), 0);  // Иванов
  EXPECT_STREQ(mxmlElementGetAttr(xml, "name"), "Иванов");
  // A size of 5 leaves four bytes beside the NUL, and the result is the length after the cut.
  EXPECT_EQ(Xml_CopyAttr(xml, "name", buf, 5), 4);
  mxmlDelete(xml);
}

}  // namespace
