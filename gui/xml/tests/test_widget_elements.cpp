// Widget elements of form descriptions on headless DirectFB: every element
// with its construction, common and own attributes and its content, drawn
// and read back; form values to and from XML value trees.
#include <string>

#include "loader_fixture.h"
#include "zuBoxItem.h"
#include "zuButton.h"
#include "zuCheckBox.h"
#include "zuIPInput.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMenuBox.h"
#include "zuMenuItem.h"
#include "zuMultiLine.h"
#include "zuPatternInput.h"
#include "zuRadio.h"
#include "zuStatic.h"
#include "zuext_widgets.h"

// Builds forms and menus from inline XML through the loader fixture, reads the widgets' state back
// with their getters and, where drawing matters, checks pixels of the shown form. Most lookups go
// through find, which checks a widget's type before casting it. The later tests pass values
// through zuextFormGetValues and zuextFormSetValues, with Tree owning the XML nodes. Descriptions
// and value trees hold UTF-8 while widgets hold Windows-1251, so Cyrillic expectations on widgets
// are written as hex bytes and those on trees as plain text.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zuext::test::LoaderTest;

class WidgetElements : public LoaderTest {
 protected:
  // W must be the class that belongs to type: the cast is static and the type number is its only
  // guard. A missing name or another type records a failure but does not stop the test, so callers
  // test the result for nullptr before using it.
  template <class W>
  W* find(zuForm* form, const char* name, unsigned short type) {
    zuViewObject* o = form->GetByName(name);
    EXPECT_NE(o, nullptr) << name;
    if (o == nullptr) return nullptr;
    EXPECT_EQ(o->GetType(), type) << name;
    return o->GetType() == type ? static_cast<W*>(o) : nullptr;
  }
  // Owns a whole XML tree: nodes made below top are freed with it, also when a failed ASSERT
  // leaves the test early.
  struct Tree {
    mxml_node_t* top = mxmlNewXML("1.0");
    ~Tree() { mxmlDelete(top); }
  };
  // Looks among the direct children of e only, so a TEXT nested deeper is not mistaken for its
  // own. The result points into the tree and is good only while the tree lives. A nullptr result
  // usually means that the child was not written at all.
  static const char* childText(mxml_node_t* e, const char* name) {
    mxml_node_t* c = mxmlFindElement(e, e, name, nullptr, nullptr, MXML_DESCEND_FIRST);
    return c != nullptr ? mxmlGetOpaque(c) : nullptr;
  }
};

