// UI, form and menu description files on headless DirectFB: the file
// lookup, the error words, the UI element with its children, the form and
// menu attributes and the menu items, shown and read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "loader_fixture.h"
#include "zuColor.h"
#include "zuImage.h"
#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuStatusLine.h"
#include "zuVirtualKeyboard.h"
#include "zuext_form.h"

// Writes or assembles XML descriptions, hands them to the loader, and compares the resulting
// manager, form or menu with what the attributes asked for. The form and menu tests run on a
// manager already started by their fixture, while the UI tests begin with none, because there the
// loader itself builds it. A form that is only inspected is deleted by its test; one that is shown
// belongs to the manager and goes with it at tear-down. Where drawing matters, single pixels are
// read back after the form has been viewed.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zuext::test::doc;
using zuext::test::LoaderTest;

class FormFiles : public LoaderTest {};

TEST_F(FormFiles, FormAttributesReachTheForm) {
  // 99 is none of the expected error words, so the later match with 0 shows that the loader really
  // wrote the word.
  int err = 99;
  zuForm* form = load(
      "<FORM options=\"x0021\" clearoptions=\"x0004\" font=\"3\" height=\"24\" timeout=\"70000\""
      " color=\"255,255,0\" back=\"0,0,128\" hcolor=\"1,2,3\" hbackcolor=\"200,0,0\""
      " ccodes=\"5,6\" scodes=\"27,300\" virtkb=\"rus\">"
      "<TEXT>Итого &amp;lt;1&gt;</TEXT></FORM>",
      &err);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(form->GetType(), ZU_TYPE_FORM);
  // No frame attribute was given, so the form takes the full 320-pixel width.
  EXPECT_EQ(form->GetWidth(), 320);
  // Default OK | CANCEL, then x0021 set and x0004 cleared.
  EXPECT_EQ(form->GetOptions(), ZU_FORM_HEADER | ZU_FORM_OK | ZU_FORM_FILLED);
  EXPECT_EQ(form->GetHeaderHeight(), 24);
  // 70000 does not fit in 16 bits; a value cut to 16 bits would read 4464.
  EXPECT_EQ(form->GetTimeOut(), 70000u);
  EXPECT_EQ(form->GetFrontColor(), 0xFFFF00u);
  EXPECT_EQ(form->GetBackColor(), 0x000080u);
  EXPECT_EQ(form->GetFrontHeaderColor(), 0x010203u);
  // Colours are written as decimal red, green, blue: 200 is 0xC8, so "200,0,0" becomes 0xC80000.
  EXPECT_EQ(form->GetBackHeaderColor(), 0xC80000u);
  EXPECT_EQ(form->GetControlCodeOk(), 5);
  EXPECT_EQ(form->GetControlCodeCancel(), 6);
  // The ccodes list names only two codes, which go to OK and Cancel in that order; the two left
  // out read as 0.
  EXPECT_EQ(form->GetControlCodeNext(), 0);
  EXPECT_EQ(form->GetControlCodePrevious(), 0);
  EXPECT_EQ(form->GetCloseControlCode(0), 27);
  // A close code keeps one byte, so 300 is stored as 44.
  EXPECT_EQ(form->GetCloseControlCode(1), 300 % 256);
  for (unsigned i = 2; i < 8; ++i) EXPECT_EQ(form->GetCloseControlCode(i), 0) << i;
  EXPECT_NE(form->GetVirtualKeyboard(), nullptr);
  // CP1251, and the reference decoded once: "&amp;lt;" stays "&lt;".
  EXPECT_STREQ(form->GetHeaderText(), "\xC8\xF2\xEE\xE3\xEE &lt;1>");
  // Drawn: the filled client area in the back colour, the header in its own.
  show(form);
  // Row 150 lies well below the 24-pixel header and row 2 inside it. There is no delete here
  // because show gave the form to the manager.
  EXPECT_EQ(shown(160, 150), 0x000080u);
  EXPECT_EQ(shown(40, 2), 0xC80000u);
}

