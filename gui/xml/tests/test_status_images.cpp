// Image elements (files of the resource folder, Base64 data, built-in
// icons) and the status line with its objects on headless DirectFB, built
// from description elements, drawn and changed by value trees.
#include <string>

#include "loader_fixture.h"
#include "zuBatLevel.h"
#include "zuClock.h"
#include "zuImage.h"
#include "zuImagesObject.h"
#include "zuNetLevel.h"
#include "zuProgressObject.h"
#include "zuStatusLine.h"
#include "zuTextObject.h"
#include "zuext_status.h"

// Turns short XML texts into pictures and status lines and checks them by width, by colour, by the
// objects found under their names and by pixels read back from the screen. The fixture writes its
// bitmaps first and then sets the resource path, because file images are looked up relative to
// that path. Parsed trees stay alive until the end of a test, so the nodes handed to the builders
// remain valid. Tests that draw hand the line to the manager, then add, reset and view a form, and
// read pixels after that.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zuext::test::base64;
using zuext::test::bmp;
using zuext::test::doc;
using zuext::test::LoaderTest;

// One element parsed from text, deleted with the fixture.
class StatusImages : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so without this check the
    // set-up would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // The three files differ in width (6, 2 and 5), so a width alone tells which one was loaded.
    // secret.bmp really exists one level above the resource folder, so a 0 for it means that the
    // path was refused, not that the file was missing.
    put("img/logo.bmp", bmp(6, 3, 0x00FF00));
    put("img/sub/small.bmp", bmp(2, 2, 0xFF0000));
    put("secret.bmp", bmp(5, 5, 0xFFFFFF));
    res = dir() + "/img/";
    // The resource path comes from the UI element (the manager exists).
    mxml_node_t* ui = element("<UI resourcepath=\"" + res + "\"/>");
    ASSERT_NE(zuextUI(ui), nullptr);
    ASSERT_STREQ(zuextGetResourcePath(), res.c_str());
  }
  void TearDown() override {
    // Deleting a top node frees the elements that element() returned from it, so no test may
    // delete those nodes itself.
    for (mxml_node_t* t : trees) mxmlDelete(t);
    LoaderTest::TearDown();
  }
  // Wraps the text with doc(), parses it and returns the first child that is an element, stepping
  // over other node types. The top node goes into trees, which owns it. A text that does not parse
  // is reported as a non-fatal failure and gives null. The opaque callback keeps white space in
  // element text, so a content such as " 3" reaches the image code with its blank.
  mxml_node_t* element(const std::string& text) {
    std::string d = doc(text);
    mxml_node_t* top = mxmlLoadString(nullptr, d.c_str(), MXML_OPAQUE_CALLBACK);
    EXPECT_NE(top, nullptr) << text;
    if (top == nullptr) return nullptr;
    trees.push_back(top);
    mxml_node_t* e = mxmlGetFirstChild(top);
    while (e != nullptr && mxmlGetType(e) != MXML_ELEMENT) e = mxmlGetNextSibling(e);
    return e;
  }
  // Takes the expected width from the icon itself, so the table needs no fixed sizes. An icon that
  // cannot be made gives -1, which matches neither a real width nor the 0 used for "no image", so
  // its row fails.
  static int iconWidth(int kind) {
    zuImage* i = zuImage::CreateMemIcon(static_cast<_ZU_TypeMemIcon>(kind));
    int w = i != nullptr ? i->GetWidth() : -1;
    zuImage::Destroy(i);
    return w;
  }
  std::string res;
  std::vector<mxml_node_t*> trees;
};

