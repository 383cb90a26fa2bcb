// The service program's connections and manual OFD exchange (svc_conn.h).
#include "svc_conn.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "KxError.h"
#include "KxInterface.h"
#include "conn_toolkit.h"
#include "kx_cp1251.h"
#include "ofd_cashier.h"
#include "svc_dialog.h"
#include "svc_runner.h"
#include "svc_settings.h"
#include "zuUI.h"

// Brings up the service program's link and runs the manual OFD exchange over it. Dlg_OfdConn
// counts the waiting documents, has Svc_ConnConnect raise the link from a stored profile or from a
// default one made on the spot, hands the exchange dialog g_ofd as its screen and g_drive as its
// way to the fiscal drive, and drops the link afterwards. The settings must be loaded and
// Svc_BindConnections called before that. The notifiers are built on first use and belong to one
// toolkit UI object, remembered in g_ui.
#define T(literal) KX_CP1251(literal)

namespace {

// ---- the drive side of the exchange ----

class SvcDrive : public OfdDrivePort {
 public:
  // Reads the exchange settings from the drive. *p is written only on success. On failure err
  // holds either the drive's own main:sub error code (result above 0) or the text of the I/O error
  // (result below 0).
  int Params(OfdParams* p, char* err, size_t errSize) override {
    KxCommand c;
    if (c.CmdOFDGetParam() <= 0) {
      snprintf(err, errSize, "%s", T("Ошибка создания команды OFDGetParam."));
      return -1;
    }
    int r = Svc_RunCommand(nullptr, c, 5000);
    if (r != 0) {
      if (r > 0) {
        char t[160];
        // The masks keep each code to one byte, so it prints as two hex digits even if the getter
        // returns a negative value.
        FR_ErrorFmtText(t, "%02X:%02X %s", (unsigned)c.GetMainError() & 0xFF, (unsigned)c.GetSubError() & 0xFF);
        snprintf(err, errSize, "%s", t);
      } else {
        snprintf(err, errSize, "%s", KxInterface::GetErrorText(r));
      }
      return -1;
    }
    memset(p, 0, sizeof *p);
    c.GetFieldString(9, p->server, sizeof p->server);
    p->port = (unsigned)c.GetFieldHexW(5) & 0xFFFF;
    // The fields hold 16-bit seconds and the exchange wants milliseconds: 60 becomes 60000. The
    // largest value, 65535, gives 65535000, which still fits in 32 bits.
    p->period_ms = ((unsigned)c.GetFieldHexW(6) & 0xFFFF) * 1000u;
    p->recv_ms = ((unsigned)c.GetFieldHexW(7) & 0xFFFF) * 1000u;
    p->send_ms = ((unsigned)c.GetFieldHexW(8) & 0xFFFF) * 1000u;
    return 0;
  }
  int ReadMessage(char* err, size_t errSize, unsigned char* buf, unsigned size, unsigned* len) override {
    return Svc_ReadOfdMessage(nullptr, err, (unsigned)errSize, buf, size, len);
  }
  int WriteAnswer(char* err, size_t errSize, char* answerText, size_t answerSize, const unsigned char* data,
                  unsigned len) override {
    return Svc_WriteOfdAnswer(nullptr, err, (unsigned)errSize, answerText, (unsigned)answerSize, data, len);
  }
  // Asks the drive itself through a command with a 2 second limit, unlike CountWaitDocs, which
  // goes through Svc_WaitDocsCount. *count stays untouched when -1 is returned.
  int WaitingDocs(unsigned* count, char* err, size_t errSize) override {
    KxCommand c;
    if (c.CmdGetWaitDocs() <= 0) {
      snprintf(err, errSize, "GetWaitDocs fail");
      return -1;
    }
    int r = Svc_RunCommand(nullptr, c, 2000);
    if (r > 0) {
      char t[160];
      FR_ErrorFmtText(t, "%02X:%02X %s", (unsigned)c.GetMainError() & 0xFF, (unsigned)c.GetSubError() & 0xFF);
      snprintf(err, errSize, "GetWaitDocs\n%s", t);
      return -1;
    }
    if (r != 0) {
      snprintf(err, errSize, T("GetWaitDocs IO код %i"), r);
      return -1;
    }
    *count = (unsigned)c.GetFieldHexW(5) & 0xFFFF;
    return 0;
  }
  // Best effort: a command that can't be built is not sent, and the result of a sent one is
  // dropped, since the port gives no way to report it.
  void CycleFailed() override {
    KxCommand c;
    if (c.CmdFNSetConnStatus(0) > 0) (void)Svc_RunCommand(nullptr, c, 3000);
  }
  unsigned CountWaitDocs() override { return Svc_WaitDocsCount(); }
  const char* FnNumber() override { return Svc_FnNumber(); }
  unsigned FfdVersion() override { return Svc_FfdVersion(); }
};

SvcDrive g_drive;

// ---- the exchange's dialog: each error line followed by the server ----

class SvcOfdUi : public OfdToolkitUi {
 public:
  SvcOfdUi(zuUI* ui, std::string dir) : OfdToolkitUi(ui, std::move(dir), "kkt_dlg_ofd.xml") {}
  // The service program's boxes wait for OK (the exchange's end too); the
  // worker's stop has its own words here.
  void Box(int flags, const char* title, const char* text, unsigned) override {
    if (flags == OFD_BOX_WAIT) text = T("ПОДОЖДИТЕ ЗАВЕРШЕНИЯ ОБМЕНА С ОФД");
    OfdToolkitUi::Box(flags, title, text, 0);
  }
  // Lines are told apart by their prefix, compared byte by byte in CP1251, so the caller's text
  // must be in that encoding too. The server line goes straight to the base class and is not
  // checked again.
  void AddLine(const char* text) override {
    OfdToolkitUi::AddLine(text);
    static const char* const kError = T("ОШИБКА: ");
    if (text == nullptr || strncmp(text, kError, strlen(kError)) != 0) return;
    char line[320];
    snprintf(line, sizeof line, T("СЕРВЕР: %s:%u"), Resolved().c_str(), OFD_GetPort());
    OfdToolkitUi::AddLine(line);
  }