TEST_F(WidgetElements, CommonAttributesInOrder) {
  zuForm* f = load(
      "<FORM options=\"x0030\" back=\"0,0,0\">"
      "<STATIC frame=\"10,10,100,20\" font=\"3\" justify=\"x6\" name=\"s\" visible=\"1\" transparency=\"0\""
      " activetransparency=\"1\" border=\"1\" activeborder=\"1\" color=\"255,255,255\" back=\"0,0,255\""
      " activecolor=\"1,1,1\" activeback=\"2,2,2\"><TEXT>Итого</TEXT></STATIC>"
      "<STATIC frame=\"10,40,50,20\" name=\"hidden\" visible=\"0\" transparency=\"0\" back=\"255,0,0\"/>"
      "<STATIC name=\"no frame\"/>"
      "<STATIC frame=\"65535,100,20,20\" name=\"left\" transparency=\"0\" back=\"0,255,0\"/>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetCount(), 3);  // the one without frame is left out
  EXPECT_EQ(f->GetByName("no frame"), nullptr);
  auto* s = find<zuStatic>(f, "s", ZU_TYPE_STATIC);
  ASSERT_NE(s, nullptr);
  // The name attribute comes after font and justify in the element, so the result must not depend
  // on the order in which attributes are written.
  EXPECT_EQ(s->GetFontIndex(), 3);
  // The justify value x6 is hexadecimal 6, which is 1 * 4 + 2: horizontal 2 in the low two bits
  // and vertical 1 above them.
  EXPECT_EQ(s->justifyH(), 2);
  EXPECT_EQ(s->justifyV(), 1);
  EXPECT_TRUE(s->GetFlags() & ZU_WIDGET_BORDER);
  EXPECT_TRUE(s->GetFlags() & ZU_WIDGET_ACTIVE_BORDER);
  // The passive and the active state have separate flags: activetransparency="1" must not make the
  // passive state transparent, for which transparency="0" was given.
  EXPECT_TRUE(s->GetFlags() & ZU_WIDGET_ACTIVE_TRANSPARENT);
  EXPECT_FALSE(s->GetFlags() & ZU_WIDGET_TRANSPARENT);
  // Colours are written as red, green, blue and packed with red in the high byte, so "0,0,255"
  // becomes 0x0000FF and "1,1,1" becomes 0x010101.
  EXPECT_EQ(s->GetPassiveFrontColor(), 0xFFFFFFu);
  EXPECT_EQ(s->GetPassiveBackColor(), 0x0000FFu);
  EXPECT_EQ(s->GetActiveFrontColor(), 0x010101u);
  EXPECT_EQ(s->GetActiveBackColor(), 0x020202u);
  // Five Windows-1251 bytes, one per letter; the same word takes ten bytes in the UTF-8 of the
  // description.
  EXPECT_STREQ(s->GetText(), "\xC8\xF2\xEE\xE3\xEE");
  auto* hidden = find<zuStatic>(f, "hidden", ZU_TYPE_STATIC);
  ASSERT_NE(hidden, nullptr);
  // A widget with visible="0" is still added to the form and can be found by name; it is only not
  // drawn.
  EXPECT_EQ(hidden->IsVisible(), 0);
  auto* left = find<zuStatic>(f, "left", ZU_TYPE_STATIC);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->GetX(), -1);  // 65535 is a signed 16-bit -1
  show(f);
  // The form client area starts at (0, 0) without frame; the static's back.
  EXPECT_EQ(shown(12, 12), 0x0000FFu);
  // The point lies inside the frame of the hidden static, which covers x 10 to 59 and y 40 to 59
  // and has a red back. Whatever lies beneath may show, but not red.
  EXPECT_NE(shown(12, 45), 0xFF0000u);  // hidden
  // With x = -1 and a width of 20 the static covers columns -1 to 18, so column 5 is green. Taken
  // as unsigned, 65535 would put it far off the screen.
  EXPECT_EQ(shown(5, 105), 0x00FF00u);  // starts one pixel left of the edge
}

