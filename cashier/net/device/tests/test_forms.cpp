// The forms of the network time question and the USSD request hold the
// widgets the code fills and reads by name.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>
#include <mxml.h>

#ifndef KKT_RES_DIR
#error "KKT_RES_DIR names the resource folder"
#endif

TEST(DeviceForms, EachFormHoldsItsWidgets) {
  struct Row {
    const char* file;
    std::vector<std::string> names;
  } rows[] = {{"common_dlg_ntp_time.xml", {"ok", "cancel"}},
              {"common_dlg_ussd_request.xml", {"ussd", "slot", "slotn"}}};
  for (auto& r : rows) {
    FILE* f = fopen((std::string(KKT_RES_DIR) + "/" + r.file).c_str(), "r");
    ASSERT_NE(f, nullptr) << r.file;
    mxml_node_t* t = mxmlLoadFile(nullptr, f, MXML_OPAQUE_CALLBACK);
    fclose(f);
    ASSERT_NE(t, nullptr) << r.file;
    ASSERT_NE(mxmlFindElement(t, t, "FORM", nullptr, nullptr, MXML_DESCEND), nullptr) << r.file;
    for (auto& n : r.names)
      EXPECT_NE(mxmlFindElement(t, t, nullptr, "name", n.c_str(), MXML_DESCEND), nullptr) << r.file << " " << n;
    mxmlDelete(t);
  }
}
