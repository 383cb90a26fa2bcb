// Loader of UI, form and menu description files.
#include "zuext_form.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "zuButton.h"
#include "zuCheckBox.h"
#include "zuColor.h"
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
#include "zuStatusLine.h"
#include "zuUI.h"
#include "zuext_internal.h"
#include "zuext_keyboard.h"
#include "zuext_status.h"
#include "zuext_util.h"
#include "zuext_widgets.h"

namespace {

// The process's resource path; written only by zuextUI, which the programs
// run once at start, before any form is loaded.
char gResourcePath[256] = "";

// Mini-XML reports parse errors through this callback; the loader reports
// them through its error word only.
void quiet(const char*) {}

// Reads a whole regular file of at most ZUEXT_MAX_FILE bytes.  A FIFO or a
// device would block or never end, so only regular files are read.
int readFile(const char* path, std::string& out) {
  if (path == nullptr) return ZUEXT_ERR_OPEN;
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the check below
  // can reject it.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ZUEXT_ERR_OPEN;
  struct stat st;
  // The check uses the open descriptor and not the path, so the file examined is the very one that
  // is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ZUEXT_ERR_OPEN;
  }
  if (st.st_size < 0 || (unsigned long long)st.st_size > ZUEXT_MAX_FILE) {
    close(fd);
    // A file that is too large counts as bad content, not as a failed open, and lookUp depends on
    // that difference.
    return ZUEXT_ERR_XML;
  }
  out.clear();
  char chunk[16384];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      close(fd);
      return ZUEXT_ERR_OPEN;
    }
    if (n == 0) break;
    if (out.size() + (size_t)n > ZUEXT_MAX_FILE) {  // grew while being read
      close(fd);
      return ZUEXT_ERR_XML;
    }
    out.append(chunk, (size_t)n);
  }
  close(fd);
  return ZUEXT_OK;
}

// The deepest element nesting below top exceeds the limit.
bool tooDeep(mxml_node_t* top) {
  // Walks the tree through its sibling and parent links instead of recursing, so a deeply nested
  // document cannot exhaust the call stack while it is being measured. The children of top have
  // depth 1, and a text node counts as a level like an element does.
  int depth = 0;
  mxml_node_t* node = mxmlGetFirstChild(top);
  if (node != nullptr) depth = 1;
  while (node != nullptr) {
    if (depth > ZUEXT_MAX_DEPTH) return true;
    if (mxml_node_t* child = mxmlGetFirstChild(node)) {
      node = child;
      ++depth;
      continue;
    }
    // Climbs until a node has a next sibling, taking one level off per step. Reaching top means
    // that everything has been visited.
    while (node != nullptr && node != top && mxmlGetNextSibling(node) == nullptr) {
      node = mxmlGetParent(node);
      --depth;
    }
    if (node == nullptr || node == top) break;
    node = mxmlGetNextSibling(node);
  }
  return false;
}