 private:
  // The server's address as the worker connects to it (dotted).
  static std::string Resolved() {
    const char* host = OFD_GetServer();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // The configured name is the fallback: it is shown as it stands when the lookup fails, and an
    // empty string stands in for a null one.
    std::string out = host ? host : "";
    // Only IPv4 is asked for in the hints, which is what makes the cast to sockaddr_in below
    // valid. The result list is freed on this path alone, as a failed lookup yields none.
    if (host && *host && getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
      char b[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, b, sizeof b)) out = b;
      freeaddrinfo(res);
    }
    return out;
  }
};

std::unique_ptr<ConnToolkitNotifier> g_conn;
// Depends on the same UI object as g_conn, but only Svc_ConnNotifier checks for a change of UI.
// Call that before using g_ofd, as Dlg_OfdConn does.
std::unique_ptr<SvcOfdUi> g_ofd;
zuUI* g_ui = nullptr;

mxml_node_t* Tree() { return SvcSettings_Root(); }
int Save() { return SvcSettings_Save(); }

// The `conn` profiles of the settings.
unsigned ProfileCount() {
  mxml_node_t* section = SvcSettings_GetNode("settings/connections");
  unsigned n = 0;
  // The type test must come before strcmp: whitespace between tags is a text node, for which
  // mxmlGetElement returns null. A missing section counts as 0 profiles.
  for (mxml_node_t* c = section ? mxmlGetFirstChild(section) : nullptr; c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && strcmp(mxmlGetElement(c), "conn") == 0) ++n;
  return n;
}

// mxml keeps its own copy of the value, so a temporary string may be passed.
void Attr(mxml_node_t* e, const char* name, const std::string& value) { mxmlElementSetAttr(e, name, value.c_str()); }

}  // namespace

void Svc_BindConnections() {
  ConnSettings s;
  s.root = Tree;
  s.save = Save;
  s.file = "kktsettings.xml";
  s.section = "settings/connections";
  s.parent = "settings";
  s.ofd = "settings/ofd";
  s.shift_settings = "settings/shift";
  s.prefix = "kkt_";
  s.sim_slots = 1;
  s.service_editor = true;
  Conn_BindSettings(s);
  OFD_BindDrive(&g_drive);
  Svc_BindDeviceEnv();
  // Dropping both notifiers here makes the next use build them anew on the current UI.
  g_ui = zuUI::GetUI();
  g_conn.reset();
  g_ofd.reset();
}

