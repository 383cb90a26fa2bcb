// The frame every dialog of this room shares: the form loaded, its header
// set to the title, added and reset; widgets found by name; deleted when
// the dialog ends.
#pragma once

#include <string>

#include "svc_dialog.h"
#include "svc_ports.h"
#include "zuForm.h"

class zuInput;
class zuMultiLine;
class zuRadio;

namespace svcjournal {

class DialogForm {
 public:
  DialogForm(SvcNotifier* ui, const char* file, const char* title);
  ~DialogForm();
  DialogForm(const DialogForm&) = delete;
  DialogForm& operator=(const DialogForm&) = delete;

  bool ok() const { return form_ != nullptr; }
  // The widgets by name; null (after the box "НЕ КОРРЕКТНЫЙ ШАБЛОН ДИАЛОГА"
  // once) when the form has none of that kind.
  zuInput* Input(const char* name);
  zuMultiLine* Multi(const char* name);
  zuRadio* Radio(const char* name);
  // Shows it and waits: its state (1 OK).
  int Run();

 private:
  void BadTemplate();
  SvcNotifier* ui_;
  std::string file_;
  zuForm* form_ = nullptr;
  bool told_ = false;
};

// A widget's value ("" for none).
std::string Value(zuInput* w);
std::string Value(zuMultiLine* w);
void SetValue(zuInput* w, const std::string& text);
void SetValue(zuMultiLine* w, const std::string& text);

// The boxes of this room.
void BuildFailed(SvcNotifier* ui);                        // "Ошибка создания команды."
void Error(SvcNotifier* ui, const char* text);            // "ОШИБКА" / text, kind 9
// A stored UTF-8 text for the screen (CP1251), and a screen text for the store.
std::string StoredText(const char* group, const char* name, size_t limit);
void StoreText(const char* group, const char* name, const std::string& screen, size_t limit);

}  // namespace svcjournal