struct TreeDeleter {
  void operator()(mxml_node_t* n) const { mxmlDelete(n); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

// A parsed description.  The parser is given a node of ours to load into
// (without one, Mini-XML loses the first element when its start tag is
// malformed); the document's top node is the first element below it.  A
// declaration as top node holds the rest of the document: the nodes after it.
struct Document {
  Tree holder;
  mxml_node_t* top = nullptr;
  bool declaration = false;
};

bool parse(const char* data, size_t size, Document& doc, int& err) {
  // Set before any check, so each early return below reports a parse error; only the end of the
  // function replaces it. A partly loaded tree stays in doc.holder and is freed with doc.
  err = ZUEXT_ERR_XML;
  // A zero byte would end the C string handed to the parser, and the rest of the data would be
  // dropped without an error.
  if (data == nullptr || size > ZUEXT_MAX_FILE || memchr(data, '\0', size) != nullptr) return false;
  // The parser takes an element cut inside its tag at the end ("<FORM",
  // "</FORM") for a whole one; a document ends with the '>' of a tag.
  size_t end = size;
  while (end > 0 && (data[end - 1] == ' ' || data[end - 1] == '\t' || data[end - 1] == '\r' || data[end - 1] == '\n'))
    --end;
  if (end == 0 || data[end - 1] != '>') return false;
  // The data comes with a length and need not end in a zero byte, while the parser wants a C
  // string.
  std::string text(data, size);
  mxmlSetErrorCallback(quiet);
  doc.holder.reset(mxmlNewElement(nullptr, "document"));
  if (!doc.holder || mxmlLoadString(doc.holder.get(), text.c_str(), MXML_OPAQUE_CALLBACK) == nullptr ||
      tooDeep(doc.holder.get()))
    return false;
  for (mxml_node_t* n = mxmlGetFirstChild(doc.holder.get()); n != nullptr; n = mxmlGetNextSibling(n)) {
    // Skips text such as line breaks ahead of the first element.
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    doc.top = n;
    const char* name = mxmlGetElement(n);
    // Mini-XML represents <?xml ...?> as an element whose name starts with '?'.
    doc.declaration = name != nullptr && name[0] == '?';
    break;
  }
  if (doc.top == nullptr) return false;
  err = ZUEXT_OK;
  return true;
}

void setErr(int* err, int v) {
  if (err != nullptr) *err = v;
}

// The first element of that name below the top node, in document order, at
// any depth or (descend false) among the top node's children only.
mxml_node_t* findBelow(const Document& doc, const char* name, bool descend) {
  if (!doc.declaration)
    return mxmlFindElement(doc.top, doc.top, name, nullptr, nullptr, descend ? MXML_DESCEND : MXML_DESCEND_FIRST);
  // Behind a declaration each following node is tried itself before the search goes into it, since
  // mxmlFindElement never returns the node it starts from. For the same reason the branch above
  // matches only elements inside the top node.
  for (mxml_node_t* n = mxmlGetNextSibling(doc.top); n != nullptr; n = mxmlGetNextSibling(n)) {
    if (zuext::is(n, name)) return n;
    if (descend) {
      if (mxml_node_t* e = mxmlFindElement(n, n, name, nullptr, nullptr, MXML_DESCEND)) return e;
    }
  }
  return nullptr;
}

zuForm* formFromTree(const Document& doc) {
  // The order is a priority and not a position: a FORM anywhere is taken before a CHILDFORM or
  // MENU that stands earlier. FORM and CHILDFORM share one builder, which tells them apart by the
  // frame attribute.
  if (mxml_node_t* e = findBelow(doc, "FORM", true)) return zuextForm(e);
  if (mxml_node_t* e = findBelow(doc, "CHILDFORM", true)) return zuextForm(e);
  if (mxml_node_t* e = findBelow(doc, "MENU", true)) return zuextMenu(e);
  return nullptr;
}

zuForm* formFromMemory(const char* data, size_t size, int* err) {
  int e = ZUEXT_OK;
  // Owns the tree and frees it on return, while the form lives on, so builders must not leave
  // pointers to nodes in the form.
  Document doc;
  if (!parse(data, size, doc, e)) {
    setErr(err, e);
    return nullptr;
  }
  zuForm* form = nullptr;
  try {
    form = formFromTree(doc);
  } catch (const std::exception&) {
    form = nullptr;  // what was being built is already released
  }
  // ZUEXT_ERR_ROOT stands for both cases: no FORM, CHILDFORM or MENU was found, or an exception
  // ended the building.
  setErr(err, form != nullptr ? ZUEXT_OK : ZUEXT_ERR_ROOT);
  return form;
}

zuUI* uiFromMemory(const char* data, size_t size, int* err) {
  int e = ZUEXT_OK;
  Document doc;
  if (!parse(data, size, doc, e)) {
    setErr(err, e);
    return nullptr;
  }
  zuUI* ui = nullptr;
  try {
    // A UI element is accepted only at the first level, unlike forms. If there is none, zuextUI
    // gets nullptr and returns nullptr, but it has reset the resource path by then.
    ui = zuextUI(findBelow(doc, "UI", false));
  } catch (const std::exception&) {
    ui = zuUI::GetUI();  // the manager, if it came up, stays
  }
  // The result depends only on whether there is a manager, so an exception thrown after it came up
  // still gives ZUEXT_OK.
  setErr(err, ui != nullptr ? ZUEXT_OK : ZUEXT_ERR_ROOT);
  return ui;
}

// dir/<width>-<height>name, else dir/name: the file found, read into text.
int lookUp(const char* dir, const char* name, std::string& text) {
  if (dir == nullptr || name == nullptr) return ZUEXT_ERR_OPEN;
  char path[512];
  // No separator stands between the size and the name: on an 800 by 480 screen "main.xml" is first
  // looked for as "800-480main.xml".
  snprintf(path, sizeof path, "%s/%u-%u%s", dir, (unsigned)zuUI::GetWidth(), (unsigned)zuUI::GetHeight(), name);
  int r = readFile(path, text);
  // Only a file that cannot be opened leads on to the plain name. One that is found but too large
  // ends the search with its error.
  if (r != ZUEXT_ERR_OPEN) return r;
  snprintf(path, sizeof path, "%s/%s", dir, name);
  return readFile(path, text);
}

// What was read (r: how reading the file went) built into a manager or a
// form; a failed read goes to err and builds nothing.
template <class T>
T* fromRead(int r, const std::string& text, int* err, T* (*build)(const char*, size_t, int*)) {
  if (r != ZUEXT_OK) {
    setErr(err, r);
    return nullptr;
  }
  return build(text.data(), text.size(), err);
}

}  // namespace

namespace zuext {

void setFormAttributes(zuForm* form, mxml_node_t* e) {
  if (form == nullptr || e == nullptr) return;
  // Each setter below runs only if its attribute is present, so whatever the form's constructor
  // chose stays in place otherwise.
  uint32_t v;
  if (number(e, "options", v)) form->SetOption((unsigned short)v);
  // Comes after options, so a bit named in both ends up cleared. It also removes bits that the
  // constructor may have set.
  if (number(e, "clearoptions", v)) form->ClearOption((unsigned short)v);
  if (number(e, "font", v)) form->SetHeaderFont((unsigned short)v);
  if (number(e, "height", v)) form->SetHeaderHeight((unsigned short)v);
  if (number(e, "timeout", v)) form->SetTimeOut(v);
  // SetColors takes both colours at once, so each attribute passes the current value of the other
  // one. That way "color" alone does not disturb the back colour. The header colours below work
  // the same way.
  if (colour(e, "color", v)) form->SetColors(v, form->GetBackColor());
  if (colour(e, "back", v)) form->SetColors(form->GetFrontColor(), v);
  if (colour(e, "hcolor", v)) form->SetHeaderColors(v, form->GetBackHeaderColor());
  if (colour(e, "hbackcolor", v)) form->SetHeaderColors(form->GetFrontHeaderColor(), v);
  if (const char* list = attr(e, "ccodes")) {
    unsigned char c[4];
    // A list shorter than four entries is filled up with zeros, so "13" sets the first control
    // code to 13 and the other three to 0.
    codes(list, c, 4);
    form->SetControlCodes(c[0], c[1], c[2], c[3]);
  }
  if (const char* list = attr(e, "scodes")) {
    unsigned char c[8];
    codes(list, c, 8);
    for (unsigned i = 0; i < 8; ++i) form->SetCloseControlCode(i, c[i]);
  }
  // Only the two spellings all in lower or all in upper case are known; anything else, such as
  // "Rus", leaves the keyboard setting alone.
  if (const char* kb = attr(e, "virtkb")) {
    if (strcmp(kb, "rus") == 0 || strcmp(kb, "RUS") == 0)
      zuext_SetVirtualKeyboardRus(form);
    else if (strcmp(kb, "eng") == 0 || strcmp(kb, "ENG") == 0)
      zuext_SetVirtualKeyboardEng(form);
  }
}

}  // namespace zuext

using namespace zuext;

zuUI* zuextUIFromFile(const char* path, int* err) {
  std::string text;
  const int r = readFile(path, text);
  return fromRead(r, text, err, uiFromMemory);
}

zuUI* zuextUIFromFile(const char* dir, const char* name, int* err) {
  std::string text;
  const int r = lookUp(dir, name, text);
  return fromRead(r, text, err, uiFromMemory);
}

zuForm* zuextFormFromFile(const char* path, int* err) {
  std::string text;
  const int r = readFile(path, text);
  return fromRead(r, text, err, formFromMemory);
}

zuForm* zuextFormFromFile(const char* dir, const char* name, int* err) {
  std::string text;
  const int r = lookUp(dir, name, text);
  return fromRead(r, text, err, formFromMemory);
}

zuForm* zuextFormFromMemory(const char* data, size_t size, int* err) { return formFromMemory(data, size, err); }

// Points at the static buffer itself, so the text behind an earlier result changes with the next
// zuextUI call.
const char* zuextGetResourcePath() { return gResourcePath; }

zuUI* zuextUI(mxml_node_t* e) {
  // Every call starts from the default path, also one with a null element, so a path from an
  // earlier description does not linger.
  snprintf(gResourcePath, sizeof gResourcePath, "%s", "./data/");
  if (e == nullptr) return nullptr;
  uint32_t options = 0, c = 0;
  // The result is ignored on purpose: without the attribute options keeps its 0.
  number(e, "options", options);
  if (colour(e, "color", c)) zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, c);
  if (const char* rp = attr(e, "resourcepath")) {
    // A path of 256 or more characters is not cut, as a shortened path would name another
    // directory; the default stays instead.
    if (strlen(rp) < sizeof gResourcePath) snprintf(gResourcePath, sizeof gResourcePath, "%s", rp);
  }
  zuUI* ui = zuUI::Init((unsigned short)options);
  if (ui == nullptr) return nullptr;
  uint32_t mask;
  if (number(e, "blockmask", mask)) zuUI::SetBlockKbMask(mask);
  for (mxml_node_t* child = mxmlGetFirstChild(e); child != nullptr; child = mxmlGetNextSibling(child)) {
    if (is(child, "STATUSLINE")) {
      if (zuStatusLine* line = zuextStatusLine(child)) {
        // A part that the manager refuses is still ours and has to be released here. Status line
        // and image are refused with ZU_ERR_SEND, the block form with any negative result.
        if (zuUI::SetStatusLine(line) == ZU_ERR_SEND) delete line;
      }
    } else if (is(child, "BLOCKFORM")) {
      if (zuForm* form = zuextForm(child)) {
        if (zuUI::SetBlockForm(form) < 0) delete form;
      }
    } else if (is(child, "BACKIMAGE")) {
      if (zuImage* image = zuextImage(child)) {
        // Images are released through zuImage::Destroy and not with delete.
        if (zuUI::SetBackgroundImage(image) == ZU_ERR_SEND) zuImage::Destroy(image);
      }
    }
  }
  return ui;
}