TEST_F(WidgetElements, InputsAndTheirOwnAttributes) {
  zuForm* f = load(
      "<FORM>"
      "<INPUT frame=\"0,0,100,20\" name=\"in\" length=\"10\" font=\"2\" extfont=\"4\"><TEXT>123</TEXT></INPUT>"
      "<INPUT frame=\"110,0,100,20\" name=\"num\" length=\"10\" options=\"1\" radix=\"2\"><TEXT>123</TEXT></INPUT>"
      "<PATTERNINPUT frame=\"0,30,100,20\" name=\"pat\" options=\"1\" length=\"8\" fillsymbol=\"_x\">"
      "<PATTERN>##-##</PATTERN><TEXT>12</TEXT></PATTERNINPUT>"
      "<PATTERNINPUT frame=\"0,60,100,20\" name=\"pat2\" fillsymbol=\"_\" fillsymbolcode=\"42\"/>"
      "<IPINPUT frame=\"0,90,150,20\" name=\"ip\" fillsymbolcode=\"46\"><TEXT>192.168.1.20</TEXT></IPINPUT>"
      "<MULTILINE frame=\"0,120,200,60\" name=\"ml\" options=\"x0101\" length=\"300\">"
      "<TEXT>Строка 1\nСтрока 2</TEXT></MULTILINE>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  auto* in = find<zuInput>(f, "in", ZU_TYPE_INPUT);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetMaxLen(), 10);
  // No options attribute was given, so the options stay 0; the next input sets them to 1.
  EXPECT_EQ(in->GetOptions(), 0);
  EXPECT_EQ(in->GetFontIndex(), 2);
  EXPECT_STREQ(in->GetValue(), "123");
  // The radix is set before the value.
  auto* num = find<zuInput>(f, "num", ZU_TYPE_INPUT);
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->GetOptions(), 1);
  EXPECT_EQ(num->GetRadix(), 2);
  EXPECT_NE(num->GetValue(), nullptr);
  auto* pat = find<zuPatternInput>(f, "pat", ZU_TYPE_PATTERNINPUT);
  ASSERT_NE(pat, nullptr);
  // Only the first character of fillsymbol="_x" counts.
  EXPECT_EQ(pat->GetFillSymbol(), '_');
  EXPECT_STREQ(pat->GetPattern(), "##-##");
  auto* pat2 = find<zuPatternInput>(f, "pat2", ZU_TYPE_PATTERNINPUT);
  ASSERT_NE(pat2, nullptr);
  // When both attributes are present fillsymbolcode wins over fillsymbol: 42 is the code of '*',
  // which replaces the '_'.
  EXPECT_EQ(pat2->GetFillSymbol(), '*');
  auto* ip = find<zuIPInput>(f, "ip", ZU_TYPE_IPINPUT);
  ASSERT_NE(ip, nullptr);
  unsigned char bytes[4] = {};
  ip->GetIP(bytes);
  // GetIP stores the address in written order, so 192 is the first byte and 20 the last.
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[3], 20);
  EXPECT_EQ(ip->GetFillSymbol(), '.');
  auto* ml = find<zuMultiLine>(f, "ml", ZU_TYPE_MULTILINE);
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(ml->GetWrapMode(), 1);
  // The line break inside TEXT is kept as a single newline between the two converted lines.
  EXPECT_STREQ(ml->GetValue(), "\xD1\xF2\xF0\xEE\xEA\xE0 1\n\xD1\xF2\xF0\xEE\xEA\xE0 2");
  show(f);
}

TEST_F(WidgetElements, ButtonsAndTheirSlaves) {
  zuForm* f = load(
      "<FORM>"
      "<STATIC frame=\"0,0,100,20\" name=\"before\"><TEXT>old</TEXT></STATIC>"
      "<BUTTON frame=\"0,30,100,30\" name=\"b1\" control=\"13\" options=\"x0003\" clearoptions=\"x0001\""
      " accelcode=\"120\" slave=\"before\"><TEXT>Оплата</TEXT><VALUE>новое</VALUE>"
      "<IMAGE type=\"memicon\">1</IMAGE></BUTTON>"
      "<BUTTON frame=\"0,70,100,30\" name=\"b2\" slave=\"after\"><VALUE>x</VALUE></BUTTON>"
      "<STATIC frame=\"0,110,100,20\" name=\"after\"><TEXT>kept</TEXT></STATIC>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  auto* b1 = find<zuButton>(f, "b1", ZU_TYPE_BUTTON);
  auto* b2 = find<zuButton>(f, "b2", ZU_TYPE_BUTTON);
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b1->GetCode(), 13);
  // Without a control attribute the code is 0.
  EXPECT_EQ(b2->GetCode(), 0);
  // The options are set first and clearoptions is applied after them: 3 with bit 1 cleared leaves
  // 2. In the other order the result would be 3.
  EXPECT_EQ(b1->GetOption(), 2);
  EXPECT_STREQ(b1->GetText(), "\xCE\xEF\xEB\xE0\xF2\xE0");
  EXPECT_NE(b1->GetItemImage(), nullptr);
  // The accelerator fires the button.
  zuEvent e{};
  // 'x' has the code 120, the value of accelcode; the other event fields are zero from the
  // initializer.
  e.keyCode = 'x';
  EXPECT_EQ(b1->HandleEvent(&e), 1);
  auto* before = find<zuStatic>(f, "before", ZU_TYPE_STATIC);
  EXPECT_STREQ(before->GetText(), "\xED\xEE\xE2\xEE\xE5");  // the slave took the value
  // A slave that stands after the button is not found.
  b2->setWidgetValue();
  // Widgets are added in document order and zuextButton gets the form as built so far, so "after"
  // does not exist yet when b2 is built, and the text stays as it was.
  EXPECT_STREQ(find<zuStatic>(f, "after", ZU_TYPE_STATIC)->GetText(), "kept");
  // Without a form the slave is ignored.
  show(f);
}

