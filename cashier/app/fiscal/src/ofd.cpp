// The cashier application's OFD read-out and write-back: each exchange under
// the fiscal-service mutex; with a ui the statuses stored and failures shown.
#include "fr_internal.h"

namespace {

// Connects the general OFD exchange routines to the cashier application: CashierLink supplies the
// locked exchange, the boxes and the place where the FFD version is kept. The two entry points
// build a link on the stack and pass it on with the cashier texts. Because Exchange stores the
// statuses before Failed can be called, an error box shows those of the refused command.
class CashierLink : public OfdDriveLink {
 public:
  explicit CashierLink(FrNotifier* ui) : ui_(ui) {}
  int Exchange(KxCommand& cmd, unsigned timeout_ms) override {
    int r = fr::LockedIO(cmd, timeout_ms);
    if (r == 0 && ui_ != nullptr) fr::StoreStatuses(cmd);
    return r;
  }
  void Wait(const char* text) override { fr::Box(ui_, FR_BOX_WAIT, fr::TitleWarning(), text); }
  // A non-zero r is a transport result and picks that box; zero means the drive answered with a
  // main error.
  void Failed(KxCommand& cmd, int r) override {
    if (ui_ == nullptr) return;
    if (r != 0)
      fr::ShowTransportError(ui_, r, cmd.GetCmdCode());
    else
      fr::ShowMainError(ui_, cmd);
  }
  void BuildFailed(unsigned len) override {
    if (ui_ == nullptr) return;
    char text[96];
    snprintf(text, sizeof text, T("Ошибка сборки команды FNReadScrip (%i)"), static_cast<int>(len));
    ui_->MessageBox(FR_BOX_ERROR, fr::TitleError(), text);
  }
  void FfdVersion(unsigned v) override { FR_State()->ffdVersion = static_cast<uint16_t>(v); }

 private:
  FrNotifier* ui_;
};

}  // namespace

// No size is passed for err, so a non-null one must hold at least 128 bytes.
int FR_ReadOfdMessage(FrNotifier* ui, char* err, unsigned char* buf, unsigned size, unsigned* length) {
  CashierLink link(ui);
  return Ofd_ReadMessage(link, *Ofd_CashierTexts(), err, err != nullptr ? 128 : 0, buf, size, length);
}

// A non-null err needs 128 bytes and a non-null answerText 384, the sizes promised to
// Ofd_WriteAnswer here.
int FR_WriteOfdAnswer(FrNotifier* ui, char* err, char* answerText, const unsigned char* data, unsigned len) {
  CashierLink link(ui);
  return Ofd_WriteAnswer(link, *Ofd_CashierTexts(), err, err != nullptr ? 128 : 0, answerText, 384, data, len);
}
