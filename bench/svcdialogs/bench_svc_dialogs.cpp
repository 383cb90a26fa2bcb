// The service menus' receipt wizard and the drive's tag listing against the
// running service (the server started by the client library on its own
// device root, registered and its shift opened through the queue, the drive
// simulator on its line).
//
// Wizard/N: a receipt of N items (formed without print) through the
// wizard's page machine, its pages ended by a scripted user (the values
// typed, OK on each page, "yes" to each further item), against the same
// commands (open, N items, total, tender, close) sent with KxInterface::IO
// directly, alternating, in the same run.  The scripted user leaves the
// toolkit's own drawing out: what is measured is the machine, the runner
// and the settings it writes at its end.  Reported: both medians, the
// commands and the ratio wizard_x_direct.
//
// WizardKeys/N: the same receipt through the whole dialog on the real
// toolkit (headless DirectFB in this process): the forms loaded, drawn and
// ended by keys a user thread posts as soon as each page or box is up
// ('5' twice on the "not printed" box of page 0: it chooses, then checks;
// Enter on every page, Enter or
// Escape on the question of more goods), against the same direct commands.
// Reported as WizardKeys_x_direct.
//
// TagListing: a receipt of 20 items read back tag by tag (0x8B mode 3, then
// mode 4 until the drive has no more, as the document dialog does), against
// one 0x43 round trip measured in the same run: the tags listed, the
// queries a tag, the time a tag and its ratio to the round trip.
#include <benchmark/benchmark.h>
#include <directfb.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "service_bench.h"
#include "kx_cp1251.h"
#include "svc_dialog.h"
#include "svc_fninfo.h"
#include "svc_pages_script.h"
#include "svc_real_ports.h"
#include "svc_receipts.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "svc_settings.h"
#include "zuCheckBox.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_form.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using svcbench::NowMs;
using svcbench::Service;

std::string g_setup_error;

Service* Shared() {
  static std::unique_ptr<Service> s;
  static Service* ready = nullptr;
  if (!s && g_setup_error.empty()) {
    s = std::make_unique<Service>(kkt::test::bin_path("kkt"));
    if (!s->ok)
      g_setup_error = "the service did not start";
    else
      g_setup_error = svcbench::RegisterAndOpenShift();
    if (g_setup_error.empty()) {
      ready = s.get();
      SvcSettings_Load();
    }
  }
  return ready;
}

// The program's port, counting its exchanges.
class Counting : public SvcFiscalPort {
 public:
  SvcFiscalPort* real = Svc_KxPort();
  int exchanges = 0;
  int IO(KxCommand& c, unsigned t) override {
    ++exchanges;
    return real->IO(c, t);
  }
  int Flush() override { return real->Flush(); }
  int SendCmd(const void* d, unsigned n) override {
    ++exchanges;
    return real->SendCmd(d, n);
  }
  int SendPrn() override { return real->SendPrn(); }
  int SendInfo() override { return real->SendInfo(); }
  int SendVer() override { return real->SendVer(); }
  int Recv(unsigned char* k, void* b, unsigned n, unsigned t) override { return real->Recv(k, b, n, t); }
  int SendBypass(const void* d, unsigned n) override { return real->SendBypass(d, n); }
  int RecvBypass(void* b, unsigned n, unsigned t) override { return real->RecvBypass(b, n, t); }
  int Print(const char* d, unsigned n, unsigned t) override { return real->Print(d, n, t); }
  int Activate(unsigned n, unsigned t) override { return real->Activate(n, t); }
  bool HasQueue() override { return real->HasQueue(); }
  void Sleep(unsigned ms) override { real->Sleep(ms); }
};

// One receipt through the wizard: 0 done, else -1.
int WizardReceipt(int items, Counting& port) {
  svctest::RecordingNotifier ui;
  for (int i = 1; i < items; ++i) ui.answers.push_back(1);
  ui.answers.push_back(2);
  Svc_BindPorts(&port, &ui);
  svctest::ScriptedPages p;
  p.steps = {{kPgOpen1, 1, {}, {{"isprint", 1}, {"type", 1}}}, {kPgOpen2, 1, {{"seller", "IVANOV"}}}, {kPgOpen3}};
  for (int i = 0; i < items; ++i) {
    for (auto s : std::vector<svctest::PageStep>{{kPgGood1, 1, {{"name", "TEA"}}},
                                                  {kPgMethod},
                                                  {kPgObject, 1, {}, {{"object", 1}}},
                                                  {kPgAgent1},
                                                  {kPgGood2},
                                                  {kPgDiscount}})
      p.steps.push_back(s);
  }
  p.steps.push_back({kPgPayment});
  p.steps.push_back({kPgClient});
  Rcpt_RunWizard(&ui, "BENCH", p, false);
  Svc_BindPorts(nullptr, nullptr);
  return ui.Count(Rcpt_TextDone()) == 1 && p.failure.empty() ? 0 : -1;
}

