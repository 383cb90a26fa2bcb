// Widget elements of form descriptions and form values.
#include "zuext_widgets.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "zuButton.h"
#include "zuCheckBox.h"
#include "zuForm.h"
#include "zuIPInput.h"
#include "zuImage.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMenuBox.h"
#include "zuMultiLine.h"
#include "zuPatternInput.h"
#include "zuRadio.h"
#include "zuStatic.h"
#include "zuext_form.h"
#include "zuext_internal.h"
#include "zuext_status.h"
#include "zuext_util.h"

using namespace zuext;

namespace {

// The number syntax of a content text (its raw bytes, not converted).
uint32_t contentNumber(mxml_node_t* e) { return zuext_StrToUint(content(e)); }

// The content children of e applied to the widget, as its type takes them.
void setWidgetContent(zuWidget* w, mxml_node_t* e) {
  if (w == nullptr || e == nullptr) return;
  const unsigned short type = w->GetType();
  // Only direct children count, and they are applied in document order, so a PATTERN placed before
  // a TEXT is set before it, and a repeated child is applied again after the earlier one.
  for (mxml_node_t* c = mxmlGetFirstChild(e); c != nullptr; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    if (is(c, "BACKIMAGE")) {
      // A null image skips the setter, so the background the widget already has stays in place.
      if (zuImage* image = zuextImage(c)) w->SetPassiveBackImage(image);
    } else if (is(c, "ACTIVEBACKIMAGE")) {
      if (zuImage* image = zuextImage(c)) w->SetActiveBackImage(image);
    } else if (is(c, "IMAGE")) {
      // The type is tested before the image is built, because no other type has a place to put it
      // and the new image would be left without an owner.
      if (type != ZU_TYPE_STATIC && type != ZU_TYPE_BUTTON) continue;
      zuImage* image = zuextImage(c);
      if (image == nullptr) continue;
      if (type == ZU_TYPE_STATIC)
        static_cast<zuStatic*>(w)->SetImage(image);
      else
        static_cast<zuButton*>(w)->SetImage(image);
    } else if (is(c, "TEXT")) {
      char buf[kTextSize];
      switch (type) {
        case ZU_TYPE_STATIC:
          if (text(c, buf, sizeof buf)) static_cast<zuStatic*>(w)->SetText(buf);
          break;
        case ZU_TYPE_BUTTON:
          if (text(c, buf, sizeof buf)) static_cast<zuButton*>(w)->SetText(buf);
          break;
        case ZU_TYPE_INPUT:
        // The casts in this switch are unchecked and rely on the type code alone. Both input types
        // go through zuInput here, as they do in zuextWidgetGetValue.
        case ZU_TYPE_PATTERNINPUT:
          if (text(c, buf, sizeof buf)) static_cast<zuInput*>(w)->SetValue(buf);
          break;
        case ZU_TYPE_MULTILINE:
          if (text(c, buf, sizeof buf)) static_cast<zuMultiLine*>(w)->SetValue(buf);
          break;
        case ZU_TYPE_IPINPUT:
          if (text(c, buf, sizeof buf)) static_cast<zuIPInput*>(w)->SetIPtext(buf);
          break;
        default:
          break;
      }
    } else if (is(c, "PATTERN")) {
      char buf[kTextSize];
      if (type == ZU_TYPE_PATTERNINPUT && text(c, buf, sizeof buf)) static_cast<zuPatternInput*>(w)->SetPattern(buf);
    } else if (is(c, "VALUE") || is(c, "SELECTED")) {
      // A box's choice is written as SELECTED (zuextWidgetGetValue) and read
      // under both names, so a value tree round-trips.
      const bool selected = is(c, "SELECTED");
      // On a button VALUE is the slave value, while SELECTED matches no branch and is ignored.
      if (type == ZU_TYPE_BUTTON && !selected) {
        char buf[kTextSize];
        if (text(c, buf, sizeof buf)) static_cast<zuButton*>(w)->SetSlaveValue(buf);
      } else if (type == ZU_TYPE_CHECKBOX) {
        static_cast<zuCheckBox*>(w)->SetValue(contentNumber(c));
      } else if (type == ZU_TYPE_RADIO) {
        static_cast<zuRadio*>(w)->SetValue(contentNumber(c));
      } else if (type == ZU_TYPE_MENUBOX && selected) {
        // Only SELECTED reaches a menu box. The VALUE that zuextWidgetGetValue writes for it is
        // the tag of the chosen item, not its number, and must not be taken for a selection.
        uint32_t n = contentNumber(c);
        // The range is checked before narrowing: 65537 cast to 16 bits would become 1 and select
        // the wrong item. 0, which is also what an empty or non-numeric text gives, leaves the
        // selection alone.
        if (n >= 1 && n <= 0xFFFF) static_cast<zuMenuBox*>(w)->selectItem((unsigned short)n);
      }
    }
  }
}

// The list items of a check box or radio box.
void addBoxItems(zuBox* box, mxml_node_t* e) {
  for (mxml_node_t* item = mxmlGetFirstChild(e); item != nullptr; item = mxmlGetNextSibling(item)) {
    if (!is(item, "ITEM")) continue;
    // Starts empty for each item, so an ITEM without TEXT does not inherit the text of the one
    // before it.
    char buf[kItemTextSize] = "";
    zuImage* image = nullptr;
    for (mxml_node_t* c = mxmlGetFirstChild(item); c != nullptr; c = mxmlGetNextSibling(c)) {
      if (is(c, "TEXT")) {
        text(c, buf, sizeof buf);
      } else if (is(c, "IMAGE")) {
        // The image of an earlier IMAGE has not been handed to the box yet, so it has to be
        // released here before its pointer is overwritten.
        zuImage::Destroy(image);  // the last IMAGE counts
        image = zuextImage(c);
      }
    }
    box->AddItem(buf, image);
  }
}

void boxAttributes(zuBox* box, mxml_node_t* e) {
  SetWidgetAttributes(box, e);
  addBoxItems(box, e);
  if (const char* list = attr(e, "ccodes")) {
    unsigned char c[4];
    codes(list, c, 4);
    box->SetControlCodes(c[0], c[1], c[2], c[3]);
  }
  uint32_t v;
  // Only the low 16 bits are kept: 65537 would set 1. Without the attribute the box keeps its own
  // limit.
  if (number(e, "maxlines", v)) box->SetMaxLines((unsigned short)v);
}

// fillsymbol, then fillsymbolcode (which wins when both are given).
void fillSymbol(zuPatternInput* p, mxml_node_t* e) {
  if (const char* f = attr(e, "fillsymbol")) {
    // Only the first byte counts, and an empty attribute changes nothing.
    if (f[0] != '\0') p->SetFillSymbol(f[0]);
  }
  uint32_t v;
  // The code is cut to its low byte, so 42 gives '*' and 298 (256 + 42) gives the same.
  if (number(e, "fillsymbolcode", v)) p->SetFillSymbol((char)(unsigned char)v);
}

struct Frame {
  short x = 0, y = 0;
  unsigned short w = 0, h = 0;
};

// This is where the builders get their null check: frame() is not called for a null element, and
// once this returns true the builder may use e freely.
bool readFrame(mxml_node_t* e, Frame& f) { return e != nullptr && frame(e, f.x, f.y, f.w, f.h); }

// For constructor arguments, which need a value even when the attribute is absent. v starts at 0
// for that case, so the result of number() is not tested; larger values keep their low 16 bits,
// 0x12345 becoming 0x2345.
unsigned short low16(mxml_node_t* e, const char* name) {
  uint32_t v = 0;
  number(e, name, v);
  return (unsigned short)v;
}

// A list box of its frame with the list attributes; null without a frame.
template <class B>
B* listBox(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  // The unique_ptr owns the widget while its attributes are read, so an exception on the way frees
  // it; release() then passes ownership to the caller.
  std::unique_ptr<B> w(new B(f.x, f.y, f.w, f.h));
  boxAttributes(w.get(), e);
  return w.release();
}

}  // namespace