ConnNotifier* Svc_ConnNotifier() {
  if (!g_conn || g_ui != zuUI::GetUI()) {
    g_ui = zuUI::GetUI();
    g_conn = std::make_unique<ConnToolkitNotifier>(g_ui, Svc_ResourceDir() + "/");
    g_ofd.reset();
  }
  return g_conn.get();
}

OfdDrivePort* Svc_OfdDrive() { return &g_drive; }

int Svc_DefaultConnection(ConnNotifier* ui) {
  ConnRecord* rec = Conn_Record();
  // Common way out for each failure: takes down whatever was brought up and zeroes the shared
  // record, so no half-filled connection stays behind.
  auto fail = [&](int code) {
    Conn_Disconnect();
    memset(rec, 0, sizeof *rec);
    return code;
  };
  if (ui == nullptr) return fail(CONN_ERR_PARAMS);
  const char* def = SvcSettings_Get("conn", "Default");
  int pre = def ? atoi(def) : 0;
  // A missing, non-numeric or out-of-range value falls back to 1, GPRS. The menu index is 0-based:
  // "3" preselects index 2, "7" index 0.
  if (pre < 1 || pre > 3) pre = 1;
  int selected = pre - 1;
  int state = ui->Menu("ТИП СОЕДИНЕНИЯ", {"GPRS/GSM моб.сеть", "WiFi точка доступа", "Eth-USB адаптер"}, &selected);
  int item;
  if (state == 1)
    item = selected + 1;
  else if (state == 10)
    item = pre;
  else
    return fail(-1);
  if (item < 1 || item > 3) return fail(-1);
  // Menu order and mode numbers differ: item 1 (GPRS) is mode 2, item 2 (Wi-Fi) is mode 1, item 3
  // (Ethernet) is mode 3.
  const int mode = item == 1 ? 2 : item == 2 ? 1 : 3;
  Conn_SetMode(mode);
  memset(rec, 0, sizeof *rec);
  // The wifi part of the record also carries the address settings of Ethernet; they are written to
  // the profile from here for both types.
  rec->wifi.dhcp = 1;
  rec->timeout = 45;
  int r = 0;
  if (mode == 2) {
    int carrier = 0;
    std::vector<std::string> names;
    // The names keep the order of Conn_Carriers, so the chosen index also finds the carrier there.
    for (const ConnCarrier& c : Conn_Carriers()) names.push_back(c.menu);
    // Only state 1 goes on here; state 10, which takes the preselected item in the type menu,
    // counts as a cancel.
    if (ui->Menu("ОПЕРАТОР МОБ.СВЯЗИ", names, &carrier) != 1 || carrier < 0 || carrier >= (int)names.size())
      return fail(CONN_ERR_CANCELLED);
    const ConnCarrier& c = Conn_Carriers()[(size_t)carrier];
    snprintf(rec->gprs.apn, sizeof rec->gprs.apn, "%s", c.apn ? c.apn : "");
    snprintf(rec->gprs.login, sizeof rec->gprs.login, "%s", c.login ? c.login : "");
    snprintf(rec->gprs.pass, sizeof rec->gprs.pass, "%s", c.login ? c.login : "");
    snprintf(rec->gprs.number, sizeof rec->gprs.number, "%s", c.number ? c.number : "");
    // Checked before the modem is given either value; a carrier entry that doesn't pass ends with
    // nothing stored.
    if (!Conn_ApnIsSafe(rec->gprs.apn) || !Conn_NumberIsSafe(rec->gprs.number)) return fail(CONN_ERR_PARAMS);
    rec->type = CONN_GPRS;
    snprintf(rec->name, sizeof rec->name, "GPRS");
    r = Conn_ConnectGprs(ui, rec);
  } else if (mode == 3) {
    rec->type = CONN_ETH1;
    snprintf(rec->name, sizeof rec->name, "ETH1");
    r = Conn_WaitAddress(ui, 2, rec);
  } else {
    rec->type = CONN_WIFI;
    rec->wifi.ap[0] = 0;  // the access point menu and the key form
    rec->wifi.kind = 2;
    rec->wifi.security = 7;
    snprintf(rec->name, sizeof rec->name, "WIFI");
    r = Conn_ConnectWifi(ui, rec);
  }
  // Nothing has been written to the settings yet, so a failed or cancelled bring-up adds no
  // profile.
  if (r != 0) return fail(r);
  rec->type = (uint16_t)mode;
  SvcSettings_Create();
  mxml_node_t* top = SvcSettings_GetNode("settings");
  // Each level is looked up first and added only when absent, so the profile joins an existing
  // section instead of opening a second one.
  if (top == nullptr) top = mxmlNewElement(SvcSettings_Root(), "settings");
  mxml_node_t* section = SvcSettings_GetNode("settings/connections");
  if (section == nullptr) section = mxmlNewElement(top, "connections");
  mxml_node_t* e = mxmlNewElement(section, "conn");
  if (mode == 2) {
    Attr(e, "name", "GPRS");
    Attr(e, "type", "GPRS");
    Attr(e, "apn", rec->gprs.apn);
    if (rec->gprs.login[0]) Attr(e, "login", rec->gprs.login);
    if (rec->gprs.pass[0]) Attr(e, "pass", rec->gprs.pass);
    if (rec->gprs.pin[0]) Attr(e, "pin", rec->gprs.pin);
    if (rec->gprs.number[0]) Attr(e, "number", rec->gprs.number);
    Attr(e, "slot", std::to_string(rec->gprs.slot));
    Attr(e, "timeout", "45");
  } else {
    const bool wifi = mode == 1;
    Attr(e, "name", wifi ? "WIFI" : "ETH1");
    Attr(e, "type", wifi ? "WIFI" : "ETH1");
    if (wifi) {
      // The record's access point name and key are converted because the settings file is UTF-8.
      Attr(e, "apn", Conn_ToUtf8(rec->wifi.ap));
      if (rec->wifi.security != 0) {
        Attr(e, "encrypt", std::to_string(rec->wifi.security));
        // the profile reader's name of it, so the next connect uses it
        Attr(e, "sec", std::to_string(rec->wifi.security));
      }
      if (rec->wifi.key[0]) Attr(e, "pass", Conn_ToUtf8(rec->wifi.key));
      Attr(e, "timeout", "45");
    }
    Attr(e, "dhcp", std::to_string((int)rec->wifi.dhcp));
    Attr(e, "ip", rec->wifi.ip);
    Attr(e, "mask", rec->wifi.mask);
    Attr(e, "gw", rec->wifi.gw);
    Attr(e, "dns", "0.0.0.0");
  }
  SvcSettings_Save();
  return 0;
}

