// The dialog files of users, settings and the information screen build on
// the real toolkit (headless DirectFB) and hold the widgets the code finds
// by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "zuForm.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace {

TEST(DialogFiles, BuildWithTheirWidgets) {
  kkt::test::DeviceRoot root;
  root.write_file("/etc/pos.conf", "status_bar_height=20\n");
  setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
  ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
  struct {
    const char* file;
    std::vector<const char*> widgets;
  } cases[] = {
      {"cortaly_dlg_auth.xml", {"login", "pass"}},
      {"cortaly_dlg_simple_pass.xml", {"pass"}},
      {"cortaly_dlg_info.xml", {"info"}},
      {"common_dlg_insert_usb.xml", {"info1", "info2"}},
  };
  const std::string res = std::string(KKT_SOURCE_DIR) + "/res";
  for (auto& c : cases) {
    int err = 99;
    zuForm* f = zuextFormFromFile(res.c_str(), c.file, &err);
    ASSERT_NE(f, nullptr) << c.file << " error " << err;
    for (const char* w : c.widgets) EXPECT_NE(f->GetByName(w), nullptr) << c.file << ": " << w;
    delete f;
  }
  zuUI::Done();
}

}  // namespace
