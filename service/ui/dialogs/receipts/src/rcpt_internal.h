// Helpers the receipt dialogs share.
#pragma once

#include <stddef.h>

#include <string>

#include "svc_ports.h"

// UTF-8 (the settings file) to CP1251 (the screen) and back: false when the
// text does not fit.
bool Rcpt_FromUtf8(const char* utf8, char* out, size_t size);
bool Rcpt_ToUtf8(const char* cp1251, char* out, size_t size);
// Today on the terminal's clock as DDMMYY.
std::string Rcpt_Today();
// The box of a value its command cannot take.
void Rcpt_BoxBadValue(SvcNotifier* ui, const char* widget);
