// Small helpers of the sale dialogs on the toolkit: widgets by name, one
// modal run of a form, a menu of texts.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "fiscal.h"
#include "zuForm.h"

struct zuEvent;

namespace salesui {

typedef int (*KeyFn)(zuEvent* e, intptr_t form);

// A dialog of the resource folder added to the UI (null after the loader's
// box when it cannot be loaded); Drop removes it.
zuForm* Load(const char* file);
void Drop(zuForm* f);
// One modal run: the form's end state (1 OK, -1 cancel, other codes of the
// callback), -1 when it could not be shown.
int Run(zuForm* f, KeyFn keys = nullptr);

void SetText(zuForm* f, const char* name, const char* text);
std::string GetText(zuForm* f, const char* name);
void Show(zuForm* f, const char* name, bool visible);
bool Has(zuForm* f, const char* name);
void Focus(zuForm* f, const char* name);
// A numeric input's fraction digits.
void SetRadix(zuForm* f, const char* name, unsigned radix);
unsigned Radix(zuForm* f, const char* name);
// A check box of one item: 0 or 1.
int Checked(zuForm* f, const char* name);
void SetChecked(zuForm* f, const char* name, int on);

// A menu of texts (CP1251) built in code: the index chosen (from 0), -1
// when it was left.
int Menu(const char* title, const std::vector<std::string>& items, unsigned maxLines = 1);

// A box through the Notifier (null: nothing).
int Box(FrNotifier* ui, int style, const char* title, const char* text);

}  // namespace salesui