void SetWidgetAttributes(zuWidget* w, mxml_node_t* e) {
  if (w == nullptr || e == nullptr) return;
  uint32_t v;
  if (number(e, "font", v)) w->SetFont((unsigned short)v);
  if (number(e, "justify", v)) w->SetJustify((unsigned char)v);
  if (const char* name = attr(e, "name")) w->SetName(name);
  if (number(e, "visible", v)) w->SetVisible((unsigned char)v);
  if (number(e, "transparency", v)) w->SetTransparency((unsigned char)v);
  if (number(e, "activetransparency", v)) w->SetActiveTransparency((unsigned char)v);
  if (number(e, "border", v)) w->SetBorder((unsigned char)v);
  if (number(e, "activeborder", v)) w->SetActiveBorder((unsigned char)v);
  // The setters take front and back together, so each attribute reads the other colour back from
  // the widget. That lets a form give just one of them, and when both are given the second call
  // keeps what the first one set.
  if (colour(e, "color", v)) w->SetPassiveColor(v, w->GetBackColor());
  if (colour(e, "back", v)) w->SetPassiveColor(w->GetFrontColor(), v);
  if (colour(e, "activecolor", v)) w->SetActiveColor(v, w->GetActiveBackColor());
  if (colour(e, "activeback", v)) w->SetActiveColor(w->GetActiveFrontColor(), v);
  // The content comes last, so texts and images reach a widget that already has its font, border
  // and colours. Builders rely on this too: what must be in place before the text is set goes
  // before their call to this function.
  setWidgetContent(w, e);
}

