/*
 * Shows the update steps' boxes and report on the zu toolkit and prints the report through the
 * fiscal layer. Text passes through cp first, which takes null as empty. Both report views get
 * their form from ReportForm and take it out with zuUI::Del: ShowProgress draws it once, while
 * ShowReport waits and returns true only if Update_ReportKey ended the form with the print code.
 * Without a form, progress is skipped and the report counts as not to be printed.
 */
#include "update_toolkit.h"

#include <stdio.h>

#include "KxCommand.h"
#include "conn.h"
#include "fiscal.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuWidget.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

constexpr const char kReportForm[] = "cortaly_dlg_info.xml";

std::string cp(const char* utf8) { return Conn_ToCp1251(utf8 != nullptr ? utf8 : ""); }

// The report form loaded and taken by the manager, its header and report
// set, the buttons shown or hidden; null when it cannot be had.
zuForm* ReportForm(const std::string& dir, const char* header, const char* report, bool buttons) {
  int err = 0;
  zuForm* form = zuextFormFromFile(dir.c_str(), kReportForm, &err);
  if (form == nullptr) {
    fprintf(stderr, "update: no form %s%s (%d)\n", dir.c_str(), kReportForm, err);
    return nullptr;
  }
  // Until the manager takes the form it belongs to this function, so a refused one is deleted
  // here.
  if (zuUI::Add(form) < 0) {
    delete form;
    return nullptr;
  }
  form->Reset();
  form->SetHeaderText(cp(header).c_str());
  if (auto* info = dynamic_cast<zuMultiLine*>(form->GetByName("info"))) info->SetValue(cp(report).c_str());
  // "hint" stands for the print button in this build's form
  for (const char* name : {"ok", "print", "hint"})
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name))) w->SetVisible(buttons ? 1 : 0);
  return form;
}

}  // namespace

int Update_ReportKey(zuEvent* event, intptr_t) {
  return event != nullptr && event->keyCode == '0' ? kUpdateReportPrint : 0;
}

std::string Update_ReportPrintData(const char* reportUtf8) {
  std::string data = cp(reportUtf8);
  if (data.empty() || data.back() != '\n') data += '\n';
  // Both code pages use one byte per character, so the text is converted in place and keeps its
  // length.
  KxCommand::CP1251toCP866(data.data(), static_cast<unsigned>(data.size()));
  return data;
}

UpdateToolkitUi::UpdateToolkitUi(zuUI* ui, std::string res_dir) : ui_(ui), dir_(std::move(res_dir)) {}

void UpdateToolkitUi::Box(const char* title, const char* text, int flags) {
  zuext_MessageBox(ui_, cp(title).c_str(), cp(text).c_str(), static_cast<unsigned short>(flags));
}

void UpdateToolkitUi::ShowProgress(const char* report) {
  // shown without waiting and taken away at once: the picture stays until the
  // next step draws
  zuForm* form = ReportForm(dir_, "ИДЕТ ОБНОВЛЕНИЕ", report, false);
  if (form == nullptr) return;
  zuUI::View(form);
  zuUI::Del(form);
}

bool UpdateToolkitUi::ShowReport(const char* title, const char* report) {
  zuForm* form = ReportForm(dir_, title, report, true);
  if (form == nullptr) return false;
  form->SetState(ZU_RESULT_NONE);
  const int shown = zuUI::Show(form, &Update_ReportKey);
  // WaitEndModal runs only if the form was shown, and the state is read before Del takes the form
  // away.
  const int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : form->GetState();
  zuUI::Del(form);
  return state == kUpdateReportPrint;
}

void UpdateToolkitUi::PrintReport(const char* report) {
  int r = FR_Port()->Init();
  if (r >= 0) {
    std::string data = Update_ReportPrintData(report);
    r = FR_PrintData(data.data(), static_cast<unsigned>(data.size()), kUpdateReportPrintMs, nullptr);
  }
  // Only negative codes are kept; any other result is stored as 0.
  lastPrint_ = r < 0 ? r : 0;
  if (r < 0) fprintf(stderr, "update: the report was not printed (%d)\n", r);
}

void UpdateToolkitUi::Disconnect() { Conn_Disconnect(); }
