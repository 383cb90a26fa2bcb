// Hostile description files: cut at any byte, larger than the cap, nested
// beyond the limit, with values of the wrong syntax and without required
// attributes.  Each is refused with its error word or builds what it can;
// nothing crashes, leaks or reads out of bounds.
#include <string>

#include "loader_fixture.h"
#include "zuMenu.h"
#include "zuStatic.h"
#include "zuext_widgets.h"

// Feeds the loader damaged, oversized, deeply nested or incomplete documents and checks that the
// returned form and the error word agree. Documents that are not well-formed or exceed a limit
// give no form at all. Well-formed ones with bad or absent values still give a form, in which the
// unusable parts read as zero or are left out. Some of the built forms are also shown, so that
// drawing has to cope with the same values.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zuext::test::doc;
using zuext::test::LoaderTest;

class HostileFiles : public LoaderTest {};

// A document with every kind of element.
const char kFull[] =
    "<FORM options=\"x0003\" ccodes=\"13,27,5,6\" scodes=\"1,2,3,4,5,6,7,8,9\" virtkb=\"eng\">"
    "<TEXT>Заголовок</TEXT><IMAGE type=\"memicon\">1</IMAGE>"
    "<STATIC frame=\"0,0,100,20\" name=\"s\"><TEXT>a</TEXT><BACKIMAGE type=\"memicon\">2</BACKIMAGE></STATIC>"
    "<BUTTON frame=\"0,20,100,20\" name=\"b\" slave=\"s\"><VALUE>v</VALUE></BUTTON>"
    "<INPUT frame=\"0,40,100,20\" name=\"i\" length=\"5\"><TEXT>12</TEXT></INPUT>"
    "<PATTERNINPUT frame=\"0,60,100,20\" name=\"p\"><PATTERN>##</PATTERN></PATTERNINPUT>"
    "<IPINPUT frame=\"0,80,100,20\" name=\"ip\"><TEXT>1.2.3.4</TEXT></IPINPUT>"
    "<MULTILINE frame=\"0,100,100,40\" name=\"m\"><TEXT>x\ny</TEXT></MULTILINE>"
    "<MENUBOX frame=\"100,0,100,60\" name=\"mb\"><ITEM value=\"1\"><TEXT>t</TEXT></ITEM></MENUBOX>"
    "<CHECKBOX frame=\"100,60,100,40\" name=\"c\"><ITEM><TEXT>c</TEXT></ITEM></CHECKBOX>"
    "<RADIO frame=\"100,100,100,40\" name=\"r\"><ITEM><TEXT>r</TEXT></ITEM></RADIO>"
    "</FORM>";

// Tries each proper prefix of the full document, from zero bytes up to the one that lacks only the
// final ">".
TEST_F(HostileFiles, EveryCutIsRefusedOrBuilt) {
  const std::string full = doc(kFull);
  int built = 0;
  for (size_t n = 0; n < full.size(); ++n) {
    int err = 99;
    // The bytes after n are still in the buffer, so a parser that ignored the length would read on
    // and build the form.
    zuForm* f = zuextFormFromMemory(full.data(), n, &err);
    // A cut document is never well-formed; it is refused as such.
    EXPECT_TRUE(err == ZUEXT_ERR_XML || err == ZUEXT_ERR_ROOT || err == ZUEXT_OK) << n;
    EXPECT_EQ(f != nullptr, err == ZUEXT_OK) << n;
    // On failure the message shows up to 20 bytes before the cut, to locate it in the document.
    EXPECT_EQ(f, nullptr) << n << ": " << full.substr(n > 20 ? n - 20 : 0, n > 20 ? 20 : n);
    built += f != nullptr;
    delete f;
  }
  EXPECT_EQ(built, 0);
  int err = 99;
  zuForm* f = zuextFormFromMemory(full.data(), full.size(), &err);
  ASSERT_NE(f, nullptr);
  // The nine are the widget elements directly under FORM; its TEXT and IMAGE, and the items inside
  // the boxes, are not counted.
  EXPECT_EQ(f->GetCount(), 9);
  show(f);
}