zuForm* zuextForm(mxml_node_t* e) {
  if (e == nullptr) return nullptr;
  // Owns the form until the end, so an exception from a builder below releases it on the way out
  // to formFromMemory.
  std::unique_ptr<zuForm> form;
  if (attr(e, "frame") != nullptr) {
    short x, y;
    unsigned short w, h;
    // The result needs no check: the attribute was found above, so all four values are set.
    frame(e, x, y, w, h);
    // The constructor takes unsigned coordinates, so a position of -1 is passed on as 65535.
    form.reset(new zuChildForm((unsigned short)x, (unsigned short)y, w, h));
  } else {
    form.reset(new zuForm());
  }
  setFormAttributes(form.get(), e);
  for (mxml_node_t* child = mxmlGetFirstChild(e); child != nullptr; child = mxmlGetNextSibling(child)) {
    const char* name = mxmlGetElement(child);
    // Text between the elements, such as line breaks, is skipped here.
    if (name == nullptr || mxmlGetType(child) != MXML_ELEMENT) continue;
    if (strcmp(name, "TEXT") == 0) {
      char buf[kTextSize];
      if (text(child, buf, sizeof buf)) form->SetHeaderText(buf);
      continue;
    }
    if (strcmp(name, "IMAGE") == 0) {
      if (zuImage* image = zuextImage(child)) form->SetHeaderImage(image);
      continue;
    }
    // Stays nullptr for an unknown element or when the builder returns nothing, and both are
    // passed over without an error. Only zuextButton also gets the form, because a button may name
    // a widget that is already on it.
    zuWidget* w = nullptr;
    if (strcmp(name, "STATIC") == 0)
      w = zuextStatic(child);
    else if (strcmp(name, "BUTTON") == 0)
      w = zuextButton(child, form.get());
    else if (strcmp(name, "INPUT") == 0)
      w = zuextInput(child);
    else if (strcmp(name, "IPINPUT") == 0)
      w = zuextIPInput(child);
    else if (strcmp(name, "PATTERNINPUT") == 0)
      w = zuextPatternInput(child);
    else if (strcmp(name, "MULTILINE") == 0)
      w = zuextMultiLine(child);
    else if (strcmp(name, "MENUBOX") == 0)
      w = zuextMenuBox(child);
    else if (strcmp(name, "CHECKBOX") == 0)
      w = zuextCheckBox(child);
    else if (strcmp(name, "RADIO") == 0)
      w = zuextRadio(child);
    // Add passes the widget to the form unless it returns a negative number; then it is deleted
    // here.
    if (w != nullptr && form->Add(w) < 0) delete w;
  }
  return form.release();
}

