// The forms of the receipt, correction, drive-information and OFD dialogs
// as the loader builds them on the real toolkit (headless): every widget
// the dialogs read, under its name and of its kind; the correction menu
// with its two entries.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kkt_test.h"
#include "svc_dialog.h"
#include "zuCheckBox.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuRadio.h"
#include "zuUI.h"
#include "zuext_form.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

enum Kind { I, M, R, C };

struct FormWidgets {
  const char* file;
  std::vector<std::pair<const char*, Kind>> widgets;
};

// The dialogs look widgets up by name at run time, where a wrong name or kind gives no error but
// just empty text or 0. A widget newly read by a dialog needs its entry here, with the class its
// form must build; a form used by both wizards is listed once.
const std::vector<FormWidgets> kForms = {
    {"kkt_dlg_receipt_open_1.xml", {{"isprint", C}, {"type", R}, {"copies", I}}},
    {"kkt_dlg_receipt_open_2.xml", {{"seller", I}, {"seller_inn", I}, {"tax_mode", R}}},
    {"kkt_dlg_receipt_open_3.xml", {{"table", I}, {"place", I}, {"account", I}, {"addr", M}, {"comment", M}}},
    {"kkt_dlg_receipt_good_1.xml",
     {{"name", I}, {"code", I}, {"price", I}, {"qty", I}, {"unit", I}, {"tax", I}, {"dep_num", I}, {"dep_name", I}}},
    {"kkt_dlg_receipt_calc_method.xml", {{"method", R}}},
    {"kkt_dlg_receipt_calc_object.xml", {{"object", R}}},
    {"kkt_dlg_receipt_agent_1.xml", {{"agent", C}}},
    {"kkt_dlg_receipt_agent_2.xml",
     {{"agent_phone", I}, {"oper_get_phone", I}, {"oper_trans_phone", I}, {"agent_oper", I}, {"oper_trans_name", I},
      {"oper_trans_addr", I}, {"oper_trans_inn", I}}},
    {"kkt_dlg_receipt_agent_3.xml", {{"provider_inn", I}, {"provider_phone", I}, {"provider_name", M}}},
    {"kkt_dlg_receipt_good_2.xml", {{"good_rekv", M}, {"good_nom_code", M}, {"comment", M}}},
    {"kkt_dlg_receipt_discount.xml", {{"type", R}, {"percent", I}, {"sum", I}, {"name", I}}},
    {"kkt_dlg_receipt_payment.xml", {{"type", R}, {"drop", C}, {"index", I}, {"sum", I}, {"add", I}, {"comment", M}}},
    {"kkt_dlg_receipt_client.xml", {{"phone", I}, {"email", I}}},
    {"kkt_dlg_receipt_corr_1.xml", {{"isprint", C}, {"type", R}, {"copies", I}}},
    {"kkt_dlg_receipt_corr_3.xml", {{"type", R}, {"doc", I}, {"date", I}, {"desc", I}, {"comment", M}}},
    {"kkt_dlg_correction_1.xml", {{"name", I}, {"inn", I}, {"type", R}, {"copies", I}}},
    {"kkt_dlg_correction_tax.xml", {{"type", R}}},
    {"kkt_dlg_correction_3.xml",
     {{"total", I}, {"oncome", I}, {"cash", I}, {"nocash", I}, {"advance", I}, {"credit", I}, {"taxindex", R}}},
    {"kkt_dlg_correction_4.xml", {{"type", R}, {"comment", M}, {"numdoc", I}, {"date", I}}},
    {"kkt_dlg_get_reg_param.xml", {{"tlv", I}}},
    {"kkt_dlg_fn_get_total.xml", {{"num", I}, {"isprint", C}}},
    {"kkt_dlg_fn_get_doc.xml", {{"mode", R}, {"num", I}}},
    {"kkt_dlg_ofd_param.xml", {{"addr", I}, {"port", I}, {"period", I}, {"recv", I}, {"send", I}, {"fns", I}}},
    {"kkt_dlg_ofd_get_ticket.xml", {{"num", I}, {"isprint", C}}},
    {"kkt_dlg_certification.xml", {{"num", I}, {"code", I}}},
};

// A file that cannot be opened gives an empty text, which the test's check for an empty body then
// reports under the file's name.
std::string Source(const std::string& f) {
  std::ifstream in(kkt::test::source_path("res/" + f), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the resources into a temporary device root, starts the toolkit without a display, then
// builds each form through the same loader the program uses and looks up its widgets.
TEST(ReceiptForms, EveryWidgetUnderItsNameAndKind) {
  kkt::test::DeviceRoot root;
  // These two are not in kForms: the first describes the interface itself and is loaded before any
  // form, the second is a menu and is checked on its own at the end.
  std::vector<std::string> files = {"kkt_ui.xml", "kkt_menu_correction.xml"};
  for (const FormWidgets& f : kForms) files.push_back(f.file);
  for (const std::string& f : files) {
    std::string body = Source(f);
    ASSERT_FALSE(body.empty()) << f;
    root.write_file("/home/user0/kkt/kktres/" + f, body);
  }
  root.write_file("/etc/pos.conf", "status_bar_height=0\nmachine=KKT-TEST\n");
  // DirectFB reads this variable when it starts, so it must be set before the interface is
  // created. The dummy system lets the test run on a machine without a screen.
  setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
  int err = 0;
  // An assertion and not an expectation, because the forms below are built on this interface.
  ASSERT_NE(zuextUIFromFile(Svc_ResourceDir().c_str(), "kkt_ui.xml", &err), nullptr) << err;
  for (const FormWidgets& f : kForms) {
    zuForm* form = Svc_LoadDialog(nullptr, f.file);
    ASSERT_NE(form, nullptr) << f.file;
    for (const auto& w : f.widgets) {
      // A missing name gives null, and a dynamic_cast of null is null again, so an absent widget
      // and one of the wrong kind both leave the flag false.
      zuViewObject* o = form->GetByName(w.first);
      bool kind = false;
      switch (w.second) {
        case I: kind = dynamic_cast<zuInput*>(o) != nullptr; break;
        case M: kind = dynamic_cast<zuMultiLine*>(o) != nullptr; break;
        case R: kind = dynamic_cast<zuRadio*>(o) != nullptr; break;
        case C: kind = dynamic_cast<zuCheckBox*>(o) != nullptr; break;
      }
      // An expectation lets the loop go on, so one run lists every wrong widget of every form that
      // loads.
      EXPECT_TRUE(kind) << f.file << ": " << w.first;
    }
    // The form was never handed to zuUI::Add, so the test still owns it and deletes it itself.
    delete form;
  }
  zuForm* menu = Svc_LoadDialog(nullptr, "kkt_menu_correction.xml");
  // The cast also fails for a null pointer, so this covers both a menu that did not load and one
  // built as a plain form.
  ASSERT_NE(dynamic_cast<zuMenu*>(menu), nullptr);
  EXPECT_EQ(menu->GetCount(), 2);
  delete menu;
  // Comes last, after the forms and the menu built on the interface have been deleted.
  zuUI::Done();
}

}  // namespace
