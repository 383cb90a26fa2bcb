// Prints from the service's electronic journal and its erase.  The dialogs
// (cortaly_dlg_ej_*.xml) belong to the screens: they take their first values
// from EJ_TimeDefaults and the others below, and pass what was typed here.
#pragma once

#include <time.h>

class FrNotifier;

// The time-report dialog's first values: date DDMMYY of t, "0800", HHMM of t.
void EJ_TimeDefaults(time_t t, char date[7], char from[5], char to[5]);
#define EJ_NO_REPORT_FROM "1"
#define EJ_NO_REPORT_TO "100"

// Each builds its command and runs it through the print dialog with the
// cancel button: the dialog's result; -1 after a box when the command could
// not be built.  Numbers are decimal texts as typed.
int EJ_ShiftReport(FrNotifier* ui, const char* num);
int EJ_ShiftCloseReport(FrNotifier* ui, const char* num);
int EJ_TimeReport(FrNotifier* ui, const char* date, const char* from, const char* to);
int EJ_NoReport(FrNotifier* ui, const char* from, const char* to, const char* over);
// Document 0: the last document (the counters asked first; nothing printed
// when they cannot be read or show none).
int EJ_NoDoc(FrNotifier* ui, const char* doc, const char* over);
// Asks, erases, and asks again only after a failed erase: the last erase's
// result, 1 when the cashier declined.
int EJ_Clear(FrNotifier* ui);
