// The ports as the program binds them: the fiscal service through the
// client library (KxInterface) and the notifier on the toolkit (zuUI and
// the system's message box).
#pragma once

#include "svc_ports.h"

SvcFiscalPort* Svc_KxPort();
SvcNotifier* Svc_ToolkitNotifier();
