// A small program of the toolkit for the test kit's own tests: a form with a
// numeric input; Enter shows a message box with the value typed, and its OK
// ends the program (exit status 0); Escape ends it with 3.
#include <stdio.h>

#include "zuForm.h"
#include "zuInput.h"
#include "zuStatic.h"
#include "zuUI.h"
#include "zuext_msgbox.h"

int* __argc = nullptr;
char*** __argv = nullptr;

int main(int argc, char** argv) {
  __argc = &argc;
  __argv = &argv;
  zuUI* ui = zuUI::Init(0);
  if (ui == nullptr || zuUI::GetLastError() != 0) {
    fprintf(stderr, "appkit_demo: no screen (%d)\n", zuUI::GetLastError());
    return 2;
  }
  auto* form = new zuForm("\xC4\xC5\xCC\xCE", nullptr);  // "ДЕМО"
  form->SetName("demo");
  form->SetOption(ZU_FORM_OK);
  form->SetOption(ZU_FORM_CANCEL);
  auto* label = new zuStatic(4, 4, 200, 20, "\xCA\xCE\xC4:", nullptr);  // "КОД:"
  label->SetName("label");
  auto* code = new zuInput(4, 30, 120, 20, 6, ZU_INPUT_NUMERIC);
  code->SetName("code");
  form->Add(label);
  form->Add(code);
  zuUI::Add(form);
  form->Reset();
  zuUI::Show(form);
  zuUI::WaitEndModal();
  int state = form->GetState();
  int rc = 3;
  if (state == 1) {
    char text[64];
    snprintf(text, sizeof text, "\xCA\xCE\xC4 %s", code->GetValue());  // "КОД 12"
    zuext_MessageBox(ui, "\xC3\xCE\xD2\xCE\xC2\xCE", text, ZUEXT_MB_OK);  // "ГОТОВО"
    rc = 0;
  }
  zuUI::Done();
  return rc;
}
