// The information screen of the service program: program and service
// versions, serial numbers, registration and fiscal-drive data, the OFD
// address, the decoded statuses and the terminal, in one CP1251 text shown
// in "kkt_dlg_info.xml" (widget `info`) and printed on key 0.
#pragma once

#include <string>

#include "svc_ports.h"

// The program's own version and build date.
#define SVC_VERSION_1 2
#define SVC_VERSION_2 5
#define SVC_VERSION_3 2
#define SVC_BUILD_DATE "Feb  9 2021"

// Collects the text through the fiscal port (every query optional) and the
// platform; the wait notice through ui when given.
std::string Svc_InfoText(SvcNotifier* ui);
// Prints the text: the title and the text in CP866, the receipt header
// before them (option bit 0x10) or after.
void Svc_InfoPrint(SvcNotifier* ui, const std::string& text);
// The key callback of the form: 100 for the key '0', else 0.
int Svc_InfoRowKey(struct zuEvent* event, intptr_t form);
// The whole screen: collect, show, print on key 0.
void Svc_InfoScreen(SvcNotifier* ui, const char* title);