zuStatic* zuextStatic(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  std::unique_ptr<zuStatic> w(new zuStatic(f.x, f.y, f.w, f.h, nullptr, nullptr));
  SetWidgetAttributes(w.get(), e);
  return w.release();
}

zuButton* zuextButton(mxml_node_t* e, zuForm* form) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  // Read ahead of the shared attributes because the constructor needs it; 0 when absent.
  uint32_t control = 0;
  number(e, "control", control);
  std::unique_ptr<zuButton> w(new zuButton(f.x, f.y, f.w, f.h, nullptr, nullptr, (unsigned char)control));
  SetWidgetAttributes(w.get(), e);
  uint32_t v;
  if (number(e, "options", v)) w->SetOption((unsigned short)v);
  // Runs after options, so the clearing has the last word on a bit named in both.
  if (number(e, "clearoptions", v)) w->ClearOption((unsigned short)v);
  if (number(e, "accelcode", v)) w->SetAccelCode((char)(unsigned char)v);
  if (const char* slave = attr(e, "slave")) {
    if (form != nullptr) {
      // The lookup happens once, while the button is being built, so the slave must already have
      // joined the form. A name that is not found, or is not a widget, passes null.
      zuViewObject* o = form->GetByName(slave);
      // Only a widget can be a slave; a form's children are widgets.
      w->SetSlaveWidget(o != nullptr ? dynamic_cast<zuWidget*>(o) : nullptr);
    }
  }
  return w.release();
}

zuInput* zuextInput(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  std::unique_ptr<zuInput> w(new zuInput(f.x, f.y, f.w, f.h, low16(e, "length"), low16(e, "options")));
  uint32_t v;
  // Set before the shared attributes, because their TEXT child sets the value, which then meets
  // the radix already in place.
  if (number(e, "radix", v)) w->SetRadix((unsigned short)v);
  SetWidgetAttributes(w.get(), e);
  // Must follow the shared attributes: SetFonts takes both fonts, and the first is read back so
  // that the one given by font is kept.
  if (number(e, "extfont", v)) w->SetFonts(w->GetFontIndex(), (unsigned short)v);
  return w.release();
}

zuPatternInput* zuextPatternInput(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  std::unique_ptr<zuPatternInput> w(new zuPatternInput(f.x, f.y, f.w, f.h, low16(e, "options"), nullptr));
  uint32_t v;
  // The length limit and the fill symbol are set before the content, so PATTERN and TEXT are
  // applied to a field that already has them.
  if (number(e, "length", v)) w->SetMaxLen((unsigned short)v);
  fillSymbol(w.get(), e);
  SetWidgetAttributes(w.get(), e);
  return w.release();
}

zuIPInput* zuextIPInput(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  std::unique_ptr<zuIPInput> w(new zuIPInput(f.x, f.y, f.w, f.h, low16(e, "options")));
  fillSymbol(w.get(), e);
  SetWidgetAttributes(w.get(), e);
  return w.release();
}

zuMultiLine* zuextMultiLine(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  std::unique_ptr<zuMultiLine> w(new zuMultiLine(f.x, f.y, f.w, f.h, low16(e, "options"), nullptr));
  uint32_t v;
  // Passed at its full 32 bits, unlike the 16-bit length of the single-line inputs.
  if (number(e, "length", v)) w->SetMaxLen(v);
  SetWidgetAttributes(w.get(), e);
  return w.release();
}

zuMenuBox* zuextMenuBox(mxml_node_t* e) {
  Frame f;
  if (!readFrame(e, f)) return nullptr;
  uint32_t type = 0;
  number(e, "type", type);
  // The same type byte goes to the constructor and to each AddMenuItem call below, so the items
  // are built for the kind of menu the box was created as.
  std::unique_ptr<zuMenuBox> w(new zuMenuBox(f.x, f.y, f.w, f.h, (unsigned char)type, low16(e, "options")));
  SetWidgetAttributes(w.get(), e);
  for (mxml_node_t* c = mxmlGetFirstChild(e); c != nullptr; c = mxmlGetNextSibling(c))
    if (is(c, "ITEM")) AddMenuItem(w.get(), (unsigned char)type, c);
  if (const char* list = attr(e, "ccodes")) {
    unsigned char c[4];
    codes(list, c, 4);
    w->SetControlCodes(c[0], c[1], c[2], c[3]);
  }
  SetMenuAttributes(w.get(), e);
  return w.release();
}

