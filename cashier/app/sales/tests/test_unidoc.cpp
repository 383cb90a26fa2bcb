// The universal document as a frame: the template by receipt kind, the rows
// of document and position fields, switched-off fields, the fixed fields
// and the limits checked before any money is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "positions.h"
#include "unidoc.h"

namespace {

// The frame's fields after its code, split at FS.
std::vector<std::string> Fields(KxCommand& c) {
  // Built with the explicit length, so a zero byte would not cut the frame short. A field is
  // stored only when its closing FS (0x1C) is met; anything between the last FS and the final ETX
  // (0x03) is left out.
  std::string f(c.GetBuffer(), c.GetLength());
  size_t a = f.find('\x1c'), b = f.rfind('\x03');
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = a + 1; i < b; ++i) {
    if (f[i] == '\x1c') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += f[i];
    }
  }
  return out;
}

// Four hex digits with the low byte first, as the frame carries rows and columns: 11 becomes
// "0B00" and 300 becomes "2C01".
std::string W4(unsigned v) {
  char b[8];
  snprintf(b, sizeof b, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
  return b;
}

// Holds the one XML tree a test works on. Shift replaces the tree and frees the one before, so
// nodes from an earlier call must not be used afterwards; TearDown frees the last.
class UniDoc : public ::testing::Test {
 protected:
  void TearDown() override {
    if (doc_) mxmlDelete(doc_);
  }
  mxml_node_t* Shift(const std::string& body) {
    if (doc_) mxmlDelete(doc_);
    std::string xml = "<?xml version=\"1.0\"?><shift>" + body + "</shift>";
    // Opaque loading keeps an element's text as one string with its spaces, where the text mode of
    // the library would split it into words.
    doc_ = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
    return mxmlFindElement(doc_, doc_, "shift", nullptr, nullptr, MXML_DESCEND_FIRST);
  }
  // Prices run 10.00, 11.00, 12.00, so three positions add up to the fixed total of 33.00. With
  // other counts the total does not match the positions.
  ReceiptRecord& Receipt(unsigned kind, unsigned positions) {
    ReceiptRecord* r = Seller_NewReceipt("", "", 0, "IVANOV", "");
    r->kind = (uint8_t)kind;
    for (unsigned i = 0; i < positions; ++i) {
      ReceiptPosition p;
      std::string price = std::to_string(10 + i) + ".00";
      Seller_FreePosition(p, "TEA", "", "1", 1, price.c_str());
      p.taxNumber = 2;
      p.taxGiven = 1;
      Seller_InsertPosition(*r, p, 0, nullptr);
    }
    RECEIPT_SET(r->total, "33.00");
    RECEIPT_SET(r->tendered, "40.00");
    RECEIPT_SET(r->change, "7.00");
    return *r;
  }
  mxml_node_t* doc_ = nullptr;
};

// The seven placed fields in the order the template demands. They take indexes 0 to 6 of the
// common list, so a field added by a test starts at 7.
const char kFixed[] =
    "<sn row=\"1\" col=\"1\"/><num row=\"1\" col=\"20\"/><date row=\"2\" col=\"1\"/><time row=\"2\" col=\"20\"/>"
    "<inn row=\"3\" col=\"1\"/><id row=\"3\" col=\"20\"/><sum row=\"-1\" col=\"1\" font=\"1\"/>";

TEST_F(UniDoc, RowsFixedFieldsAndSwitchedOffFields) {
  // before 3, after 2, rows 2, three positions: 11 rows; a document field
  // at -1 lands on row 10, a position field at 1 of the second on row 6.
  mxml_node_t* shift = Shift(std::string("<unidoc><common before=\"3\" after=\"2\">") + kFixed +
                             "<cash row=\"-2\" col=\"1\"/><!sn row=\"5\"/></common>"
                             "<item rows=\"2\"><name row=\"0\" col=\"1\"/><text row=\"1\" col=\"1\">OK</text>"
                             "<code row=\"-20\" col=\"2\"/></item></unidoc>");
  ReceiptRecord& r = Receipt(0, 3);
  r.payIndex = 1;
  UniDocTemplate t;
  ASSERT_EQ(UniDoc_Template(shift, 0, &t), 0);
  EXPECT_EQ(t.common.size(), 8u) << "the switched-off field is not counted";
  // Row -1 is the first row after the positions: 3 + 3 x 2 + 1 = 10. Counting goes on downwards,
  // so the cash field at -2 lands on 11.
  EXPECT_EQ(UniDoc_Row(t, 3, t.common[6], true, 0), 10);
  // The second position's block starts at 3 + 1 x 2 = 5, and row 1 inside it gives 6.
  EXPECT_EQ(UniDoc_Row(t, 3, t.item[1], false, 1), 6);
  EXPECT_EQ(UniDoc_Row(t, 3, t.item[2], false, 2), 20) << "a negative position row is absolute";
  KxCommand c;
  ASSERT_GT(UniDoc_Build(nullptr, c, r, shift), 0);
  EXPECT_EQ(c.GetCmdCode() & 0xFF, 0x73);
  auto f = Fields(c);
  // kind, payment index, 0, copies 1, 1, 1, 0, 0, rows 11
  ASSERT_GE(f.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 9),
            (std::vector<std::string>{"00", "01", "00", "01", "01", "01", "0000", "0000", "0B"}));
  // the seven placed fields: the cashier after id, the total after sum,
  // then the count of free fields N - 7 = 8 + 3 x 3 - 7 = 10
  EXPECT_EQ(f[9], W4(1));
  // Nine leading fields, then row, column and font for each placed field: id is the sixth and
  // takes 24 to 26, so the cashier follows at 27. The total comes after sum at 31, and the count
  // at 32.
  EXPECT_EQ(f[27], "IVANOV");
  EXPECT_EQ(f[28], W4(10));
  EXPECT_EQ(f[31], "33.00");
  EXPECT_EQ(f[32], "0A");
  // free fields: row, col, font, 01, 00, text
  EXPECT_EQ(std::vector<std::string>(f.begin() + 33, f.begin() + 39),
            (std::vector<std::string>{W4(11), W4(1), "00", "01", "00", "40.00"}));
  // Free fields take six entries each from 33. The cash field fills the first six, so the
  // positions begin at 39, and each position's three fields take 18.
  EXPECT_EQ(f[39], W4(3));  // the first position's name on its block's row 0
  EXPECT_EQ(f[44], "<1030>TEA|10.00|1|02|");
  EXPECT_EQ(f[45], W4(4));  // its text on row 1
  EXPECT_EQ(f[57], W4(5));  // the second position's name: 3 + 1 x 2
  EXPECT_EQ(f[69], W4(20));  // the second position's code on its absolute row
  // 33 entries up to and including the count, then ten free fields of six: 93.
  EXPECT_EQ(f.size(), 33u + 10 * 6);
}