// An active link skips the settings checks. Without a UI an empty section still goes to
// Conn_Connect, while a missing tree or section ends in CONN_ERR_PARAMS, because the default
// connection needs its menus.
int Svc_ConnConnect(ConnNotifier* ui, const char* name) {
  if (Conn_IsActive()) return Conn_Connect(ui, name);
  if (SvcSettings_Root() == nullptr || SvcSettings_GetNode("settings/connections") == nullptr ||
      (ui != nullptr && ProfileCount() == 0))
    return Svc_DefaultConnection(ui);
  Conn_SetMode(0);
  return Conn_Connect(ui, name);
}

void Dlg_ConnSetParam(SvcNotifier*, const char*) { Conn_SetParam(Svc_ConnNotifier()); }

// The count is taken first, so with nothing waiting no link is brought up. Once the link is tried,
// each way out disconnects, even if the link was already up before the key was pressed.
void Dlg_OfdConn(SvcNotifier* ui, const char*) {
  const unsigned count = Svc_WaitDocsCount();
  if (count == 0) {
    if (ui) ui->Box(Svc_TextAttention(), T("НЕТ ДОКУМЕНТОВ ОЖИДАЮЩИХ ОТПРАВКУ НА ОФД"), kSvcBoxError);
    return;
  }
  ConnNotifier* conn = Svc_ConnNotifier();
  if (Svc_ConnConnect(conn, nullptr) != 0) {
    Conn_Disconnect();
    return;
  }
  if (!g_ofd) g_ofd = std::make_unique<SvcOfdUi>(zuUI::GetUI(), Svc_ResourceDir() + "/");
  // Bound again before each exchange, so that it runs on this drive port whatever was bound since
  // start-up.
  OFD_BindDrive(&g_drive);
  OFD_ExchangeDialog(g_ofd.get(), count, nullptr);
  Conn_Disconnect();
}
