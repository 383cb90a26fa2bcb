// Connection profiles and links: the connection record, the profiles kept as
// `conn` elements of the settings file, their editor, and GPRS, Wi-Fi and
// Ethernet links brought up and down through the platform library (libpos).
//
// GUI-free: everything that talks to the user goes through a ConnNotifier
// (message boxes, code-made menus, forms from res/, wait forms).  A null
// notifier makes an operation silent.  Texts given to the notifier are UTF-8;
// the notifier shows them in CP1251.  Profile texts are UTF-8 in the file and
// CP1251 in the record.  The service program links this room too, with its own
// settings port and "kkt_" forms.
#pragma once

#include <mxml.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libpos.h"

// ---- the connection record --------------------------------------------------

enum : uint16_t { CONN_NONE = 0, CONN_WIFI = 1, CONN_GPRS = 2, CONN_ETH1 = 3 };

struct ConnGprsBlock {
  uint8_t slot;  // SIM slot from 0
  char pin[48];
  char apn[48];
  char login[48];
  char pass[48];
  char number[48];
};

struct ConnRecord {
  uint16_t type;          // CONN_*; non-zero: a link is up (in the editor: the open dialog)
  int32_t timeout;        // seconds for each stage of bring-up
  pos_wifi_block wifi;    // handed whole to wifi_connect_ssid
  ConnGprsBlock gprs;
  char name[64];          // profile name, CP1251
};

// Failure codes of Conn_Connect.
enum {
  CONN_ERR_PARAMS = -1,      // settings, profile or parameters
  CONN_ERR_CANCELLED = -2,   // the user ended a wait
  CONN_ERR_NO_ADDRESS = -11,
  CONN_ERR_NO_WIFI = -20,    // Wi-Fi module not available
  CONN_ERR_NO_AP = -21,      // no access point found
  CONN_ERR_AP_MISSING = -22, // the profile's access point not found
  CONN_ERR_NO_MODEM = -30,
  CONN_ERR_NOT_ATTACHED = -31,  // not attached, SIM slot or SIM failure
  CONN_ERR_PPP = -33,
};

// ---- ports ---------------------------------------------------------------------

// Values of a form's widgets by name: inputs as text, radio groups, check boxes
// and menus as a decimal number ("item" holds a menu's selected item, 1-based).
struct ConnForm {
  std::map<std::string, std::string> values;
  std::set<std::string> hidden;  // widgets to hide
};

// Boxes, menus and forms of the link code (the Notifier of this room).
class ConnNotifier {
 public:
  virtual ~ConnNotifier() = default;
  // zuext_MessageBox: 1 OK or yes, 2 no or cancel.
  virtual int MessageBox(const char* title, const char* text, int flags) = 0;
  // A menu built in code; *selected is the 0-based item in and out.  The state:
  // 1 OK, 10 time-out, anything else cancelled.
  virtual int Menu(const char* title, const std::vector<std::string>& items, int* selected) = 0;
  // A form from the resource folder (file name without folder) shown modally
  // with the values set, and the values read back; the form's state (1 OK, 0
  // or below cancelled, -1 when it could not be built).
  virtual int Form(const char* file, ConnForm* form) = 0;
  // The wait form (file) with the multi-line `msg`; tick runs every 200 ms
  // with the milliseconds since the form opened and returns 1 (close with OK),
  // -1 (close with failure), 2 (msg changed: redraw) or 0.  Result: 1 closed
  // with OK, -1 closed with failure, 0 closed by the user.
  virtual int WaitForm(const char* file, std::string* msg,
                       const std::function<int(uint64_t elapsed_ms, std::string* msg)>& tick) = 0;
  // Redraws the screen while a bring-up polls (zuUI::Refresh under the 0x8000 option).
  virtual void Refresh() = 0;
};

