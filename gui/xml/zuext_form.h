// Loader of description files: a UI file builds the UI manager with its
// status line, background image and block form; a form file builds a form
// or child form with its widgets; a menu file builds a menu with its items.
//
// Files are UTF-8 XML that begins with an XML declaration; the builders look
// below the declaration's node.  Texts go to the toolkit in CP1251.  Every
// built object belongs to the caller (normally handed to zuUI::Add).  The
// loaders run on the calling thread and take no lock.
#pragma once

#include <stddef.h>

#include <mxml.h>

class zuForm;
class zuMenu;
class zuUI;
class zuViewObject;

// Error words of the file loaders.
enum {
  ZUEXT_OK = 0,
  ZUEXT_ERR_OPEN = -1,  // no file could be opened (or it is not a regular file)
  ZUEXT_ERR_XML = -2,   // not well-formed XML (or cut short, larger than
                        // ZUEXT_MAX_FILE, nested deeper than ZUEXT_MAX_DEPTH)
  ZUEXT_ERR_ROOT = -3,  // no suitable root element, or building it failed
};

// Largest description file read (bytes); a larger one is refused unparsed.
constexpr size_t ZUEXT_MAX_FILE = 1u << 20;
// Deepest element nesting accepted in a description file.
constexpr int ZUEXT_MAX_DEPTH = 64;

// The UI manager from a UI file; err (may be null) receives the error word.
zuUI* zuextUIFromFile(const char* path, int* err);
// The same, looked up as dir/<width>-<height>name first, then dir/name.
zuUI* zuextUIFromFile(const char* dir, const char* name, int* err);
// A form, child form or menu from a form or menu file (FORM first, then
// CHILDFORM, then MENU, at any depth).
zuForm* zuextFormFromFile(const char* path, int* err);
zuForm* zuextFormFromFile(const char* dir, const char* name, int* err);
// The same from a description held in memory (size bytes, no terminator
// needed).
zuForm* zuextFormFromMemory(const char* data, size_t size, int* err);

// Builders of one element (null for a null element).
zuUI* zuextUI(mxml_node_t* element);
zuForm* zuextForm(mxml_node_t* element);
zuMenu* zuextMenu(mxml_node_t* element);
// The menu attributes (rowdelta ... iactiveborder) on a menu or menu box;
// any other object ignores them.
void SetMenuAttributes(zuViewObject* object, mxml_node_t* element);
// One ITEM element added to a menu or menu box; menuKind picks the default
// font (2 for a list menu, else 0).
void AddMenuItem(zuViewObject* owner, unsigned char menuKind, mxml_node_t* item);
// The resource path that file images are prefixed with ("./data/" until a
// UI element names another); ends with a slash.
const char* zuextGetResourcePath();