// Runs each template twice, first through lookup and check, then through the build, and expects
// the same verdict. The limits are tried on both sides where it matters: 150 characters of text
// pass and 151 do not, and 200 + 2 x 3 + 50 = 256 rows no longer fit in a byte.
TEST_F(UniDoc, TemplateByKindAndTheChecksBeforeMoney) {
  const std::string item = "<item rows=\"1\"><name row=\"0\" col=\"1\"/></item>";  // row 0 of its block
  // Extra fields go behind the fixed ones; the second argument replaces the fixed set, so its
  // order and completeness can be broken.
  auto common = [&](const std::string& extra, const std::string& fixed = kFixed) {
    return "<common before=\"1\" after=\"1\">" + fixed + extra + "</common>";
  };
  struct Case {
    const char* what;
    std::string shift;
    unsigned kind, positions;
    int result;
  } cases[] = {
      {"sale only: a return finds none", "<unidoc opertype=\"0\">" + common("") + item + "</unidoc>", 2, 1, UNIDOC_E_NONE},
      {"without opertype: every kind", "<unidoc>" + common("") + item + "</unidoc>", 2, 1, 0},
      {"the first of the kind", "<unidoc opertype=\"2\">" + common("") + item + "</unidoc><unidoc>" + common("") +
       "</unidoc>", 2, 1, 0},
      {"fixed fields out of order", "<unidoc>" + common("", "<num/><sn/><date/><time/><inn/><id/><sum/>") + item +
       "</unidoc>", 0, 1, UNIDOC_E_FIXED},
      {"a fixed field switched off", "<unidoc>" + common("", "<!sn/><num/><date/><time/><inn/><id/><sum/>") + item +
       "</unidoc>", 0, 1, UNIDOC_E_FIXED},
      {"a fixed field twice", "<unidoc>" + common("<sn/>") + item + "</unidoc>", 0, 1, UNIDOC_E_FIXED},
      {"an unknown field", "<unidoc>" + common("<tax/>") + item + "</unidoc>", 0, 1, UNIDOC_E_FIELD},
      {"a row 0", "<unidoc>" + common("<text row=\"0\">X</text>") + item + "</unidoc>", 0, 1, UNIDOC_E_ROWS},
      {"column 41", "<unidoc>" + common("<text row=\"1\" col=\"41\">X</text>") + item + "</unidoc>", 0, 1,
       UNIDOC_E_FIELD},
      {"a text without text", "<unidoc>" + common("<text row=\"1\"/>") + item + "</unidoc>", 0, 1, UNIDOC_E_FIELD},
      {"a text of 151 characters", "<unidoc>" + common("<text row=\"1\">" + std::string(151, 'A') + "</text>") + item +
       "</unidoc>", 0, 1, UNIDOC_E_TEXT},
      {"a text of 150 characters", "<unidoc>" + common("<text row=\"1\">" + std::string(150, 'A') + "</text>") + item +
       "</unidoc>", 0, 1, 0},
      {"rows beyond a byte", "<unidoc><common before=\"200\" after=\"50\">" + std::string(kFixed) + "</common>"
       "<item rows=\"3\"><name/></item></unidoc>", 0, 2, UNIDOC_E_ROWS},
      {"241 records", "<unidoc>" + common("") + "<item rows=\"1\">" + [] {
         std::string s;
         for (int i = 0; i < 4; ++i) s += "<text row=\"0\" col=\"1\">X</text>";
         return s;
       }() + "</item></unidoc>", 0, 59, UNIDOC_E_RECORDS},
      {"240 records", "<unidoc>" + common("<text row=\"1\">X</text>") + "<item rows=\"1\">" + [] {
         std::string s;
         // Four fields in each of 58 positions, the seven fixed fields and one text make 232 + 7 +
         // 1 = 240 records, which is still accepted.
         for (int i = 0; i < 4; ++i) s += "<text row=\"0\" col=\"1\">X</text>";
         return s;
       }() + "</item></unidoc>", 0, 58, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mxml_node_t* shift = Shift(c.shift);
    ReceiptRecord& r = Receipt(c.kind, c.positions);
    UniDocTemplate t;
    int rc = UniDoc_Template(shift, c.kind, &t);
    // The check needs a template that was found, so a lookup error is kept as the result.
    if (rc == 0) rc = UniDoc_Check(t, r);
    EXPECT_EQ(rc, c.result);
    KxCommand k;
    // The build gets only the shift node and has to refuse by itself with the same code; success
    // is a positive result.
    int built = UniDoc_Build(nullptr, k, r, shift);
    if (c.result == 0) EXPECT_GT(built, 0);
    else EXPECT_EQ(built, c.result);
  }
}

}  // namespace
