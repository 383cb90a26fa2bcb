// The text sales report: one block per operation laid out by the templates of
// cortalyfn/log, appended to report.txt (or the base name of
// cortalyfn/log/name) in the data folder, mode 0644; the line counter in
// /data/tmp/counter (0644, never through a link), reset when a shift opens.
// Field formats are taken only when they hold exactly one conversion of the
// field's kind (no '*', no %n, no positional argument); otherwise the value
// is written as it is.
#pragma once

#include <stdio.h>

#include <mxml.h>

#include "receipt_record.h"

#define LOG_COUNTER_FILE "/data/tmp/counter"

const char* Log_GetPath(void);
int Log_Write(const char* op, const ReceiptRecord* r);
// Renders one line of tmpl (position pos) into line (size bytes, newline
// included); the length, or -1 without template.
int Log_RenderLine(mxml_node_t* tmpl, const ReceiptRecord* r, char delim, unsigned counter, int pos, time_t now,
                   char* line, unsigned size);
int Log_Exists(void);
int Log_Delete(int mode);
// 1 when fmt may be given to printf with one value of the kind: 'd' an
// integer, 's' a text.
int Log_FormatOk(const char* fmt, char kind);