// The document is well-formed, so its size alone is the reason for the refusal, both from memory
// and from a file.
TEST_F(HostileFiles, LargerThanTheCapIsNotParsed) {
  std::string big = doc("<FORM><TEXT>");
  big.append(ZUEXT_MAX_FILE, 'a');
  big += "</TEXT></FORM>";
  int err = 99;
  EXPECT_EQ(zuextFormFromMemory(big.data(), big.size(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_XML);
  std::string path = put("big.xml", big);
  // The word already holds ZUEXT_ERR_XML from the call before, so it is reset to make the next
  // check meaningful.
  err = 99;
  EXPECT_EQ(zuextFormFromFile(path.c_str(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_XML);
  // Just under the cap: loaded, the text cut at its buffer.
  std::string ok = doc("<FORM><TEXT></TEXT></FORM>\n");
  // The filler brings the file to exactly ZUEXT_MAX_FILE bytes, so the cap itself is still
  // accepted.
  ok.insert(ok.find("</TEXT>"), ZUEXT_MAX_FILE - ok.size(), 'b');
  ASSERT_EQ(ok.size(), ZUEXT_MAX_FILE);
  path = put("ok.xml", ok);
  zuForm* f = zuextFormFromFile(path.c_str(), &err);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(strlen(f->GetHeaderText()), 511u);
  delete f;
}

TEST_F(HostileFiles, DeepNestingIsRefused) {
  // One depth lies just inside the limit and one just beyond it, FORM being one level deeper than
  // the count of "a" elements. The last, 100000, would put a heavy load on the stack of any
  // recursive walk.
  for (int depth : {ZUEXT_MAX_DEPTH - 2, ZUEXT_MAX_DEPTH + 1, 100000}) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<a>";
    body += "<FORM/>";
    for (int i = 0; i < depth; ++i) body += "</a>";
    int err = 99;
    zuForm* f = load(body, &err);
    EXPECT_EQ(err, depth < ZUEXT_MAX_DEPTH ? ZUEXT_OK : ZUEXT_ERR_XML) << depth;
    delete f;
  }
}

TEST_F(HostileFiles, WrongSyntaxReadsAsZero) {
  zuForm* f = load(
      "<FORM options=\"yes\" timeout=\"-5\" color=\"red\" ccodes=\"a,b,c,d,e,f\" scodes=\",,,,,,,,,,,,\">"
      "<STATIC frame=\"x,y,w,h\" name=\"zero\"/>"
      "<STATIC frame=\"10,20\" name=\"half\"/>"
      "<STATIC frame=\"\" name=\"empty\"/>"
      "<STATIC frame=\"99999999999999999999,1,1,1\" name=\"wrap\"/>"
      "<INPUT frame=\"0,0,10,10\" name=\"in\" length=\"x\" radix=\"abc\"/>"
      "<MENUBOX frame=\"0,0,10,10\" name=\"mb\" type=\"300\"><ITEM value=\"xyz\" font=\"-1\"/></MENUBOX>"
      "<RADIO frame=\"0,0,10,10\" name=\"r\"><VALUE>many</VALUE><ITEM><TEXT/></ITEM></RADIO>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  // "-5" becomes 0 and does not wrap to a huge unsigned time-out.
  EXPECT_EQ(f->GetTimeOut(), 0u);
  EXPECT_EQ(f->GetFrontColor(), 0u);
  EXPECT_EQ(f->GetControlCodeOk(), 0);
  for (const char* name : {"zero", "half", "empty"}) {
    zuViewObject* w = f->GetByName(name);
    ASSERT_NE(w, nullptr) << name;
    // A frame with missing numbers is still a frame: "10,20" builds the widget, with width 0.
    EXPECT_EQ(w->GetWidth(), 0) << name;
  }
  // Only the presence of this widget is checked, because the value read from an overflowing number
  // is not pinned down.
  EXPECT_NE(f->GetByName("wrap"), nullptr);
  show(f);
}

TEST_F(HostileFiles, MissingAttributesAndContent) {
  zuForm* f = load(
      "<FORM><TEXT/><IMAGE/><IMAGE type=\"base64\"/>"
      "<STATIC/><BUTTON/><INPUT/><PATTERNINPUT/><IPINPUT/><MULTILINE/><MENUBOX><ITEM/></MENUBOX><CHECKBOX/><RADIO/>"
      "<STATIC frame=\"1,1,1,1\"><TEXT><B>element, not text</B></TEXT><IMAGE/></STATIC>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  // The widgets without a frame attribute are not built; the one counted is the STATIC with frame
  // "1,1,1,1".
  EXPECT_EQ(f->GetCount(), 1);
  EXPECT_STREQ(f->GetHeaderText(), "");
  auto* s = static_cast<zuStatic*>(f->GetFirst());
  // The TEXT holds an element instead of characters, so the text stays null, whereas the form's
  // empty TEXT gives an empty header.
  EXPECT_EQ(s->GetText(), nullptr);
  delete f;
  // Items of a menu without any attribute or child.
  f = load("<MENU><ITEM/><ITEM><TEXT/><IMAGE/></ITEM></MENU>");
  ASSERT_NE(f, nullptr);
  // Unlike a widget without a frame, an ITEM without attributes still becomes an item.
  EXPECT_NE(static_cast<zuMenu*>(f)->GetItem(2), nullptr);
  delete f;
  // Builders and value functions given null.
  EXPECT_EQ(zuextForm(nullptr), nullptr);
  EXPECT_EQ(zuextMenu(nullptr), nullptr);
  EXPECT_EQ(zuextStatic(nullptr), nullptr);
  EXPECT_EQ(zuextButton(nullptr, nullptr), nullptr);
  EXPECT_EQ(zuextInput(nullptr), nullptr);
  EXPECT_EQ(zuextPatternInput(nullptr), nullptr);
  EXPECT_EQ(zuextIPInput(nullptr), nullptr);
  EXPECT_EQ(zuextMultiLine(nullptr), nullptr);
  EXPECT_EQ(zuextMenuBox(nullptr), nullptr);
  EXPECT_EQ(zuextCheckBox(nullptr), nullptr);
  EXPECT_EQ(zuextRadio(nullptr), nullptr);
  SetWidgetAttributes(nullptr, nullptr);
}

TEST_F(HostileFiles, ManyElementsStayBounded) {
  // Ten thousand widgets and items: built in document order, nothing lost.
  std::string body = "<FORM>";
  for (int i = 0; i < 2000; ++i)
    body += "<STATIC frame=\"0,0,1,1\" name=\"s" + std::to_string(i) + "\"><TEXT>" + std::to_string(i) +
            "</TEXT></STATIC>";
  body += "<MENUBOX frame=\"0,0,100,100\" name=\"mb\">";
  for (int i = 0; i < 8000; ++i) body += "<ITEM value=\"" + std::to_string(i) + "\"/>";
  body += "</MENUBOX></FORM>";
  zuForm* f = load(body);
  ASSERT_NE(f, nullptr);
  // 2000 statics and one menu box; the 8000 items belong to the box and do not add to the form's
  // count.
  EXPECT_EQ(f->GetCount(), 2001);
  // Looks up the last static by name and checks that it carries its own text, so names and texts
  // have not shifted against each other.
  EXPECT_STREQ(static_cast<zuStatic*>(f->GetByName("s1999"))->GetText(), "1999");
  delete f;
}

}  // namespace