// A button fills the input, pattern input, address input or multi-line text
// it names as its slave, as it fills a static text.
TEST_F(WidgetElements, ButtonsFillTheirInputSlaves) {
  // The four targets stand before the buttons because a slave is looked up among the widgets
  // already on the form. The accelerator codes 97 to 100 are the letters a to d, one for each
  // button.
  zuForm* f = load(
      "<FORM>"
      "<INPUT frame=\"0,0,100,20\" name=\"in\" length=\"10\"><TEXT>1</TEXT></INPUT>"
      "<PATTERNINPUT frame=\"0,25,100,20\" name=\"pat\" length=\"8\" fillsymbol=\"_\">"
      "<PATTERN>##-##</PATTERN><TEXT>12</TEXT></PATTERNINPUT>"
      "<IPINPUT frame=\"0,50,150,20\" name=\"ip\"><TEXT>10.0.0.1</TEXT></IPINPUT>"
      "<MULTILINE frame=\"0,75,200,40\" name=\"ml\" length=\"100\"><TEXT>old</TEXT></MULTILINE>"
      "<BUTTON frame=\"210,0,50,20\" accelcode=\"97\" slave=\"in\"><VALUE>500</VALUE></BUTTON>"
      "<BUTTON frame=\"210,25,50,20\" accelcode=\"98\" slave=\"pat\"><VALUE>3456</VALUE></BUTTON>"
      "<BUTTON frame=\"210,50,50,20\" accelcode=\"99\" slave=\"ip\"><VALUE>192.168.7.30</VALUE></BUTTON>"
      "<BUTTON frame=\"210,75,50,20\" accelcode=\"100\" slave=\"ml\"><VALUE>Сумма\nк оплате</VALUE></BUTTON>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  auto* in = find<zuInput>(f, "in", ZU_TYPE_INPUT);
  auto* pat = find<zuPatternInput>(f, "pat", ZU_TYPE_PATTERNINPUT);
  auto* ip = find<zuIPInput>(f, "ip", ZU_TYPE_IPINPUT);
  auto* ml = find<zuMultiLine>(f, "ml", ZU_TYPE_MULTILINE);
  // All four pointers are checked together, as the lines below use them without further tests.
  ASSERT_TRUE(in && pat && ip && ml);
  // A copy, not the pointer, because the button changes the value that it is compared with later.
  const std::string pat_before = pat->GetValue();
  for (char key : {'a', 'b', 'c', 'd'}) {
    zuEvent e{};
    e.keyCode = (unsigned char)key;
    bool fired = false;
    // The buttons have no names, so they are reached by walking the form. The walk stops at the
    // first one that handles the key, and every key must find one.
    for (zuViewObject* o = f->GetFirst(); o != nullptr && !fired; o = f->GetNext(o))
      if (o->GetType() == ZU_TYPE_BUTTON) fired = static_cast<zuButton*>(o)->HandleEvent(&e) != 0;
    EXPECT_TRUE(fired) << key;
  }
  EXPECT_STREQ(in->GetValue(), "500");
  EXPECT_NE(std::string(pat->GetValue()), pat_before);
  // The pattern ##-## may put a dash between the pairs, so the test looks for the pair "34" and
  // not for the whole "3456".
  EXPECT_NE(std::string(pat->GetValue()).find("34"), std::string::npos) << pat->GetValue();
  unsigned char bytes[4] = {};
  ip->GetIP(bytes);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[1], 168);
  EXPECT_EQ(bytes[2], 7);
  EXPECT_EQ(bytes[3], 30);
  EXPECT_STREQ(ml->GetValue(), "\xD1\xF3\xEC\xEC\xE0\n\xEA \xEE\xEF\xEB\xE0\xF2\xE5");
  show(f);
}

