// The set-up dialogs of the service menu: the device's option words, the
// payment types and tax rates, the graphic receipt header, the header and
// tail texts, the date and time, the registration of the fiscal drive, the
// printer status, the resources, the close of the drive's archive and the
// start of work.  Each takes the notifier and the menu entry's text as its
// title; fiscal commands go through the command runner (svc_runner.h),
// forms come from the resource folder (svc_dialog.h).
#pragma once

#include <stdint.h>

#include "svc_ports.h"
#include "svc_setup_model.h"

struct zuEvent;
class zuForm;

// ---- device set-up ------------------------------------------------------------------
// The six forms of the option words "kkt_dlg_param_1.xml" .. "_6.xml".
void Dlg_DeviceParams(SvcNotifier* ui, const char* title);
// The payment types and the tax rates: a menu of what the core holds, a
// form of the chosen one, its write after a question.
void Dlg_PaymentTypes(SvcNotifier* ui, const char* title);
void Dlg_TaxRates(SvcNotifier* ui, const char* title);
// The graphic header drawn by touch; installed through the client library
// (KxInterface::SetPrnHeader) from a private temporary file, and bit
// 0x0002 of option word 2 set.
void Dlg_GraphHeader(SvcNotifier* ui, const char* title);
// The FFD choice: the selected index, -1 cancelled, 0 when the form cannot
// be loaded.
int Dlg_ChooseFfd(SvcNotifier* ui);
// The five reason-code forms: the mask, or -1 cancelled on the first form
// (or a form that cannot be loaded).
int64_t Dlg_ReasonCodes(SvcNotifier* ui);
// The test print of the bitmap "r512_mono.bmp" of the resource folder (the
// file stays).
void Dlg_TestPrint(SvcNotifier* ui);

// ---- texts and clock -------------------------------------------------------------------
void Dlg_Header(SvcNotifier* ui, const char* title);
void Dlg_HeaderExt(SvcNotifier* ui, const char* title);
void Dlg_Tail(SvcNotifier* ui, const char* title);
// The preview callbacks of the three text forms (every event; 0).
int Dlg_PreviewHeader(zuEvent* event, intptr_t form);
int Dlg_PreviewHeaderExt(zuEvent* event, intptr_t form);
int Dlg_PreviewTail(zuEvent* event, intptr_t form);
// The form the preview callbacks work on (the text dialogs bind theirs
// while it runs; null unbinds): 0 the header, 1 the extended header, 2 the
// tail.
void Dlg_PreviewBind(zuForm* form, int dialog);
void Dlg_DateTime(SvcNotifier* ui, const char* title);
// Key 1 puts the terminal's date and time into the inputs, key 2 the
// core's: 2 (redraw); other keys 0.
int Dlg_DateTimeKey(zuEvent* event, intptr_t form);

// ---- registration ------------------------------------------------------------------------
void Dlg_Registration_1_1(SvcNotifier* ui, const char* title);
void Dlg_Registration_1_05(SvcNotifier* ui, const char* title);
// Asks, then reads the registration totals and parameters into the
// process-wide record (cleared first).
void Dlg_ReadRegistrationTotals(SvcNotifier* ui);
const SetupRegPrefill& Svc_RegistrationPrefill();
// What follows the wizard's last OK and its question: the clock command,
// the registration frame through the printing runner, the success box, the
// values stored in the settings file.  The run's result (0 registered, 2
// the core's field error, which brings form 1 back).
int Setup_RegisterValues(SvcNotifier* ui, const SetupRegValues& v, bool ffd11, uint32_t mask);
// The registration menu entry: the FFD choice on firmware level 3.
void Dlg_Registration(SvcNotifier* ui, const char* title);

// ---- printer, resources, close, start -------------------------------------------------
void Dlg_PrinterStatus(SvcNotifier* ui, const char* title);
void Dlg_TechInfo(SvcNotifier* ui, const char* title);
void Dlg_FnClose(SvcNotifier* ui, const char* title);
void Dlg_TechStart(SvcNotifier* ui, const char* title);