TEST_F(StatusImages, ImageElementsByType) {
  // The width of 7 differs from those of the files on disk, so a decoded picture cannot be
  // mistaken for a loaded one.
  std::string bmpData = base64(bmp(7, 2, 0x0000FF));
  // For memicon the content is read as a leading number: a blank before it and letters after it
  // are accepted, so " 3" means 3 and "1x" means 1. A number with no icon behind it, a negative
  // one, one too long for an integer and an empty content give no image.
  const struct {
    std::string text;
    int width;  // 0: no image
  } cases[] = {
      {"<IMAGE type=\"file\">logo.bmp</IMAGE>", 6},
      {"<IMAGE>logo.bmp</IMAGE>", 6},  // no type: a file
      {"<IMAGE>sub/small.bmp</IMAGE>", 2},
      {"<IMAGE>../secret.bmp</IMAGE>", 0},  // outside the resource folder
      {"<IMAGE>sub/../../secret.bmp</IMAGE>", 0},
      {"<IMAGE>" + dir() + "/secret.bmp</IMAGE>", 0},  // absolute
      {"<IMAGE>missing.bmp</IMAGE>", 0},
      {"<IMAGE>" + std::string(1100, 'a') + "</IMAGE>", 0},  // path longer than its buffer
      {"<IMAGE type=\"File\">logo.bmp</IMAGE>", 0},            // unknown type
      {"<IMAGE type=\"file\"/>", 0},                            // no content
      {"<IMAGE type=\"base64\" ext=\"bmp\">" + bmpData + "</IMAGE>", 7},
      {"<IMAGE type=\"base64\" ext=\"bmp\">" + bmpData.substr(0, 40) + "</IMAGE>", 0},  // cut data
      {"<IMAGE type=\"base64\" ext=\"bmp\">!!!!</IMAGE>", 0},                          // nothing decoded
      {"<IMAGE type=\"base64\" ext=\"bmp\"></IMAGE>", 0},
      {"<IMAGE type=\"base64\">//8=</IMAGE>", 0},      // an icon record far shorter than it claims
      {"<IMAGE type=\"base64\" ext=\"xyz\">" + bmpData + "</IMAGE>", 0},
      {"<IMAGE type=\"memicon\">3</IMAGE>", iconWidth(3)},
      {"<IMAGE type=\"memicon\"> 3</IMAGE>", iconWidth(3)},
      {"<IMAGE type=\"memicon\">1x</IMAGE>", iconWidth(1)},
      {"<IMAGE type=\"memicon\">999</IMAGE>", 0},
      {"<IMAGE type=\"memicon\">-1</IMAGE>", 0},
      {"<IMAGE type=\"memicon\">99999999999999999999</IMAGE>", 0},
      {"<IMAGE type=\"memicon\"></IMAGE>", 0},
  };
  for (const auto& c : cases) {
    zuImage* image = zuextImage(element(c.text));
    // A null image counts as width 0, so one number covers both refusal and size. The message is
    // cut to 80 characters because one row holds a path of 1100.
    EXPECT_EQ(image != nullptr ? image->GetWidth() : 0, c.width) << c.text.substr(0, 80);
    zuImage::Destroy(image);
  }
  EXPECT_EQ(zuextImage(nullptr), nullptr);
  // A memory icon record in Base64 whose bitmap is complete is accepted.
  std::string record = {'\x08', '\x02', '\xFF', '\x81'};
  // No ext attribute is given, which selects the icon record format. The first two bytes of the
  // record come back as width 8 and height 2.
  zuImage* icon = zuextImage(element("<IMAGE type=\"base64\">" + base64(record) + "</IMAGE>"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetWidth(), 8);
  EXPECT_EQ(icon->GetHeight(), 2);
  zuImage::Destroy(icon);
}

TEST_F(StatusImages, TransparentAndColourApplyToTheImageMade) {
  zuImage* image = zuextImage(element("<IMAGE type=\"memicon\" transparent=\"1,2,3\" color=\"0,255,0\">1</IMAGE>"));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->HasColorKey());
  // The list "1,2,3" is packed with the first number in the highest byte, giving 0x010203.
  EXPECT_EQ(image->GetTransparentColor(), 0x010203u);
  EXPECT_EQ(image->color, 0x00FF00u);
  zuImage::Destroy(image);
  // The same icon without the attribute must have no colour key, which shows that the key comes
  // from the element and not from the icon.
  image = zuextImage(element("<IMAGE type=\"memicon\">1</IMAGE>"));
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->HasColorKey());
  zuImage::Destroy(image);
}