TEST_F(WidgetElements, BoxesAndMenuBoxes) {
  zuForm* f = load(
      "<FORM>"
      "<RADIO frame=\"0,0,150,60\" name=\"r\" maxlines=\"2\" ccodes=\"1,2,3,4\"><VALUE>2</VALUE>"
      "<ITEM><TEXT>Наличные</TEXT></ITEM><ITEM><TEXT>Карта</TEXT><IMAGE type=\"memicon\">0</IMAGE></ITEM>"
      "<ITEM/></RADIO>"
      "<CHECKBOX frame=\"0,70,150,60\" name=\"c\"><ITEM><TEXT>a</TEXT></ITEM><ITEM><TEXT>b</TEXT></ITEM></CHECKBOX>"
      "<MENUBOX frame=\"160,0,150,100\" name=\"mb\" type=\"0\" options=\"0\" rowdelta=\"18\" columns=\"2\""
      " ccodes=\"5,6\"><ITEM value=\"7\"><TEXT>один</TEXT></ITEM><ITEM value=\"8\" font=\"1\"><TEXT>два</TEXT></ITEM>"
      "</MENUBOX>"
      "</FORM>");
  ASSERT_NE(f, nullptr);
  auto* r = find<zuRadio>(f, "r", ZU_TYPE_RADIO);
  ASSERT_NE(r, nullptr);
  // The empty ITEM counts as an item too.
  EXPECT_EQ(r->GetCount(), 3);
  EXPECT_EQ(r->GetMaxLines(), 2);
  // Items are numbered from 1, so GetItem(1) is the first ITEM element.
  EXPECT_STREQ(r->GetItem(1)->GetText(), "\xCD\xE0\xEB\xE8\xF7\xED\xFB\xE5");
  EXPECT_NE(r->GetItem(2)->GetImage(), nullptr);
  EXPECT_STREQ(r->GetItem(3)->GetText(), "");  // no TEXT: the empty text
  // VALUE came before the items: nothing was set.
  EXPECT_EQ(r->GetSelected(), 0u);
  auto* mb = find<zuMenuBox>(f, "mb", ZU_TYPE_MENUBOX);
  ASSERT_NE(mb, nullptr);
  EXPECT_EQ(mb->GetCount(), 2);
  EXPECT_EQ(mb->GetRowDelta(), 18);
  // The first item has no font attribute and gets the default 2 of a list menu; the second one
  // replaces that default with its own 1.
  EXPECT_EQ(mb->GetItem(1)->GetFontIndex(), 2);
  EXPECT_EQ(mb->GetItem(2)->GetFontIndex(), 1);
  // The value attribute of an ITEM ends up in the tag of the item's record.
  EXPECT_EQ(mb->GetItem(2)->GetExtData()->tag, 8);
  show(f);
  // After Reset, a value tree sets the boxes.
  WidgetElements::Tree t;
  mxml_node_t* v = mxmlNewElement(t.top, "V");
  // Each child of the value element carries the name of the widget it is meant for, and its VALUE
  // child holds the text to set.
  mxml_node_t* rv = mxmlNewElement(v, "r");
  mxmlNewOpaque(mxmlNewElement(rv, "VALUE"), "3");
  mxml_node_t* cv = mxmlNewElement(v, "c");
  mxmlNewOpaque(mxmlNewElement(cv, "VALUE"), "2");
  zuextFormSetValues(f, v);
  // For a radio the value is the position of the chosen item, counted from 1. This time the items
  // exist, so the value takes effect.
  EXPECT_EQ(r->GetSelected(), 3u);
  EXPECT_EQ(static_cast<zuCheckBox*>(f->GetByName("c"))->GetSelected(), 2u);
}