zuMenu* zuextMenu(mxml_node_t* e) {
  if (e == nullptr) return nullptr;
  uint32_t type = 0;
  number(e, "type", type);
  // Only the low byte is kept, so a type of 256 counts as 0. AddMenuItem gets the same value, as
  // the default font of an item depends on it.
  const unsigned char kind = (unsigned char)type;
  std::unique_ptr<zuMenu> menu(new zuMenu(nullptr, nullptr, kind));
  setFormAttributes(menu.get(), e);
  for (mxml_node_t* child = mxmlGetFirstChild(e); child != nullptr; child = mxmlGetNextSibling(child)) {
    if (is(child, "TEXT")) {
      char buf[kTextSize];
      if (text(child, buf, sizeof buf)) menu->SetHeaderText(buf);
    } else if (is(child, "IMAGE")) {
      if (zuImage* image = zuextImage(child)) menu->SetHeaderImage(image);
    } else if (is(child, "ITEM")) {
      AddMenuItem(menu.get(), kind, child);
    }
  }
  // Runs after the loop, so the setters for all items, such as SetItemsBorder, are called when the
  // items are already there.
  SetMenuAttributes(menu.get(), e);
  return menu.release();
}

namespace {

// A template because both menu classes have setters of these names and each call must go through
// the object's own class.
template <class M>
void menuAttributes(M* m, mxml_node_t* e) {
  uint32_t v;
  if (number(e, "rowdelta", v)) m->SetRowDelta((unsigned short)v);
  if (number(e, "rowinterval", v)) m->SetRowInterval((unsigned short)v);
  if (number(e, "accelfont", v)) m->SetAccelFont((unsigned short)v);
  if (number(e, "columns", v)) m->SetColumns((unsigned short)v);
  if (number(e, "columninterval", v)) m->SetColumnInterval((unsigned short)v);
  if (number(e, "maxlines", v)) m->SetMaxLines((unsigned short)v);
  if (number(e, "itransparency", v)) m->SetItemsTransparency((unsigned char)v);
  if (number(e, "iactivetransparency", v)) m->SetItemsActiveTransparency((unsigned char)v);
  if (number(e, "iborder", v)) m->SetItemsBorder((unsigned char)v);
  if (number(e, "iactiveborder", v)) m->SetItemsActiveBorder((unsigned char)v);
}

}  // namespace