// Where the profiles live.  The cashier application binds its settings store
// (settings.xml, "cortalyfn/connections", "cortaly_" forms); the service
// program its own.  Conn_* fail loudly (-1 and a message on stderr) while
// nothing is bound.
struct ConnSettings {
  mxml_node_t* (*root)() = nullptr;  // the settings tree, null when not loaded
  int (*save)() = nullptr;           // writes the tree (0 success)
  const char* file = "settings.xml";
  const char* section = "cortalyfn/connections";
  const char* parent = "cortalyfn";        // where a missing section is created
  const char* ofd = "cortalyfn/shift/ofd";  // its `name` names the OFD's profile
  const char* shift_settings = "cortalyfn/shift/settings";  // holds `initgprs`
  const char* prefix = "cortaly_";          // form file prefix
  int sim_slots = 1;                         // Conn_SimSlotCount
  // The service program's list editor: its chooser says
  // "НЕТ НАСТРОЕННЫХ СОЕДИНЕНИЙ" only for renaming and deleting (a missing
  // section counts as no profile); "edit" with no profile goes on as "new"
  // and leaves the record's type at the edited profile's; deleting the last
  // profile clears the type; a new Wi-Fi profile first tries the access
  // point menu (the scan step) and is stored with what it found.
  bool service_editor = false;
};
void Conn_BindSettings(const ConnSettings& settings);
bool Conn_SettingsBound();

// ---- profiles --------------------------------------------------------------------

ConnRecord* Conn_Record();          // the program's one record
const char* Conn_TypeName();        // "GPRS", "WIFI", "ETH1" or null
const char* Conn_GetName();         // the record's profile name (CP1251)
int Conn_GetTimeout();
int Conn_IsActive();
const char* Conn_GetLastName();     // the last profile connected (CP1251)
void Conn_ClearLastName();
int Conn_SimSlotCount();

mxml_node_t* Conn_Choose(ConnNotifier* ui);
int Conn_RenameDialog(ConnNotifier* ui, mxml_node_t* element);
int Conn_WifiDialog(ConnNotifier* ui, mxml_node_t* element);
int Conn_EthDialog(ConnNotifier* ui, mxml_node_t* element);
int Conn_GprsDialog(ConnNotifier* ui, mxml_node_t* element);
int Conn_Save(ConnNotifier* ui, mxml_node_t* element);
int Conn_SetParam(ConnNotifier* ui);  // the menu key's list editor

// The carrier presets of a new GPRS profile, in menu order.
struct ConnCarrier {
  const char* menu;  // UTF-8
  const char* apn;
  const char* login;  // the password equals the user name
  const char* number;
};
const std::vector<ConnCarrier>& Conn_Carriers();

// An APN holds only letters, digits, '.' and '-'; a dial number only digits,
// '*', '#' and '+' (both go inside the chat script's quotes).
bool Conn_ApnIsSafe(const char* apn);
bool Conn_NumberIsSafe(const char* number);

// ---- links -----------------------------------------------------------------------

int Conn_Connect(ConnNotifier* ui, const char* name);  // name in UTF-8, as in the file
int Conn_OpenOfd(ConnNotifier* ui);   // 1 already up, 0 connected now, -1 failed
void Conn_Release(int open_result);   // takes the link down only after 0
void Conn_Disconnect();
// Binds the socket to the address of the link that is up, local port 0 (the
// system picks it; the peer's port is not a local port).  port is the peer's
// port, as the callers pass it; it is not used.  bind's result, -1 without an
// address.
int Conn_BindSocket(int sock, int port);

int Conn_ConnectWifi(ConnNotifier* ui, ConnRecord* rec);
int Conn_ConnectGprs(ConnNotifier* ui, ConnRecord* rec);
int Conn_WaitAddress(ConnNotifier* ui, int code, ConnRecord* rec);  // 1,2 eth0, 3 ppp0, 4 wlan0
int Conn_JoinAp(ConnNotifier* ui, ConnRecord* rec);
int Conn_GetIfAddress();
const char* Conn_IfAddress();  // the dotted address last found ("" none)
int Conn_ModemPowerOn();
void Conn_ModemPowerOff();
std::string Conn_WriteChatScript(const ConnRecord* rec);

// Start-up's first GPRS attach: unless `initgprs` is 0, the GPRS profile the
// OFD settings name (else the first GPRS one; names, types and the element
// compared without letter case) is brought up once without a UI and taken
// down again, under the wait box "ИНИЦИАЛИЗАЦИЯ GPRS".  1 when a profile was
// tried, 0 when none was (failures of the link are ignored).
int Conn_StartupAttach(ConnNotifier* ui);

// Connection mode: 0 the plain bring-up, non-zero the interactive variants.
void Conn_SetMode(int mode);
int Conn_GetMode();

// Clears the record, the last name and the mode (tests and restarts).
void Conn_Reset();

// CP1251 and UTF-8 of profile texts.
std::string Conn_ToCp1251(const std::string& utf8);
std::string Conn_ToUtf8(const std::string& cp1251);
