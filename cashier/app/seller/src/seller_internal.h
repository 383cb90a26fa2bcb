// The seller room's private pieces shared by its sources.
#pragma once

#include <string>

#include "fr_ports.h"
#include "kx_cp1251.h"
#include "seller.h"

class zuForm;
class zuInput;
class zuMenu;

namespace seller {

const SellerPorts& Ports();
// A box of the fiscal layer's Notifier; the answer (FR_YES / FR_NO for questions).
int Box(FrNotifier* ui, int style, const char* title, const char* text);
// A dialog of res/ added to the UI (the loader's box on failure): null when none.
zuForm* OpenDialog(const char* file);
// Shows a form modally and waits: its end state (-1 when it could not run).
int RunModal(zuForm* f);
void Close(zuForm* f);
// A list menu of count items filled by the caller: bordered transparent
// items, added to the UI, shown modally once and removed (deleted): the index
// chosen, -1 when cancelled or when it could not be shown.
int RunListMenu(zuMenu* menu, size_t count);
zuInput* Input(zuForm* f, const char* name);
// Sets the text of a static, multi-line or input widget.
void SetText(zuForm* f, const char* name, const char* text);
// The value of an input, "" when none.
std::string Value(zuInput* in);
// The register's count of closed shifts (its shift record as last read).
unsigned RegisterShift();
// The register's dynamic status asked afresh (no boxes).
unsigned DynStatus();

}  // namespace seller