zuCheckBox* zuextCheckBox(mxml_node_t* e) { return listBox<zuCheckBox>(e); }
zuRadio* zuextRadio(mxml_node_t* e) { return listBox<zuRadio>(e); }

// Children are appended and existing ones are not looked for, so a second call on the same element
// writes the value twice.
void zuextWidgetGetValue(zuWidget* w, mxml_node_t* e) {
  if (w == nullptr || e == nullptr) return;
  switch (w->GetType()) {
    case ZU_TYPE_STATIC:
      putText(e, "TEXT", static_cast<zuStatic*>(w)->GetText());
      break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT:
      putText(e, "TEXT", static_cast<zuInput*>(w)->GetValue());
      break;
    case ZU_TYPE_MULTILINE:
      putText(e, "TEXT", static_cast<zuMultiLine*>(w)->GetValue());
      break;
    case ZU_TYPE_CHECKBOX:
      putNumber(e, "SELECTED", static_cast<zuCheckBox*>(w)->GetSelected());
      break;
    case ZU_TYPE_RADIO:
      putNumber(e, "SELECTED", static_cast<zuRadio*>(w)->GetSelected());
      break;
    case ZU_TYPE_MENUBOX: {
      auto* box = static_cast<zuMenuBox*>(w);
      putNumber(e, "SELECTED", (int)box->GetSelected());
      // Without an extended record for the selection, only SELECTED is written.
      if (MENU_ITEM_EXT* ext = box->GetSelectedExt()) {
        putText(e, "TEXT", ext->text);
        putNumber(e, "VALUE", (long long)ext->tag);
      }
      break;
    }
    default:
      break;
  }
}

void zuextWidgetSetValue(zuWidget* w, mxml_node_t* e) { setWidgetContent(w, e); }

void zuextFormGetValues(zuForm* form, mxml_node_t* parent) {
  if (form == nullptr || parent == nullptr) return;
  // A menu form yields its selection alone and returns before the walk over child widgets.
  if (form->GetType() == ZU_TYPE_MENU) {
    auto* menu = static_cast<zuMenu*>(form);
    putNumber(parent, "SELECTED", (int)menu->GetSelected());
    if (MENU_ITEM_EXT* ext = menu->GetSelectedExt()) {
      putText(parent, "TEXT", ext->text);
      putNumber(parent, "VALUE", (long long)ext->tag);
    }
    return;
  }
  for (zuViewObject* o = form->GetFirst(); o != nullptr; o = form->GetNext(o)) {
    const char* name = o->GetName();
    // Tested before the element is created, so that unnamed objects and buttons leave no empty
    // element behind.
    if (name == nullptr || o->GetType() == ZU_TYPE_BUTTON) continue;
    auto* w = dynamic_cast<zuWidget*>(o);
    if (w == nullptr) continue;
    mxml_node_t* e = mxmlNewElement(parent, name);
    if (e == nullptr) continue;
    zuextWidgetGetValue(w, e);
  }
}

void zuextFormSetValues(zuForm* form, mxml_node_t* e) {
  if (form == nullptr || e == nullptr) return;
  if (form->GetType() == ZU_TYPE_MENU) {
    // A menu's own value: the SELECTED its reader wrote.
    if (mxml_node_t* s = mxmlFindElement(e, e, "SELECTED", nullptr, nullptr, MXML_DESCEND_FIRST)) {
      // The search descends one level only, so s is the first SELECTED directly under e and not
      // one inside a widget's own element.
      uint32_t n = contentNumber(s);
      if (n >= 1 && n <= 0xFFFF) static_cast<zuMenu*>(form)->selectItem((unsigned short)n);
    }
  }
  for (mxml_node_t* c = mxmlGetFirstChild(e); c != nullptr; c = mxmlGetNextSibling(c)) {
    const char* name = mxmlGetElement(c);
    // Whitespace and other text nodes between the elements have no element name and are skipped
    // here.
    if (name == nullptr || mxmlGetType(c) != MXML_ELEMENT) continue;
    // dynamic_cast of a null pointer is null, so a name the form does not have is passed over like
    // an object that is no widget.
    auto* w = dynamic_cast<zuWidget*>(form->GetByName(name));
    if (w != nullptr) zuextWidgetSetValue(w, c);
  }
}