// Goes by the type number, which must match the real class for the casts to hold. Any other type
// of object is ignored.
void SetMenuAttributes(zuViewObject* object, mxml_node_t* e) {
  if (object == nullptr || e == nullptr) return;
  if (object->GetType() == ZU_TYPE_MENU)
    menuAttributes(static_cast<zuMenu*>(object), e);
  else if (object->GetType() == ZU_TYPE_MENUBOX)
    menuAttributes(static_cast<zuMenuBox*>(object), e);
}

void AddMenuItem(zuViewObject* owner, unsigned char menuKind, mxml_node_t* item) {
  if (owner == nullptr || item == nullptr) return;
  MENU_ITEM_EXT record;
  // Absent attributes leave zeros in the record, and without a TEXT its text stays null.
  memset(&record, 0, sizeof record);
  // The record's text points into this buffer, so the pointer is good only until this function
  // returns.
  char buf[kItemTextSize] = "";
  uint32_t v;
  if (number(item, "select", v)) record.selectOnReset = (unsigned char)v;
  if (number(item, "code", v)) record.accelCode = (unsigned char)v;
  // The number is read as unsigned 32-bit, so where intptr_t has 64 bits 4000000000 stays
  // positive.
  if (number(item, "value", v)) record.tag = (intptr_t)v;
  unsigned short font = menuKind == ZU_MENU_LIST ? 2 : 0;
  if (number(item, "font", v)) font = (unsigned short)v;
  zuImage* image = nullptr;
  for (mxml_node_t* child = mxmlGetFirstChild(item); child != nullptr; child = mxmlGetNextSibling(child)) {
    if (is(child, "IMAGE")) {
      zuImage::Destroy(image);  // the last IMAGE counts
      image = zuextImage(child);
    } else if (is(child, "TEXT")) {
      // All TEXT children share the one buffer, so the last one counts. If it cannot be read,
      // text() has already emptied the buffer, and a text set by an earlier child becomes empty
      // too.
      if (text(child, buf, sizeof buf)) record.text = buf;
    }
  }
  const char* name = attr(item, "name");
  if (owner->GetType() == ZU_TYPE_MENU) {
    static_cast<zuMenu*>(owner)->AddItemExt(&record, image, font, name);
  } else if (owner->GetType() == ZU_TYPE_MENUBOX) {
    static_cast<zuMenuBox*>(owner)->AddItemExt(&record, image, font, name);
  } else {
    // No menu takes the image in this case, so it is released here.
    zuImage::Destroy(image);
  }
}
