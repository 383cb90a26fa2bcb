// The editor's and the bring-up's form files in res/: each is a form (or the
// menu) the loader accepts, with the widgets the code fills and reads by name.
#include <gtest/gtest.h>
#include <mxml.h>

#include <cstdio>
#include <map>
#include <string>

#ifndef KKT_RES_DIR
#error "KKT_RES_DIR names the resource folder"
#endif

namespace {

// Gives null both for a file that cannot be opened and for one that does not parse. The caller
// owns the tree and has to delete it.
mxml_node_t* load(const std::string& file) {
  FILE* f = fopen((std::string(KKT_RES_DIR) + "/" + file).c_str(), "r");
  if (f == nullptr) return nullptr;
  mxml_node_t* t = mxmlLoadFile(nullptr, f, MXML_OPAQUE_CALLBACK);
  fclose(f);
  return t;
}

TEST(FormFiles, EveryFormHoldsItsWidgets) {
  // Maps each file to its widgets, by name and then by element kind. A widget that the code starts
  // to use belongs here, since extra widgets in a file are not reported.
  const std::map<std::string, std::map<std::string, std::string>> forms = {
      {"cortaly_dlg_conn_type.xml", {{"name", "INPUT"}, {"type", "RADIO"}}},
      {"cortaly_dlg_conn_rename.xml", {{"name", "INPUT"}}},
      {"cortaly_dlg_conn_wifi_1.xml", {{"ap", "INPUT"}, {"pass", "INPUT"}}},
      {"cortaly_dlg_conn_wifi_2.xml", {{"auth", "RADIO"}}},
      {"cortaly_dlg_conn_wifi_3.xml",
       {{"dhcp", "CHECKBOX"}, {"ip", "IPINPUT"}, {"mask", "IPINPUT"}, {"gw", "IPINPUT"}, {"dns", "IPINPUT"},
        {"timeout", "INPUT"}}},
      {"cortaly_dlg_conn_eth.xml",
       {{"dhcp", "CHECKBOX"}, {"ip", "IPINPUT"}, {"mask", "IPINPUT"}, {"gw", "IPINPUT"}, {"dns", "IPINPUT"}}},
      {"cortaly_dlg_conn_gprs.xml",
       {{"timeout", "INPUT"}, {"pin", "INPUT"}, {"ap", "INPUT"}, {"login", "INPUT"}, {"pass", "INPUT"},
        {"slot", "INPUT"}, {"number", "INPUT"}, {"slotn", "STATIC"}}},
      {"cortaly_dlg_conn_wait.xml", {{"msg", "MULTILINE"}}},
      {"cortaly_dlg_conn_wifi_pass.xml", {{"pass", "INPUT"}, {"name", "STATIC"}}},
  };
  for (auto& [file, widgets] : forms) {
    SCOPED_TRACE(file);
    mxml_node_t* t = load(file);
    ASSERT_NE(t, nullptr);
    // The search looks below the node it starts from, so FORM is found under the XML declaration.
    mxml_node_t* form = mxmlFindElement(t, t, "FORM", nullptr, nullptr, MXML_DESCEND);
    ASSERT_NE(form, nullptr);
    for (auto& [name, kind] : widgets) {
      // Kind and name must match on the same element, so a widget with the right name but the
      // wrong kind counts as missing. The soft check lets the loop go on and report the other
      // widgets too.
      mxml_node_t* w = mxmlFindElement(form, form, kind.c_str(), "name", name.c_str(), MXML_DESCEND);
      EXPECT_NE(w, nullptr) << kind << " " << name;
    }
    // secrets are typed into hidden inputs (the 0x10 option)
    for (mxml_node_t* w = mxmlFindElement(form, form, "INPUT", "name", "pass", MXML_DESCEND); w != nullptr;
         w = nullptr) {
      // The first character of the options is skipped and the rest is read as hexadecimal. Digits
      // 12 after the prefix give 0x12, and 0x12 & 0x10 is 0x10, so that input would pass. The loop
      // ends after one pass, so it acts as a test of the first pass input.
      unsigned long opts = strtoul(mxmlElementGetAttr(w, "options") + 1, nullptr, 16);
      EXPECT_NE(opts & 0x10, 0u);
    }
    mxmlDelete(t);
  }
  // The menu is checked apart from the table because its element is MENU, not FORM.
  mxml_node_t* t = load("cortaly_menu_conn.xml");
  ASSERT_NE(t, nullptr);
  mxml_node_t* menu = mxmlFindElement(t, t, "MENU", nullptr, nullptr, MXML_DESCEND);
  ASSERT_NE(menu, nullptr);
  // The first search descends into the menu and the later ones do not, so an ITEM nested inside
  // another would not be counted.
  int items = 0;
  for (mxml_node_t* i = mxmlFindElement(menu, menu, "ITEM", nullptr, nullptr, MXML_DESCEND); i != nullptr;
       i = mxmlFindElement(i, menu, "ITEM", nullptr, nullptr, MXML_NO_DESCEND))
    ++items;
  EXPECT_EQ(items, 4);  // edit, rename, new, delete
  mxmlDelete(t);
}

}  // namespace