TEST_F(WidgetElements, FormValuesRoundTrip) {
  // Two elements are there to be left out of the values: the input without a name and the button.
  // The item value 4000000000 is above 2147483647, so it would turn negative if it passed through
  // a signed 32-bit number.
  const char* body =
      "<FORM>"
      "<INPUT frame=\"0,0,100,20\" name=\"in\" length=\"600\"/>"
      "<INPUT frame=\"0,25,100,20\"/>"
      "<BUTTON frame=\"0,50,100,20\" name=\"btn\"/>"
      "<STATIC frame=\"0,75,100,20\" name=\"st\"/>"
      "<MULTILINE frame=\"0,100,100,40\" name=\"ml\" options=\"1\" length=\"2000\"/>"
      "<RADIO frame=\"150,0,100,60\" name=\"r\"><ITEM/><ITEM/><ITEM/></RADIO>"
      "<CHECKBOX frame=\"150,70,100,60\" name=\"c\"><ITEM/><ITEM/><ITEM/></CHECKBOX>"
      "<MENUBOX frame=\"150,140,100,60\" name=\"mb\"><ITEM value=\"4000000000\"><TEXT>x&amp;y</TEXT></ITEM>"
      "<ITEM value=\"9\"/></MENUBOX>"
      "</FORM>";
  zuForm* a = load(body);
  ASSERT_NE(a, nullptr);
  show(a);
  auto* in = static_cast<zuInput*>(a->GetByName("in"));
  // Markup characters and quotes must survive being escaped on saving and decoded on reading.
  in->SetValue("abc <&> \"1\"");
  static_cast<zuStatic*>(a->GetByName("st"))->SetText("\xC8\xF2\xEE\xE3\xEE");
  // Longer than the loader's text buffer, so that the cut at 511 characters is reached.
  std::string longText(700, 'q');
  static_cast<zuMultiLine*>(a->GetByName("ml"))->SetValue(longText.c_str());
  static_cast<zuRadio*>(a->GetByName("r"))->SetValue(2);
  // With three items 5 cannot be a position: it is a bit mask, 4 + 1, with two items checked at
  // once.
  static_cast<zuCheckBox*>(a->GetByName("c"))->SetValue(5);
  static_cast<zuMenuBox*>(a->GetByName("mb"))->selectItem(1);

  Tree t;
  mxml_node_t* values = mxmlNewElement(t.top, "VALUES");
  zuextFormGetValues(a, values);
  // One element per named widget that is not a button, in form order.
  std::string names;
  for (mxml_node_t* c = mxmlGetFirstChild(values); c != nullptr; c = mxmlGetNextSibling(c))
    names += std::string(mxmlGetElement(c)) + " ";
  EXPECT_EQ(names, "in st ml r c mb ");
  mxml_node_t* inV = mxmlFindElement(values, values, "in", nullptr, nullptr, MXML_DESCEND_FIRST);
  EXPECT_STREQ(childText(inV, "TEXT"), "abc <&> \"1\"");
  mxml_node_t* stV = mxmlFindElement(values, values, "st", nullptr, nullptr, MXML_DESCEND_FIRST);
  // The tree holds UTF-8, so the text that was set above as Windows-1251 bytes is compared with
  // the plain literal.
  EXPECT_STREQ(childText(stV, "TEXT"), "Итого");
  mxml_node_t* rV = mxmlFindElement(values, values, "r", nullptr, nullptr, MXML_DESCEND_FIRST);
  EXPECT_STREQ(childText(rV, "SELECTED"), "2");
  mxml_node_t* cV = mxmlFindElement(values, values, "c", nullptr, nullptr, MXML_DESCEND_FIRST);
  EXPECT_STREQ(childText(cV, "SELECTED"), "5");
  mxml_node_t* mbV = mxmlFindElement(values, values, "mb", nullptr, nullptr, MXML_DESCEND_FIRST);
  EXPECT_STREQ(childText(mbV, "SELECTED"), "1");
  // The description's x&amp;y was decoded on loading, so the tree holds the bare ampersand;
  // escaping returns only when the tree is saved.
  EXPECT_STREQ(childText(mbV, "TEXT"), "x&y");
  EXPECT_STREQ(childText(mbV, "VALUE"), "4000000000");

  // Saved as a file and read back into a second form: the same values.
  char* saved = mxmlSaveAllocString(t.top, MXML_NO_CALLBACK);
  ASSERT_NE(saved, nullptr);
  // The opaque callback keeps each text as one string; the default callback would split it at the
  // spaces.
  mxml_node_t* reread = mxmlLoadString(nullptr, saved, MXML_OPAQUE_CALLBACK);
  // Mini-XML allocates the saved string with malloc, so the caller releases it with free once it
  // is parsed.
  free(saved);
  ASSERT_NE(reread, nullptr);
  zuForm* b = load(body);
  ASSERT_NE(b, nullptr);
  show(b);
  zuextFormSetValues(b, mxmlFindElement(reread, reread, "VALUES", nullptr, nullptr, MXML_DESCEND));
  // The tree is gone before the checks below, so the widgets must hold their own copies of the
  // values.
  mxmlDelete(reread);
  EXPECT_STREQ(static_cast<zuInput*>(b->GetByName("in"))->GetValue(), "abc <&> \"1\"");
  EXPECT_STREQ(static_cast<zuStatic*>(b->GetByName("st"))->GetText(), "\xC8\xF2\xEE\xE3\xEE");
  // A long text is cut at the same 511 characters both ways.
  EXPECT_EQ(std::string(static_cast<zuMultiLine*>(b->GetByName("ml"))->GetValue()), longText.substr(0, 511));
  // Forms a and b come from the same body, and only the value tree could have carried these
  // choices from one to the other.
  EXPECT_EQ(static_cast<zuRadio*>(b->GetByName("r"))->GetSelected(), 2u);
  EXPECT_EQ(static_cast<zuCheckBox*>(b->GetByName("c"))->GetSelected(), 5u);
  EXPECT_EQ(static_cast<zuMenuBox*>(b->GetByName("mb"))->GetSelected(), 1);
  // Null arguments do nothing.
  zuextFormGetValues(nullptr, values);
  zuextFormGetValues(a, nullptr);
  zuextFormSetValues(nullptr, values);
  zuextFormSetValues(a, nullptr);
  zuextWidgetGetValue(nullptr, values);
  zuextWidgetSetValue(in, nullptr);
}