// The same commands with KxInterface::IO: 0 done, else -1.
int DirectReceipt(int items, int* commands) {
  auto io = [&](KxCommand& c) {
    ++*commands;
    return KxInterface::IO(c, 30000) == 0 && c.GetMainError() == 0;
  };
  KxCommand c;
  if (c.CmdReceiptOpen(0x80, "IVANOV", "", "", "", 1, 0, "", "") <= 0 || !io(c)) return -1;
  for (int i = 0; i < items; ++i) {
    KxCommand it;
    if (it.CmdReceiptItem("TEA", "", "1.00", "1.000", "", 0, 4, 1, 0, 1, "", "") <= 0 || !io(it)) return -1;
  }
  KxCommand t;
  if (t.CmdReceiptTotal("") <= 0 || !io(t)) return -1;
  char total[32] = {};
  t.GetFieldValue(5, total, sizeof total);
  KxCommand pay;
  if (pay.CmdReceiptTender(0, total, "", "") <= 0 || !io(pay)) return -1;
  KxCommand close;
  if (close.CmdReceiptClose() <= 0 || !io(close)) return -1;
  return 0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Wizard(benchmark::State& state) {
  if (!Shared()) return state.SkipWithError(g_setup_error.c_str());
  const int items = (int)state.range(0);
  std::vector<double> wizard, direct;
  int wizardExchanges = 0, directCommands = 0;
  for (auto _ : state) {
    Counting port;
    double t0 = NowMs();
    if (WizardReceipt(items, port) != 0) return state.SkipWithError("the wizard's receipt failed");
    wizard.push_back(NowMs() - t0);
    wizardExchanges = port.exchanges;
    int commands = 0;
    t0 = NowMs();
    if (DirectReceipt(items, &commands) != 0) return state.SkipWithError("the direct receipt failed");
    direct.push_back(NowMs() - t0);
    directCommands = commands;
  }
  const double w = Median(wizard), d = Median(direct);
  state.counters["wizard_ms"] = w;
  state.counters["direct_ms"] = d;
  state.counters["wizard_exchanges"] = wizardExchanges;
  state.counters["direct_commands"] = directCommands;
  state.counters["wizard_x_direct"] = d > 0 ? w / d : 0;
}
BENCHMARK(BM_Wizard)->Arg(1)->Arg(10)->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- the dialog on the toolkit -------------------------------------------------------

bool g_ui = false;

bool StartUi() {
  if (g_ui) return true;
  Service* svc = Shared();
  if (!svc) return false;
  const std::string res = kkt::test::source_path("res");
  for (const char* f : {"kkt_ui.xml", "kkt_dlg_receipt_open_1.xml", "kkt_dlg_receipt_open_2.xml",
                        "kkt_dlg_receipt_open_3.xml", "kkt_dlg_receipt_good_1.xml", "kkt_dlg_receipt_calc_method.xml",
                        "kkt_dlg_receipt_calc_object.xml", "kkt_dlg_receipt_agent_1.xml", "kkt_dlg_receipt_agent_2.xml",
                        "kkt_dlg_receipt_agent_3.xml", "kkt_dlg_receipt_good_2.xml", "kkt_dlg_receipt_discount.xml",
                        "kkt_dlg_receipt_payment.xml", "kkt_dlg_receipt_client.xml"}) {
    std::ifstream in(res + "/" + f, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (body.empty()) return false;
    svc->root.write_file(std::string("/home/user0/kkt/kktres/") + f, body);
  }
  svc->root.write_file("/etc/pos.conf", "status_bar_height=0\n");
  setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
  int err = 0;
  g_ui = zuextUIFromFile(Svc_ResourceDir().c_str(), "kkt_ui.xml", &err) != nullptr;
  return g_ui;
}

void Press(uint32_t key) {
  IDirectFBEventBuffer* ev = zuUI::GetEvents();
  if (ev == nullptr) return;
  for (DFBWindowEventType t : {DWET_KEYDOWN, DWET_KEYUP}) {
    DFBEvent e = {};
    e.clazz = DFEC_WINDOW;
    e.window.clazz = DFEC_WINDOW;
    e.window.type = t;
    e.window.key_symbol = static_cast<DFBInputDeviceKeySymbol>(key);
    ev->PostEvent(ev, &e);
  }
}

std::string BoxText(zuForm* f) {
  auto* m = f ? dynamic_cast<zuMultiLine*>(f->GetByName("msg")) : nullptr;
  return m && m->GetValue() ? m->GetValue() : "";
}

// The user: each new modal screen gets its keys once; true when the
// receipt's success box came.
struct User {
  std::atomic<bool> stop{false};
  bool done = false;
  int items = 1;
  std::thread t;
  void Start(int n) {
    items = n;
    t = std::thread([this] {
      zuForm* last = nullptr;
      int more = 0;
      const std::string ask = KX_CP1251("ДОБАВИТЬ ЕЩЕ ТОВАР?"), ok = Rcpt_TextDone();
      const std::string first = KX_CP1251("ЧЕК (1)");
      while (!stop) {
        zuForm* f = zuUI::GetUI() ? zuUI::GetUI()->modalForm.load() : nullptr;
        if (f == nullptr || f == last || zuUI::IsModal() != 1) {
          std::this_thread::yield();
          continue;
        }
        last = f;
        const std::string box = BoxText(f);
        const char* h = f->GetHeaderText();
        if (!box.empty()) {
          if (box.find(ask) != std::string::npos) {
            Press(++more < items ? 13 : 27);
          } else {
            done |= box.find(ok) != std::string::npos;
            Press(13);
          }
        } else if (h && std::string(h).rfind(first, 0) == 0) {
          auto* np = dynamic_cast<zuCheckBox*>(f->GetByName("isprint"));
          // the focused box "not printed": the first '5' chooses its item,
          // the second checks it
          if (np && np->GetSelected() == 0) {
            Press('5');
            Press('5');
          }
          Press(13);
        } else {
          Press(13);
        }
      }
    });
  }
  bool Finish() {
    stop = true;
    if (t.joinable()) t.join();
    return done;
  }
};

void BM_WizardKeys(benchmark::State& state) {
  if (!Shared() || !StartUi()) return state.SkipWithError(g_setup_error.empty() ? "no UI" : g_setup_error.c_str());
  const int items = (int)state.range(0);
  std::vector<double> wizard, direct;
  for (auto _ : state) {
    Svc_BindPorts(Svc_KxPort(), Svc_ToolkitNotifier());
    SvcSettings_Set("FiscalReceipt", "Seller", "IVANOV");
    const size_t jobs = kkt::test::printer_jobs(Shared()->root).size();
    User user;
    user.Start(items);
    double t0 = NowMs();
    Dlg_SaleReceipt(Svc_Notifier(), "BENCH");
    wizard.push_back(NowMs() - t0);
    const bool ok = user.Finish();
    Svc_BindPorts(nullptr, nullptr);
    if (!ok) return state.SkipWithError("the wizard's receipt did not end with its success box");
    if (kkt::test::printer_jobs(Shared()->root).size() != jobs) return state.SkipWithError("the wizard's receipt printed");
    int commands = 0;
    t0 = NowMs();
    if (DirectReceipt(items, &commands) != 0) return state.SkipWithError("the direct receipt failed");
    direct.push_back(NowMs() - t0);
  }
  const double w = Median(wizard), d = Median(direct);
  state.counters["wizard_ms"] = w;
  state.counters["direct_ms"] = d;
  state.counters["wizard_keys_x_direct"] = d > 0 ? w / d : 0;
}
BENCHMARK(BM_WizardKeys)->Arg(1)->Arg(10)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TagListing(benchmark::State& state) {
  if (!Shared()) return state.SkipWithError(g_setup_error.c_str());
  int dummy = 0;
  if (DirectReceipt(20, &dummy) != 0) return state.SkipWithError("the receipt failed");
  KxCommand st;
  st.CmdFNGetStatus();
  if (KxInterface::IO(st, 5000) != 0) return state.SkipWithError("no drive status");
  const unsigned fd = (unsigned)st.GetFieldHexDW(12);
  std::vector<double> listing, roundTrip;
  int queries = 0, tags = 0;
  for (auto _ : state) {
    Counting port;
    Svc_BindPorts(&port, nullptr);
    double t0 = NowMs();
    KxCommand open;
    open.CmdFNGetDoc(fd, 3);
    Svc_RunCommand(nullptr, open, 5000);
    std::string text = Fn_DocumentTags(fd);
    listing.push_back(NowMs() - t0);
    Svc_BindPorts(nullptr, nullptr);
    queries = port.exchanges;
    tags = text.empty() ? 0 : (int)std::count(text.begin(), text.end(), '\n') + 1;
    KxCommand dt;
    dt.CmdGetDateTime();
    t0 = NowMs();
    KxInterface::IO(dt, 5000);
    roundTrip.push_back(NowMs() - t0);
  }
  const double l = Median(listing), r = Median(roundTrip);
  state.counters["tags"] = tags;
  state.counters["queries_per_tag"] = tags ? (double)queries / tags : 0;
  state.counters["ms_per_tag"] = tags ? l / tags : 0;
  state.counters["tag_x_0x43"] = tags && r > 0 ? (l / tags) / r : 0;
}
BENCHMARK(BM_TagListing)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ui) zuUI::Done();
  return 0;
}
