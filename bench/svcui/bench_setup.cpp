// Two costs of the service set-up dialogs, each as a ratio of its floor
// measured in the same run, alternating so that both see the same machine:
// - the header dialog's preview on one key event (the form's own handling
//   of the key and the preview callback), against one redraw of the same
//   form (zuUI::View), on the headless toolkit;
// - the registration from the wizard's last OK to its success box (the
//   clock command, the registration frame through the printing runner, the
//   printer's result, the values stored in the settings file), against the
//   registration command's own round trip through KxInterface::IO, with a
//   scripted service on its own queue answering at once.  The printing
//   runner waits for its answers in the client's receive (taken as they
//   come): a runner that slept between empty looks shows here as some
//   hundred milliseconds against the round trip's fraction of one.
// Reported: the medians in ms and the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "KxInterface.h"
#include "fake_service.h"
#include "kkt_test.h"
#include "svc_ports.h"
#include "svc_real_ports.h"
#include "svc_scripted.h"
#include "svc_settings.h"
#include "svc_setup.h"
#include "zuEvent.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_HeaderPreviewOnAKey(benchmark::State& state) {
  setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
  kkt::test::DeviceRoot root;
  if (zuUI::Init(ZU_OPT_SINGLE_THREAD) == nullptr) return state.SkipWithError("no toolkit");
  int err = 0;
  const std::string res = kkt::test::source_path("res");
  zuForm* form = zuextFormFromFile(res.c_str(), "kkt_dlg_header.xml", &err);
  if (form == nullptr || zuUI::Add(form) < 0) {
    zuUI::Done();
    return state.SkipWithError("no header form");
  }
  form->Reset();
  if (auto* edit = dynamic_cast<zuMultiLine*>(form->GetByName("edit")))
    edit->SetValue("OOO ROMASHKA\nMOSCOW, LENINA 1, OFFICE 2\n\tINN 7701234567\nTHANK YOU FOR YOUR PURCHASE!!");
  Dlg_PreviewBind(form, 0);
  std::vector<double> mine, base;
  for (auto _ : state) {
    zuEvent e{};
    e.keyCode = 6;  // a key of the editor that keeps its text (cursor down)
    auto t0 = std::chrono::steady_clock::now();
    form->HandleEvent(&e);
    Dlg_PreviewHeader(&e, 0);
    auto t1 = std::chrono::steady_clock::now();
    zuUI::View(form);
    auto t2 = std::chrono::steady_clock::now();
    mine.push_back(Ms(t0, t1));
    base.push_back(Ms(t1, t2));
  }
  Dlg_PreviewBind(nullptr, 0);
  zuUI::Del(form);
  zuUI::Done();
  double m = Median(mine), b = Median(base);
  state.counters["preview_ms"] = m;
  state.counters["redraw_ms"] = b;
  state.counters["ratio"] = b > 0 ? m / b : 0;
}
BENCHMARK(BM_HeaderPreviewOnAKey)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500);

// Every command answered at once without error; the printer's state asked
// after a print answered as ready.
void ServeOk(kxtest::FakeService& s, const kxtest::Message& m) {
  if (m.type == KX_MSG_REQUEST && m.text.size() == 1 && m.text[0] == KX_KIND_PRN) {
    KX_PRN_ANSWER a{};
    s.answer_prn(a);
    return;
  }
  kxtest::FakeService::answer_ok(s, m);
}

void BM_RegistrationFromLastOk(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  kxtest::FakeService service{root.service_key(), ServeOk};
  KxInterface::msgQueue = -1;
  if (!service.ok() || KxInterface::Init() != 0) return state.SkipWithError("no service queue");
  svctest::RecordingNotifier ui;  // boxes cost nothing: the dialog's own work
  Svc_BindPorts(Svc_KxPort(), &ui);
  SvcSettings_Reset();
  SvcSettings_Load();
  SetupRegValues v;
  v.firmname = "OOO ROMASHKA";
  v.firminn = "7701234567";
  v.firmaddr = "MOSCOW, LENINA 1";
  v.firmplace = "SHOP 1";
  v.reg = "0000000001012345";
  v.innofd = "7704358518";
  v.nameofd = "OFD";
  v.name = "IVANOV";
  v.email = "shop@example.com";
  v.fns = kSetupFnsSite;
  std::vector<double> mine, base;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int r = Setup_RegisterValues(&ui, v, false, 0);
    auto t1 = std::chrono::steady_clock::now();
    KxCommand c;
    if (r != 0 || Setup_BuildRegistration(c, v, false, 0) <= 0 || KxInterface::IO(c, 5000) != 0)
      return state.SkipWithError("a registration failed");
    auto t2 = std::chrono::steady_clock::now();
    mine.push_back(Ms(t0, t1));
    base.push_back(Ms(t1, t2));
  }
  Svc_BindPorts(nullptr, nullptr);
  SvcSettings_Reset();
  KxInterface::msgQueue = -1;
  double m = Median(mine), b = Median(base);
  state.counters["registration_ms"] = m;
  state.counters["io_ms"] = b;
  state.counters["ratio"] = b > 0 ? m / b : 0;
}
BENCHMARK(BM_RegistrationFromLastOk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
