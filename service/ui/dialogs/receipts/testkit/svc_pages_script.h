// Test kit of the service dialogs' pages: a scripted user who ends each
// page as its step says (after typing the step's values), and who notes a
// page shown out of turn.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "svc_pages.h"

namespace svctest {

class ScriptedPages;
struct PageStep {
  using Texts = std::map<std::string, std::string>;
  using Sels = std::map<std::string, unsigned>;
  PageStep(int p, int s = 1, Texts t = {}, Sels v = {}, std::function<void(ScriptedPages&)> l = {})
      : page(p), state(s), texts(std::move(t)), sels(std::move(v)), look(std::move(l)) {}
  int page;
  int state;     // how the user ends the page
  Texts texts;   // typed before the end
  Sels sels;     // chosen before the end ("" of a menu: its entry)
  // Looks at the page as it is shown (before the typing).
  std::function<void(ScriptedPages&)> look;
};

class ScriptedPages : public SvcPages {
 public:
  std::deque<PageStep> steps;
  std::vector<int> shown;           // pages in the order shown
  std::vector<std::string> files;   // what Load was given
  std::string failure;              // the first page shown out of turn
  bool failLoad = false;
  bool closed = false;
  std::map<int, std::map<std::string, std::string>> text;
  std::map<int, std::map<std::string, unsigned>> sel;
  std::map<int, std::string> header;

  int Load(const char* const* files, int count) override;
  int Show(int page) override;
  void Reset(int) override {}
  std::string Text(int page, const char* widget) override;
  void SetText(int page, const char* widget, const char* value) override;
  unsigned Sel(int page, const char* widget) override;
  void SetSel(int page, const char* widget, unsigned value) override;
  void SetHeader(int page, const char* t) override { header[page] = t ? t : ""; }
  unsigned MenuSelected(int page) override { return Sel(page, ""); }
  void Close() override { closed = true; }
};

}  // namespace svctest
