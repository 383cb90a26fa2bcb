// The forms of a service dialog seen as numbered pages: the dialog's logic
// shows a page, reads and writes its widgets by name, and never touches the
// toolkit itself.  The program's pages are the description files loaded
// through Svc_LoadDialog and run on the toolkit; a test hands the same logic
// a scripted user (the dialogs' test kit).
#pragma once

#include <string>

#include "svc_ports.h"

class SvcPages {
 public:
  virtual ~SvcPages() = default;
  // Loads the files (null entries leave their page empty), adds and resets
  // each form: 0, or -1 after the loader's box (nothing stays loaded).
  virtual int Load(const char* const* files, int count) = 0;
  // Shows a page modally: its end state (1 OK, -1 cancelled, other codes).
  virtual int Show(int page) = 0;
  virtual void Reset(int page) = 0;
  // A text widget (input, multi-line): its text, "" when absent.
  virtual std::string Text(int page, const char* widget) = 0;
  virtual void SetText(int page, const char* widget, const char* text) = 0;
  // A radio group (the checked item from 1, 0 none) or a check-box group
  // (bit i for item i checked).
  virtual unsigned Sel(int page, const char* widget) = 0;
  virtual void SetSel(int page, const char* widget, unsigned value) = 0;
  // Sets the header text of a page (a menu's title).
  virtual void SetHeader(int page, const char* text) = 0;
  // A menu page: the entry chosen, from 1 (0 none).
  virtual unsigned MenuSelected(int page) = 0;
  // Deletes every loaded form.
  virtual void Close() = 0;
};

// The program's pages: forms from the resource folder on the toolkit, the
// loader's errors through ui.  The caller deletes the object.
SvcPages* Svc_NewToolkitPages(SvcNotifier* ui);