TEST_F(WidgetElements, MenuValues) {
  Tree t;
  // An empty menu has no item record: SELECTED alone.
  zuForm* empty = load("<MENU/>");
  ASSERT_NE(empty, nullptr);
  mxml_node_t* v = mxmlNewElement(t.top, "M");
  zuextFormGetValues(empty, v);
  EXPECT_STREQ(childText(v, "SELECTED"), "0");
  // A nullptr here means that the element was not written, which differs from an element with an
  // empty text.
  EXPECT_EQ(childText(v, "TEXT"), nullptr);
  EXPECT_EQ(childText(v, "VALUE"), nullptr);
  delete empty;
  zuForm* m = load("<MENU><ITEM value=\"42\"><TEXT>Продажа</TEXT></ITEM><ITEM value=\"43\"/></MENU>");
  ASSERT_NE(m, nullptr);
  show(m);
  auto* menu = static_cast<zuMenu*>(m);
  menu->selectItem(1);
  // For a menu the values go straight into the given element, not under one child per widget name
  // as for a form.
  mxml_node_t* w = mxmlNewElement(t.top, "M2");
  zuextFormGetValues(m, w);
  EXPECT_STREQ(childText(w, "SELECTED"), "1");
  EXPECT_STREQ(childText(w, "TEXT"), "Продажа");
  EXPECT_STREQ(childText(w, "VALUE"), "42");
  // Read back into the same menu after another choice.
  menu->selectItem(2);
  zuextFormSetValues(m, w);
  // The tree was written while item 1 was chosen, and the choice then moved to 2, so 1 can only
  // come from the tree.
  EXPECT_EQ(menu->GetSelected(), 1);
}

}  // namespace
