// The scripted user of the dialogs' pages (svc_pages_script.h).
#include "svc_pages_script.h"

namespace svctest {

int ScriptedPages::Load(const char* const* f, int count) {
  files.clear();
  // A null file is noted as an empty text, so the list keeps its page positions.
  for (int i = 0; i < count; ++i) files.push_back(f[i] ? f[i] : "");
  closed = false;
  return failLoad ? -1 : 0;
}

int ScriptedPages::Show(int page) {
  shown.push_back(page);
  if (steps.empty() || steps.front().page != page) {
    // Only the first mismatch is noted, since later ones merely follow from it.
    if (failure.empty())
      failure = "page " + std::to_string(page) + " shown, expected " +
                (steps.empty() ? std::string("none") : std::to_string(steps.front().page)) + " (step " +
                std::to_string(shown.size()) + ")";
    // With the steps gone every further Show fails too, and its -1 reads as a cancel that lets the
    // wizard run to its end.
    steps.clear();
    return -1;
  }
  PageStep s = steps.front();
  // The step is copied and removed first, so look may change the queue without touching the step
  // being played.
  steps.pop_front();
  // Runs before the typing, so it sees what the code under test put into the widgets.
  if (s.look) s.look(*this);
  for (auto& t : s.texts) text[page][t.first] = t.second;
  for (auto& v : s.sels) sel[page][v.first] = v.second;
  return s.state;
}

std::string ScriptedPages::Text(int page, const char* widget) {
  auto p = text.find(page);
  if (p == text.end() || widget == nullptr) return "";
  auto w = p->second.find(widget);
  return w == p->second.end() ? "" : w->second;
}

void ScriptedPages::SetText(int page, const char* widget, const char* value) {
  if (widget) text[page][widget] = value ? value : "";
}

unsigned ScriptedPages::Sel(int page, const char* widget) {
  auto p = sel.find(page);
  if (p == sel.end() || widget == nullptr) return 0;
  auto w = p->second.find(widget);
  return w == p->second.end() ? 0 : w->second;
}

void ScriptedPages::SetSel(int page, const char* widget, unsigned value) {
  if (widget) sel[page][widget] = value;
}

}  // namespace svctest