TEST_F(FormFiles, VirtualKeyboardValues) {
  // The name is matched in all-lower or all-upper case only. A mixed-case, empty or unknown value
  // still yields a form, just without a keyboard.
  const struct {
    const char* value;
    bool attached;
  } cases[] = {{"rus", true}, {"RUS", true}, {"eng", true}, {"ENG", true}, {"Rus", false}, {"", false}, {"de", false}};
  for (const auto& c : cases) {
    zuForm* form = load(std::string("<FORM virtkb=\"") + c.value + "\"/>");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetVirtualKeyboard() != nullptr, c.attached) << c.value;
    delete form;
  }
}

// Placement follows the frame attribute whichever element name is used; without it even a
// CHILDFORM covers the whole 320 x 220 client area.
TEST_F(FormFiles, FrameChoosesTheClassNotTheName) {
  const struct {
    const char* body;
    int x, y, w, h;
  } cases[] = {
      {"<CHILDFORM frame=\"10,20,300,200\"/>", 10, 20, 300, 200},
      {"<FORM frame=\"10,20,300,200\"/>", 10, 20, 300, 200},
      {"<CHILDFORM/>", 0, 0, 320, 220},
      {"<ROOT><X><CHILDFORM frame=\"1,2,3,4\"/></X></ROOT>", 1, 2, 3, 4},  // at any depth
  };
  for (const auto& c : cases) {
    int err = 99;
    zuForm* form = load(c.body, &err);
    ASSERT_NE(form, nullptr) << c.body;
    EXPECT_EQ(err, 0);
    // The position is shared between the coordinate and its correction, so only their sum is
    // compared with the frame.
    EXPECT_EQ(form->GetX() + form->GetCorrectionX(), c.x) << c.body;
    EXPECT_EQ(form->GetY() + form->GetCorrectionY(), c.y) << c.body;
    EXPECT_EQ(form->GetWidth(), c.w) << c.body;
    EXPECT_EQ(form->GetHeight(), c.h) << c.body;
    delete form;
  }
  // A child form is drawn in its own rectangle only.
  zuForm* form = load("<CHILDFORM frame=\"40,40,100,60\" options=\"x0030\" back=\"0,255,0\"/>");
  // A blue form is viewed first, so that the area outside the child has a known colour when the
  // child is drawn over it.
  zuForm* under = new zuForm();
  under->SetOption(ZU_FORM_FILLED | ZU_FORM_NO_FRAME);
  under->SetColors(0, 0x0000FF);
  ASSERT_GE(zuUI::Add(under), 0);
  ASSERT_EQ(zuUI::View(under), 0);
  show(form);
  // The child covers x 40 to 139 and y 40 to 99: (60,60) is inside and green, (20,20) is outside
  // and still shows the blue form beneath.
  EXPECT_EQ(shown(60, 60), 0x00FF00u);
  EXPECT_EQ(shown(20, 20), 0x0000FFu);
}

TEST_F(FormFiles, ErrorWords) {
  // The cases hold whole documents and bypass load, which would add the XML declaration that one
  // of them must lack. The NUL goes in at index 10, in the middle of the word "version"; it
  // survives because the string carries its length and that length is passed on.
  const struct {
    std::string text;
    int err;
  } cases[] = {
      {doc("<FORM><TEXT>x</TEXT>"), ZUEXT_ERR_XML},             // not closed
      {doc("<FORM><TEXT>x</FORM>"), ZUEXT_ERR_XML},             // wrong closing tag
      {"", ZUEXT_ERR_XML},                                       // empty
      {doc("<SCREEN><LIST/></SCREEN>"), ZUEXT_ERR_ROOT},         // no FORM, CHILDFORM or MENU
      {"<FORM/>", ZUEXT_ERR_ROOT},                               // no declaration: the root is the top node
      {doc("<FORM/>"), ZUEXT_OK},
      {std::string(doc("<FORM/>")).insert(10, 1, '\0'), ZUEXT_ERR_XML},  // a NUL byte
  };
  for (const auto& c : cases) {
    int err = 99;
    zuForm* form = zuextFormFromMemory(c.text.data(), c.text.size(), &err);
    EXPECT_EQ(err, c.err) << c.text;
    // A form comes back exactly when the word is ZUEXT_OK; the delete below has no effect on the
    // null of a refused case.
    EXPECT_EQ(form != nullptr, c.err == ZUEXT_OK) << c.text;
    delete form;
  }
  // A null error word is allowed.
  std::string d = doc("<FORM/>");
  delete zuextFormFromMemory(d.data(), d.size(), nullptr);
  // A null path gives a null form, here with no error word to fill in either.
  EXPECT_EQ(zuextFormFromFile((const char*)nullptr, nullptr), nullptr);
}