TEST_F(StatusImages, StatusLineWithItsObjects) {
  zuStatusLine* line = zuextStatusLine(element(
      "<STATUSLINE height=\"20\" options=\"x0002\" color=\"0,0,64\">"
      "<CLOCK frame=\"250,0,70,20\" name=\"clock\" font=\"1\"/>"
      "<TEXTOBJECT name=\"noframe\"/>"
      "<NETLEVEL frame=\"0,0,30,20\" name=\"net\" addcolor=\"1,1,1\" warncolor=\"2,2,2\" maskcolor=\"255,0,255\""
      " textcolor=\"3,3,3\" visible=\"1\"><MASKIMAGE type=\"memicon\">1</MASKIMAGE><TEXT>3G</TEXT></NETLEVEL>"
      "<TEXTOBJECT frame=\"40,0,100,20\" name=\"txt\" justify=\"1\" transparency=\"0\" border=\"1\""
      " color=\"255,255,255\" back=\"0,128,0\"><TEXT>Смена</TEXT><IMAGE type=\"memicon\">1</IMAGE></TEXTOBJECT>"
      "<IMAGESOBJECT frame=\"150,0,20,20\" name=\"imgs\"><IMAGE>logo.bmp</IMAGE><IMAGE>none.bmp</IMAGE>"
      "<IMAGE>sub/small.bmp</IMAGE></IMAGESOBJECT>"
      "<PROGRESSOBJECT frame=\"180,0,30,20\" name=\"prog\" visible=\"0\"/>"
      "<BATLEVEL frame=\"215,0,30,20\" name=\"bat\"><BACKIMAGE>logo.bmp</BACKIMAGE></BATLEVEL>"
      "</STATUSLINE>"));
  ASSERT_NE(line, nullptr);
  // Seven child elements are given, but the text object without a frame is left out, so six
  // remain.
  EXPECT_EQ(line->GetCount(), 6);
  zuViewObject* first = line->GetFirst();
  ASSERT_NE(first, nullptr);
  // The clock is the first child element although its frame starts at x 250: the order follows the
  // description, not the position.
  EXPECT_EQ(first->GetType(), ZU_TYPE_CLOCK);
  EXPECT_EQ(line->GetByName("noframe"), nullptr);
  auto* net = static_cast<zuNetLevel*>(line->GetByName("net"));
  ASSERT_NE(net, nullptr);
  EXPECT_STREQ(net->GetText(), "3G");
  auto* txt = static_cast<zuTextObject*>(line->GetByName("txt"));
  ASSERT_NE(txt, nullptr);
  // The description is UTF-8, while the object holds CP1251, one byte for each of the five
  // letters.
  EXPECT_STREQ(txt->GetText(), "\xD1\xEC\xE5\xED\xE0");
  EXPECT_EQ(txt->GetJustify(), 1);
  EXPECT_TRUE(txt->IsBorder());
  EXPECT_EQ(txt->GetFrontColor(), 0xFFFFFFu);
  EXPECT_EQ(txt->GetBackColor(), 0x008000u);
  EXPECT_EQ(static_cast<zuStatusObject*>(line->GetByName("prog"))->IsVisible(), 0);
  ASSERT_NE(line->GetByName("imgs"), nullptr);
  ASSERT_NE(line->GetByName("bat"), nullptr);
  // A fixed level of 0 is set before the line is shown, so the pixels checked below do not depend
  // on a changing value.
  net->SetUserFunc([](intptr_t) -> unsigned short { return 0; });
  // Shown through the manager: the line's colour, the text object's back and
  // the network level's mask in its mask colour.
  ASSERT_EQ(zuUI::SetStatusLine(line), 0);
  auto* form = new zuForm();
  ASSERT_GE(zuUI::Add(form), 0);
  form->Reset();
  ASSERT_EQ(zuUI::View(form), 0);
  // x 172 lies in the gap between the image strip, which ends at 169, and the progress object at
  // 180, so the line's own colour 0,0,64 is seen. x 138 is just inside the right end of the text
  // object, whose frame covers 40 to 139.
  EXPECT_EQ(shown(172, 10), 0x000040u);
  EXPECT_EQ(shown(138, 10), 0x008000u);
  int magenta = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) magenta += shown(x, y) == 0xFF00FFu;
  // The number of mask pixels depends on the icon's shape, so the test asks just for some.
  EXPECT_GT(magenta, 0);
  // The image strip draws its current (first) picture: the green logo.
  int green = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 150; x < 170; ++x) green += shown(x, y) == 0x00FF00u;
  // All 18 pixels of the 6 by 3 logo must be there, so it is drawn unscaled and not covered by the
  // red picture. The missing none.bmp did not stop the strip from being built.
  EXPECT_EQ(green, 6 * 3);
}

