// Fiscal-drive and OFD information of the service menu: the drive's status,
// its last error, the OFD exchange state, a registration parameter by tag,
// the registration totals, a document by number and its tag listing; the
// OFD server parameters and check-site address, a document's ticket, the
// documents waiting, the settlement state and the certification.  The
// texts are built GUI-free from the answers; the forms run on SvcPages.
#pragma once

#include <string>

#include "KxCommand.h"
#include "svc_pages.h"
#include "svc_ports.h"

// ---- the menu's entries ------------------------------------------------------------
void Dlg_FnStatus(SvcNotifier* ui, const char* title);
void Dlg_FnError(SvcNotifier* ui, const char* title);
void Dlg_FnExchangeStatus(SvcNotifier* ui, const char* title);
void Dlg_RegParam(SvcNotifier* ui, const char* title);
void Dlg_RegistrationTotals(SvcNotifier* ui, const char* title);
void Dlg_FnDocument(SvcNotifier* ui, const char* title);
void Dlg_OfdParams(SvcNotifier* ui, const char* title);
void Dlg_OfdTicket(SvcNotifier* ui, const char* title);
void Dlg_OfdWaitingDocs(SvcNotifier* ui, const char* title);
void Dlg_OfdPaymentState(SvcNotifier* ui, const char* title);
void Dlg_Certification(SvcNotifier* ui, const char* title);

// ---- texts of the answers (CP1251) ---------------------------------------------------
std::string Fn_StatusText(KxCommand& answer);        // 0x29
std::string Fn_ExchangeText(KxCommand& answer);      // 0x2B
// 0x8F: the fields 10 and 11 first, then the four mode tags asked in the
// same command object through the fiscal port (KxInterface::IO, no box).
std::string Fn_TotalsText(KxCommand& answer);
std::string Fn_DocumentText(KxCommand& answer);      // 0x8B modes 0, 1, 2, 5
const char* Fn_DocumentTypeName(int type);
// The document's tags (0x8B mode 4 until the first query that fails), one a
// line, below 1024 bytes.
std::string Fn_DocumentTags(unsigned number);
// The totals dialog asks for its registration from this firmware build on.
bool Fn_TotalsAsksForm();

// ---- the dialogs on pages ----------------------------------------------------------------
void Fn_RunRegParam(SvcNotifier* ui, const char* title, SvcPages& pages);
void Fn_RunTotals(SvcNotifier* ui, const char* title, SvcPages& pages);
void Fn_RunDocument(SvcNotifier* ui, const char* title, SvcPages& pages);
void Ofd_RunParams(SvcNotifier* ui, SvcPages& pages);
void Ofd_RunTicket(SvcNotifier* ui, const char* title, SvcPages& pages);
void Ofd_RunCertification(SvcNotifier* ui, SvcPages& pages);

// The OFD parameter form's values and their check: null when they may be
// sent, else the refusal's text (the checks in their order).
struct SvcOfdParams {
  std::string addr, port, period, recv, send, fns;
};
const char* Ofd_Refusal(const SvcOfdParams& p);
