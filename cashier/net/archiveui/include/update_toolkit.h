// The update steps' port on the toolkit: boxes through zuext_MessageBox, the
// report in "cortaly_dlg_info.xml" (header "ИДЕТ ОБНОВЛЕНИЕ" while it grows,
// the caller's title when finished; key '0' asks for the print), the print
// through the fiscal layer (FR_PrintData, CP866), and the link taken down by
// Conn_Disconnect.  Texts come in UTF-8 and are shown in CP1251.
#pragma once

#include <stdint.h>

#include <string>

#include "update.h"

class zuUI;
struct zuEvent;

// The end state of the report form that asks for the print.
constexpr int kUpdateReportPrint = 100;
// How long the print of the report may take (ms).
constexpr unsigned kUpdateReportPrintMs = 15000;

class UpdateToolkitUi : public UpdateUi {
 public:
  // res_dir: the folder of the form files (already under the device root).
  UpdateToolkitUi(zuUI* ui, std::string res_dir);
  void Box(const char* title, const char* text, int flags) override;
  void ShowProgress(const char* report) override;
  bool ShowReport(const char* title, const char* report) override;
  void PrintReport(const char* report) override;
  void Disconnect() override;
  // The result of the last print (0 done; the fiscal layer's code).
  int LastPrintResult() const { return lastPrint_; }

 private:
  zuUI* ui_;
  std::string dir_;
  int lastPrint_ = 0;
};

// The report form's key callback: '0' ends it with kUpdateReportPrint.
int Update_ReportKey(zuEvent* event, intptr_t data);
// The report as the printer takes it: CP1251 converted to CP866, ending in a
// line feed (the last line is printed only when it ends).
std::string Update_ReportPrintData(const char* reportUtf8);
