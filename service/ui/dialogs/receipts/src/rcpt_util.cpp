// Helpers the receipt dialogs share (rcpt_internal.h).
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "kx_cp1251.h"
#include "libpos.h"
#include "rcpt_internal.h"
#include "svc_runner.h"
#include "zuext_util.h"

// Bridges the receipt dialogs to the terminal: text conversion between settings and screen,
// today's date and the bad-value box, with the converters emptying out before they start.
bool Rcpt_FromUtf8(const char* utf8, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  return zuext_Utf8toWin1251Text(utf8 ? utf8 : "", out, size) >= 0;
}

bool Rcpt_ToUtf8(const char* cp1251, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  return zuext_Win1251toUtf8(cp1251 ? cp1251 : "", out, size) >= 0;
}

std::string Rcpt_Today() {
  time_t now = pos_time();
  struct tm tm = {};
  localtime_r(&now, &tm);
  char b[16];
  // tm_year counts from 1900, so 2024 is 124 and the remainder gives 24.
  snprintf(b, sizeof b, "%02u%02u%02u", (unsigned)tm.tm_mday, (unsigned)(tm.tm_mon + 1),
           (unsigned)(tm.tm_year % 100));
  return b;
}

void Rcpt_BoxBadValue(SvcNotifier* ui, const char* widget) {
  // Without a notifier the refusal is silent; the caller still acts on its own check.
  if (ui == nullptr) return;
  char text[256];
  snprintf(text, sizeof text, KX_CP1251("НЕДОПУСТИМОЕ ЗНАЧЕНИЕ ПОЛЯ '%s'!"), widget ? widget : "");
  ui->Box(Svc_TextError(), text, kSvcBoxError);
}