TEST_F(StatusImages, ObjectsNeedAFrame) {
  for (const char* name : {"CLOCK", "TEXTOBJECT", "IMAGESOBJECT", "PROGRESSOBJECT", "BATLEVEL", "NETLEVEL"}) {
    // Every element goes to every builder, also to those for other kinds, and the result must be
    // null in all 36 calls.
    mxml_node_t* e = element(std::string("<") + name + " name=\"x\"/>");
    EXPECT_EQ(zuextClock(e), nullptr);
    EXPECT_EQ(zuextTextObject(e), nullptr);
    EXPECT_EQ(zuextImagesObject(e), nullptr);
    EXPECT_EQ(zuextProgressObject(e), nullptr);
    EXPECT_EQ(zuextBatLevel(e), nullptr);
    EXPECT_EQ(zuextNetLevel(e), nullptr);
  }
  EXPECT_EQ(zuextStatusLine(nullptr), nullptr);
  zuStatusLine* empty = zuextStatusLine(element("<STATUSLINE/>"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
  // This line was never given to the manager, so the test deletes it itself.
  delete empty;
}

TEST_F(StatusImages, ValuesChangeNamedObjects) {
  zuStatusLine* line = zuextStatusLine(element(
      "<STATUSLINE height=\"20\"><TEXTOBJECT frame=\"0,0,100,20\" name=\"shift\"><TEXT>old</TEXT></TEXTOBJECT>"
      "<PROGRESSOBJECT frame=\"100,0,50,20\" name=\"p\" maskcolor=\"255,0,255\"/>"
      "<CLOCK frame=\"200,0,50,20\" name=\"c\"/></STATUSLINE>"));
  ASSERT_NE(line, nullptr);
  // The names of the child elements select the objects. "nobody" matches none and is passed over,
  // and the clock receives a text it has no use for; neither may disturb the other values.
  mxml_node_t* v = element(
      "<V><shift><TEXT>Смена 12</TEXT></shift><nobody><TEXT>x</TEXT></nobody>"
      "<p><TEXT>50%</TEXT><MASKIMAGE type=\"memicon\">1</MASKIMAGE><IMAGE type=\"memicon\">0</IMAGE>"
      "<WARNIMAGE type=\"memicon\">0</WARNIMAGE><ADDIMAGE type=\"memicon\">0</ADDIMAGE></p>"
      "<c><TEXT>ignored</TEXT></c></V>");
  zuextStatusLineSetValues(line, v);
  EXPECT_STREQ(static_cast<zuTextObject*>(line->GetByName("shift"))->GetText(), "\xD1\xEC\xE5\xED\xE0 12");
  EXPECT_STREQ(static_cast<zuProgressObject*>(line->GetByName("p"))->GetText(), "50%");
  // The object is passed directly here, so the element's own name, "x", plays no part.
  zuextStatusObjectSetValue(static_cast<zuStatusObject*>(line->GetByName("shift")), element("<x><TEXT>y</TEXT></x>"));
  EXPECT_STREQ(static_cast<zuTextObject*>(line->GetByName("shift"))->GetText(), "y");
  static_cast<zuProgressObject*>(line->GetByName("p"))->SetUserFunc([](intptr_t) -> unsigned short { return 0; });
  // A null line, tree or object must simply be accepted. These calls come before the drawing, so
  // the pixels below also show that the line still works.
  zuextStatusLineSetValues(nullptr, v);
  zuextStatusLineSetValues(line, nullptr);
  zuextStatusObjectSetValue(nullptr, v);
  ASSERT_EQ(zuUI::SetStatusLine(line), 0);
  auto* form = new zuForm();
  ASSERT_GE(zuUI::Add(form), 0);
  form->Reset();
  ASSERT_EQ(zuUI::View(form), 0);
  int magenta = 0;
  // The area scanned is the frame of "p", x 100 to 149. Its description gave a mask colour but no
  // mask picture.
  for (int y = 0; y < 20; ++y)
    for (int x = 100; x < 150; ++x) magenta += shown(x, y) == 0xFF00FFu;
  EXPECT_GT(magenta, 0);  // the mask picture set by the value tree
}

}  // namespace
