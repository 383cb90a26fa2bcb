// The client-library fiscal port and the toolkit notifier (svc_real_ports.h).
#include "svc_real_ports.h"

#include "KxInterface.h"
#include "kkt/clock.h"
#include "kx_cp1251.h"
#include "svc_runner.h"
#include "zuButton.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_msgbox.h"

namespace {

// Fits the client library and the toolkit to the two port interfaces. The fiscal port holds no
// state and passes its calls on to KxInterface, adding a guard against spinning in WaitRecv. The
// notifier owns at most one wait form, taken through WaitOpen, WaitShow, WaitEnd and WaitClose in
// that order. Both are single static objects, so all callers share that one form.
class KxPort : public SvcFiscalPort {
 public:
  int IO(KxCommand& cmd, unsigned t) override { return KxInterface::IO(cmd, t); }
  int Flush() override { return KxInterface::Flush(); }
  int SendCmd(const void* d, unsigned n) override { return KxInterface::SendCmdRequest(const_cast<void*>(d), n); }
  int SendPrn() override { return KxInterface::SendPrnRequest(); }
  int SendInfo() override { return KxInterface::SendInfoRequest(); }
  int SendVer() override { return KxInterface::SendVerRequest(); }
  int Recv(unsigned char* kind, void* buf, unsigned len, unsigned t) override {
    return KxInterface::RecvResponse(kind, buf, len, t);
  }
  int WaitRecv(unsigned char* kind, void* buf, unsigned len, unsigned t) override {
    const uint64_t start = kkt_now_ms();
    const int n = KxInterface::RecvResponse(kind, buf, len, t);
    // a queue that failed at once (removed, no service) is not asked again
    // before the time is up: the caller's loop never spins
    const uint64_t spent = kkt_now_ms() - start;
    // With t = 100 and a failure after 3 ms the other 97 ms are slept; a call that used up its
    // time adds nothing.
    if (n < 0 && spent < t) kkt_sleep_ms((uint32_t)(t - spent));
    return n;
  }
  int SendBypass(const void* d, unsigned n) override {
    return KxInterface::SendBypassRequest(const_cast<void*>(d), n);
  }
  int RecvBypass(void* buf, unsigned len, unsigned t) override { return KxInterface::RecvBypassResponse(buf, len, t); }
  int Print(const char* d, unsigned n, unsigned t) override { return KxInterface::Print(d, n, t); }
  int Activate(unsigned tries, unsigned t) override { return KxInterface::Activate(tries, t); }
  bool HasQueue() override { return KxInterface::msgQueue != -1; }
  void Sleep(unsigned ms) override { kkt_sleep_ms(ms); }
};

class ToolkitNotifier : public SvcNotifier {
 public:
  int Box(const char* title, const char* text, unsigned short kind) override {
    return zuext_MessageBox(zuUI::GetUI(), title, text, kind);
  }
  int WaitOpen(const char* text, bool cancellable) override {
    // A form left from an earlier open is removed first, or its pointer would be lost below.
    WaitClose();
    if (zuUI::GetUI() == nullptr) return -1;
    const int W = zuUI::GetClientWidth(), H = zuUI::GetClientHeight();
    form_ = new zuForm(Svc_TextWaitTitle(), nullptr);
    form_->SetOption(8);
    form_->ClearOption(2);
    // The text ends at H - 80 (10 + H - 90), ten units above the button at H - 70.
    form_->Add(new zuMultiLine(10, 10, (unsigned short)(W - 20), (unsigned short)(H - 90), 1, text));
    if (cancellable) {
      form_->Add(new zuButton((short)(W / 16), (short)(H - 70), (unsigned short)(W * 6 / 16), 30,
                              KX_CP1251("OТМЕНА"), nullptr, 27));
      form_->SetOption(4);
    }
    if (zuUI::Add(form_) < 0) {
      // The toolkit did not take the form, so it is deleted here; after a successful Add that is
      // done through zuUI::Del.
      delete form_;
      form_ = nullptr;
      return -1;
    }
    form_->Reset();
    zuUI::View(form_);
    return 0;
  }
  // The poll below gives up after 2000 ms, so a form that is never taken up cannot hang the
  // caller; WaitRunning then reads false, as if the user had ended it.
  void WaitShow() override {
    if (form_ == nullptr) return;
    form_->SetState(0);
    if (zuUI::Show(form_) != 0) return;
    // the GUI thread takes the form up: until then it is not "ended"
    const uint64_t start = kkt_now_ms();
    while (!Modal() && kkt_now_ms() - start < 2000) kkt_sleep_ms(5);
  }
  // Without a form there is nothing the user could have ended, so the run counts as going on.
  bool WaitRunning() override { return form_ == nullptr || Modal(); }
  void WaitEnd() override {
    if (form_ == nullptr) return;
    zuUI::EndModal(form_);
    zuUI::WaitEndModal();
  }
  void WaitClose() override {
    if (form_ == nullptr) return;
    zuUI::Del(form_);  // deletes the form
    form_ = nullptr;
  }

 private:
  bool Modal() const {
    zuUI* ui = zuUI::GetUI();
    return ui != nullptr && ui->modalForm.load() == form_;
  }
  zuForm* form_ = nullptr;
};

}  // namespace

SvcFiscalPort* Svc_KxPort() {
  static KxPort port;
  return &port;
}
SvcNotifier* Svc_ToolkitNotifier() {
  static ToolkitNotifier n;
  return &n;
}
