// The set-up dialogs on the real toolkit headless with the real service
// ("kkt 3") and the drive simulator: the shell's screen fixture with every
// description file of the service program on the device root, and what the
// tests read of the modal form.
#pragma once

#include <dirent.h>

#include "kx_cp1251.h"
#include "screen_fixture.h"
#include "svc_setup.h"
#include "zuBox.h"
#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuStatic.h"

namespace setuptest {

constexpr uint32_t kEnter = 13, kEscape = 27, kDown = 6, kMenuKey = 20;

inline zuForm* Modal() {
  zuUI* ui = zuUI::GetUI();
  return ui ? ui->modalForm.load() : nullptr;
}
inline unsigned Bits(const char* name) {
  zuForm* f = Modal();
  auto* b = f ? dynamic_cast<zuBox*>(f->GetByName(name)) : nullptr;
  return b ? b->GetSelected() : 0xFFFFFFFFu;
}
inline void SetBits(const char* name, unsigned v) {
  zuForm* f = Modal();
  if (auto* b = f ? dynamic_cast<zuBox*>(f->GetByName(name)) : nullptr) b->SetValue(v);
}
inline void SetText(const char* name, const std::string& v) {
  zuForm* f = Modal();
  zuViewObject* o = f ? f->GetByName(name) : nullptr;
  if (auto* i = dynamic_cast<zuInput*>(o)) i->SetValue(v.c_str());
  else if (auto* m = dynamic_cast<zuMultiLine*>(o)) m->SetValue(v.c_str());
}
inline std::string StaticText(const char* name) {
  zuForm* f = Modal();
  auto* s = f ? dynamic_cast<zuStatic*>(f->GetByName(name)) : nullptr;
  return s && s->GetText() ? s->GetText() : "";
}
inline std::string Text(const char* name) {
  std::string t = svcscreen::WidgetText(name);
  return t.empty() ? StaticText(name) : t;
}
// A CP1251 text of a UTF-8 literal at run time.
inline std::string W(const char* utf8) {
  char b[1024];
  zuext_Utf8toWin1251(utf8, b, sizeof b);
  return b;
}

class SetupScreens : public svcscreen::Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    if (HasFatalFailure()) return;
    const std::string res = kkt::test::source_path("res");
    DIR* d = opendir(res.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind("kkt_", 0) != 0 && n != "r512_mono.bmp") continue;
      std::ifstream in(res + "/" + n, std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      root.write_file("/home/user0/kkt/kktres/" + n, body);
    }
    closedir(d);
  }
  // A command through the client library: its main error (-100 - the IO code).
  static int Do(KxCommand& c, unsigned timeout = 30000) {
    int r = KxInterface::IO(c, timeout);
    return r != 0 ? -100 + r : c.GetMainError();
  }
  static std::string Field(KxCommand& c, unsigned n) {
    char b[512] = {};
    c.GetFieldValue(n, b, sizeof b);
    return b;
  }
  // Steps that wait for a form whose header starts with a CP1251 text.
  static svcscreen::Step On(const std::string& header, std::vector<uint32_t> keys, std::function<void()> before = {}) {
    return {[header] { return svcscreen::Header().rfind(header, 0) == 0 && svcscreen::BoxText().empty(); },
            std::move(keys), std::move(before)};
  }
  static svcscreen::Step Box(const std::string& part, std::vector<uint32_t> keys, std::function<void()> before = {}) {
    return svcscreen::OnBox(part, std::move(keys), std::move(before));
  }
};

}  // namespace setuptest