// The steps depend on their order: no file, then only the plain name, then the plain and the sized
// name together.
TEST_F(FormFiles, FileLookupPrefersTheScreenSize) {
  int err = 99;
  EXPECT_EQ(zuextFormFromFile(dir().c_str(), "dlg.xml", &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_OPEN);
  put("dlg.xml", doc("<FORM><TEXT>plain</TEXT></FORM>"));
  zuForm* plain = zuextFormFromFile(dir().c_str(), "dlg.xml", &err);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->GetHeaderText(), "plain");
  delete plain;
  // The frame buffer is 320 x 220 below the 20-pixel status bar.
  const std::string sized = std::to_string(zuUI::GetWidth()) + "-" + std::to_string(zuUI::GetHeight()) + "dlg.xml";
  // The plain dlg.xml is still in the folder, so reading "sized" below proves a preference and not
  // a fallback. The name built here is "320-220dlg.xml".
  put(sized, doc("<FORM><TEXT>sized</TEXT></FORM>"));
  zuForm* f = zuextFormFromFile(dir().c_str(), "dlg.xml", &err);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_STREQ(f->GetHeaderText(), "sized");
  delete f;
  // One-argument form: the path as given.
  f = zuextFormFromFile((dir() + "/" + sized).c_str(), &err);
  ASSERT_NE(f, nullptr);
  delete f;
  EXPECT_EQ(zuextFormFromFile((dir() + "/none.xml").c_str(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_OPEN);
}

TEST_F(FormFiles, OnlyRegularFilesAreRead) {
  // A folder and a FIFO nobody writes: refused at once, never waited on.
  put("keep", "");
  // The empty file written just before is there to create the folder, which mkfifo does not do
  // itself.
  std::string fifo = dir() + "/fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int err = 99;
  // An ordinary blocking open of a FIFO for reading waits for a writer, and none ever comes here;
  // a loader that opened it that way would hang the test instead of failing it.
  EXPECT_EQ(zuextFormFromFile(fifo.c_str(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_OPEN);
  EXPECT_EQ(zuextFormFromFile(dir().c_str(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_OPEN);
}

// The choice goes by element kind, not document order: FORM wins although it stands last, and
// CHILDFORM wins over a MENU before it. The widths, 320 against 9, tell which element was built.
TEST_F(FormFiles, FormComesBeforeMenu) {
  zuForm* f = load("<ALL><MENU><TEXT>m</TEXT></MENU><CHILDFORM frame=\"1,1,9,9\"/><FORM><TEXT>f</TEXT></FORM></ALL>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetType(), ZU_TYPE_FORM);
  EXPECT_STREQ(f->GetHeaderText(), "f");
  EXPECT_EQ(f->GetWidth(), 320);
  delete f;
  f = load("<ALL><MENU/><CHILDFORM frame=\"1,1,9,9\"/></ALL>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetWidth(), 9);
  delete f;
}

TEST_F(FormFiles, HeaderTextsAreCutAt511) {
  std::string longText(600, 'a');
  zuForm* f = load("<FORM><TEXT>" + longText + "</TEXT></FORM>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(strlen(f->GetHeaderText()), 511u);
  delete f;
  // Cyrillic: two UTF-8 bytes a character, still 511 characters.
  std::string cyr;
  for (int i = 0; i < 600; ++i) cyr += "Ж";
  f = load("<FORM><TEXT>" + cyr + "</TEXT></FORM>");
  ASSERT_NE(f, nullptr);
  // The limit counts converted characters. The input is 1200 bytes of UTF-8, and a cut at 511
  // bytes before conversion would leave only about 255 letters.
  EXPECT_EQ(strlen(f->GetHeaderText()), 511u);
  // 0xC6 is the letter Ж in CP1251.
  EXPECT_EQ((unsigned char)f->GetHeaderText()[0], 0xC6);
  delete f;
}

TEST_F(FormFiles, NoControlBytesReachATextFromAFile) {
  // Raw control bytes are not XML; references to them are refused by the
  // parser, and a carriage return in the text is dropped.
  int err = 99;
  // Either outcome is accepted, a refusal with the XML error or a form whose text has lost the
  // character. What must not happen is a control byte arriving in the header.
  for (const char* ref : {"&#27;", "&#x1C;", "&#3;", "\x1b"}) {
    zuForm* f = load(std::string("<FORM><TEXT>a") + ref + "b</TEXT></FORM>", &err);
    if (f != nullptr) {
      EXPECT_STREQ(f->GetHeaderText(), "ab") << ref;
      delete f;
    } else {
      EXPECT_EQ(err, ZUEXT_ERR_XML) << ref;
    }
  }
  zuForm* f = load("<FORM><TEXT>a\r\n\tb&#9;&#10;&#13;c</TEXT></FORM>");
  ASSERT_NE(f, nullptr);
  // The raw "\r\n\t" leaves "\n\t", and the references 9, 10 and 13 leave "\t\n": both carriage
  // returns are gone, while tabs and line feeds stay.
  EXPECT_STREQ(f->GetHeaderText(), "a\n\tb\t\nc");
  delete f;
}

TEST_F(FormFiles, MenuWithItems) {
  int err = 99;
  zuForm* f = load(
      "<MENU type=\"0\" options=\"x1000\" rowdelta=\"20\" accelfont=\"4\" maxlines=\"3\" iborder=\"1\">"
      "<TEXT>Меню</TEXT>"
      "<ITEM select=\"0\" code=\"49\" value=\"1001\" name=\"first\"><TEXT>Продажа</TEXT></ITEM>"
      "<ITEM value=\"4294967295\" font=\"5\" name=\"пуск\"><TEXT>Возврат</TEXT>"
      "<IMAGE type=\"memicon\">7</IMAGE><IMAGE type=\"memicon\">1</IMAGE></ITEM>"
      "<ITEM select=\"1\"/>"
      "</MENU>",
      &err);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(f->GetType(), ZU_TYPE_MENU);
  // load returns the base type, so the type check above has to come before this cast.
  auto* m = static_cast<zuMenu*>(f);
  EXPECT_EQ(m->GetKind(), ZU_MENU_LIST);
  EXPECT_STREQ(m->GetHeaderText(), "\xCC\xE5\xED\xFE");
  EXPECT_EQ(m->GetRowDelta(), 20);
  // Only the requested bit is tested, which leaves room for options the menu sets by default.
  EXPECT_TRUE(m->GetOptions() & 0x1000);
  // Items are numbered from 1 in document order, and a number past the last one gives null.
  zuMenuItem* a = m->GetItem(1);
  zuMenuItem* b = m->GetItem(2);
  zuMenuItem* c = m->GetItem(3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(m->GetItem(4), nullptr);
  EXPECT_STREQ(a->GetText(), "\xCF\xF0\xEE\xE4\xE0\xE6\xE0");
  // The code attribute becomes the accelerator code and value becomes the tag.
  EXPECT_EQ(a->GetExtData()->accelCode, 49);
  EXPECT_EQ(a->GetExtData()->tag, 1001);
  EXPECT_EQ(a->GetFontIndex(), 2);  // list menu: font 2 by default
  EXPECT_STREQ(a->GetName(), "first");
  EXPECT_EQ(b->GetFontIndex(), 5);
  // 4294967295 is the largest unsigned 32-bit value; the cast makes the expected tag follow the
  // width of intptr_t, so it stays positive where that has 64 bits.
  EXPECT_EQ(b->GetExtData()->tag, (intptr_t)4294967295u);
  EXPECT_STREQ(b->GetName(), "пуск");  // names are taken unconverted
  ASSERT_NE(b->GetItemImage(), nullptr);  // the last IMAGE counts
  // A reference icon to compare widths with; it belongs to the test, which destroys it, while the
  // item's own image is left alone.
  zuImage* ok = zuImage::CreateMemIcon(ZU_MEMICON_OK);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(b->GetItemImage()->GetWidth(), ok->GetWidth());
  zuImage::Destroy(ok);
  // An item without a TEXT child has a null text, not an empty one.
  EXPECT_EQ(c->GetText(), nullptr);
  EXPECT_EQ(c->GetExtData()->selectOnReset, 1);
  // Shown, Reset highlights the item marked select; the values say so.
  show(f);
  // The third item is the only one with select="1".
  EXPECT_EQ(m->GetSelected(), 3);
}

// The default font depends on the menu type: 0 for icons, against 2 in a list menu. An explicit
// font attribute overrides it.
TEST_F(FormFiles, IconMenuItemsDefaultToFont0) {
  zuForm* f = load("<MENU type=\"1\"><ITEM><TEXT>a</TEXT></ITEM><ITEM font=\"3\"/></MENU>");
  ASSERT_NE(f, nullptr);
  auto* m = static_cast<zuMenu*>(f);
  EXPECT_EQ(m->GetKind(), ZU_MENU_ICONS);
  EXPECT_EQ(m->GetItem(1)->GetFontIndex(), 0);
  EXPECT_EQ(m->GetItem(2)->GetFontIndex(), 3);
  delete f;
}

TEST_F(FormFiles, MenuAttributesOnlyOnMenus) {
  zuForm* f = load("<FORM rowdelta=\"9\" columns=\"3\"/>");
  ASSERT_NE(f, nullptr);
  // A plain form is not a zuMenu, so these calls must return without treating it as one; a null
  // form or null node has to be tolerated too.
  SetMenuAttributes(f, nullptr);
  SetMenuAttributes(nullptr, nullptr);
  AddMenuItem(f, 0, nullptr);
  delete f;
  // The same attributes on a MENU element do take effect, which shows that the names themselves
  // are recognised.
  f = load("<MENU type=\"1\" columns=\"3\" rowdelta=\"9\"/>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(static_cast<zuMenu*>(f)->GetColumns(), 3);
  EXPECT_EQ(static_cast<zuMenu*>(f)->GetRowDelta(), 9);
  delete f;
}

// Starts no manager before the test, unlike LoaderTest, because loading a UI description creates
// one. The screen is a member, so it still exists when TearDown shuts the manager down.
class UiFiles : public ::testing::Test {
 protected:
  void TearDown() override { zuUI::Done(); }
  std::string put(const std::string& name, const std::string& content) {
    screen.root().write_file("/res/" + name, content);
    return dir() + "/" + name;
  }
  std::string dir() { return screen.root().dir() + "/res"; }
  zu::test::Screen screen{20};
};

TEST_F(UiFiles, UiElementBuildsTheManager) {
  // The colour entry is read before the description changes it and is put back at the end, so that
  // later tests in this process find the old value.
  const zuPixel oldColour = zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0);
  put("img/back.bmp", zuext::test::bmp(4, 4, 0x00FF00));
  // The description names the image only as "back.bmp", so the background can be found only if
  // this path is already in force when BACKIMAGE is handled.
  const std::string res = dir() + "/img/";
  put("0-0main.xml",
      doc("<UI options=\"x8000\" color=\"0,0,255\" resourcepath=\"" + res + "\" blockmask=\"x00FF\">"
          "<STATUSLINE height=\"16\" options=\"x0002\" color=\"255,0,0\"><CLOCK frame=\"0,0,60,16\"/></STATUSLINE>"
          "<BLOCKFORM><TEXT>blocked</TEXT></BLOCKFORM>"
          "<BACKIMAGE>back.bmp</BACKIMAGE>"
          "<UNKNOWN/></UI>"));
  // Before any manager exists the size is 0 x 0, so 0-0main.xml is found.
  int err = 99;
  zuUI* ui = zuextUIFromFile(dir().c_str(), "main.xml", &err);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ui, zuUI::GetUI());
  EXPECT_EQ(zuUI::GetOption() & ZU_OPT_SINGLE_THREAD, ZU_OPT_SINGLE_THREAD);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0), 0x0000FFu);
  EXPECT_STREQ(zuextGetResourcePath(), res.c_str());
  EXPECT_EQ(ui->blockKbMask, 0xFFu);
  ASSERT_NE(zuUI::GetStatusLine(), nullptr);
  // The CLOCK element is the status line's single child.
  EXPECT_EQ(zuUI::GetStatusLine()->GetCount(), 1);
  ASSERT_NE(ui->blockForm, nullptr);
  EXPECT_STREQ(ui->blockForm->GetHeaderText(), "blocked");
  ASSERT_NE(ui->background, nullptr);
  EXPECT_EQ(ui->background->GetWidth(), 4);
  // Shown: the status line strip in its colour, below it the client area.
  EXPECT_EQ(zuUI::GetClientHeight(), 220 - 16);
  auto* form = new zuForm();
  ASSERT_GE(zuUI::Add(form), 0);
  form->Reset();
  ASSERT_EQ(zuUI::View(form), 0);
  // x 200 is to the right of the 60-pixel clock and row 5 is within the 16-pixel strip, so the
  // pixel shows the status line's own colour.
  EXPECT_EQ(screen.shown(200, 5), 0xFF0000u);
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, oldColour);
}

TEST_F(UiFiles, ResourcePathDefaultsAndLimits) {
  // A path that is too long is ignored as a whole, not shortened: 255 characters are kept, and one
  // more brings back the default.
  const struct {
    std::string attr;
    std::string path;
  } cases[] = {
      {"", "./data/"},
      {" resourcepath=\"/r/\"", "/r/"},
      {" resourcepath=\"/" + std::string(254, 'a') + "\"", "/" + std::string(254, 'a')},  // 255: kept
      {" resourcepath=\"/" + std::string(255, 'a') + "\"", "./data/"},                    // 256: ignored
  };
  for (const auto& c : cases) {
    std::string p = put("ui.xml", doc("<UI options=\"x8000\"" + c.attr + "/>"));
    int err = 99;
    ASSERT_NE(zuextUIFromFile(p.c_str(), &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(zuextGetResourcePath()), c.path);
    // Each round must end its manager, so that the next description starts again without one.
    zuUI::Done();
  }
  // A null element still resets the path; no UI element: -3.
  EXPECT_EQ(zuextUI(nullptr), nullptr);
  EXPECT_STREQ(zuextGetResourcePath(), "./data/");
  std::string p = put("noui.xml", doc("<X><UI options=\"x8000\"/></X>"));  // not a direct child
  int err = 99;
  EXPECT_EQ(zuextUIFromFile(p.c_str(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_ROOT);
  EXPECT_EQ(zuextUIFromFile(dir().c_str(), "missing.xml", &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_OPEN);
  p = put("bad.xml", doc("<UI options=\"x8000\">"));
  EXPECT_EQ(zuextUIFromFile(p.c_str(), &err), nullptr);
  EXPECT_EQ(err, ZUEXT_ERR_XML);
  // None of the failed loads leaves a manager behind.
  EXPECT_EQ(zuUI::GetUI(), nullptr);
}

}  // namespace
