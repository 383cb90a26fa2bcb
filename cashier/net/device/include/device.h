// USB disk, network time and USSD requests of the cashier application.
//
// GUI-free: boxes and forms go through the DevNotifier port, the settings
// tree, the register's serial number, the report files and the restart
// through DevEnv (Dev_BindEnv at start-up).  The clock setting uses the
// fiscal layer (FrNotifier), the link the link room (ConnNotifier): a
// DevPorts bundles the three for one call.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include <mxml.h>

class FrNotifier;
class ConnNotifier;

// Values of a form's widgets by name (texts, radio groups as decimal numbers).
struct DevForm {
  std::map<std::string, std::string> values;
  std::set<std::string> hidden;
};

class DevNotifier {
 public:
  virtual ~DevNotifier() = default;
  // zuext_MessageBox with its flags (1 notice, 4 wait, 9 error, 0x11 report).
  virtual int MessageBox(const char* title, const char* text, int flags) = 0;
  // A form of the resource folder, modal.  key (may be empty) runs for each
  // key the form gets: it may change form->values and returns 1 when the form
  // must redraw.  The form's state (1 OK); -1 when it could not be built (a
  // form without the widget `need` counts as not built).
  virtual int Form(const char* file, const char* need, DevForm* form,
                   const std::function<int(int key, DevForm* form)>& key) = 0;
};

class DevEnv {
 public:
  virtual ~DevEnv() = default;
  virtual mxml_node_t* Settings() = 0;  // the settings tree (null: not loaded)
  virtual const char* SerialNo() = 0;   // FR_GetSerialNo
  // The text and XML sales reports' paths ("" none) and their deletion
  // after an upload (Log_Delete(1), LogXml_Delete(1)).
  virtual std::string TextReportPath() = 0;
  virtual std::string XmlReportPath() = 0;
  virtual void DeleteTextReport() = 0;
  virtual void DeleteXmlReport() = 0;
  virtual int SimSlots() = 0;  // Conn_SimSlotCount
  virtual void Reboot() = 0;   // sys_reboot (a test's binding returns)
};
void Dev_BindEnv(DevEnv* env);
DevEnv* Dev_Env();

struct DevPorts {
  DevNotifier* ui = nullptr;
  FrNotifier* fr = nullptr;
  ConnNotifier* conn = nullptr;
};

// ---- USB disk ------------------------------------------------------------------
const char* Usb_GetPath();  // the mount path as last checked (device root applied)
int Usb_IsMounted();        // 0 the folder opens, else -1
// 0 source missing or empty; -1 source not opened; -2 target not created;
// -3 read error (or the source shorter than its size); -4 write error; else
// the bytes copied.  The target is written to a temporary file in its
// folder, synced and renamed over (mode 0644).
long File_Copy(const char* source, const char* target);
long Usb_CopyFile(const char* source, const char* target);
void Usb_Sync();
// Menu keys.
void ExtDisk_Upload(DevPorts* ui);
void ExtDisk_Load(DevPorts* ui);
// A relative name that stays inside its folder (no leading '/', no ".."
// component, no control characters, not empty).
bool Dev_NameIsInside(const char* name);
// The data folder ("/home/user0/cortalyfn//data/" under the device root).
std::string Dev_DataFolder();

// ---- network time ----------------------------------------------------------------
// 0 clock set; -1 not done or failed.
int Ntp_SyncTime(DevPorts* ui, mxml_node_t* ntp);

// The SNTP exchange on its own (no boxes, no link): host "name" or
// "name:port" (default 123).  0 with the server's transmit time in unix
// seconds; -1 no answer; -2 an answer that does not count (see Sntp_Check).
int Sntp_Query(const char* server, unsigned timeout_ms, int64_t* unixSeconds);
// A 48-byte request with a random transmit time (kept in *cookie).
void Sntp_BuildRequest(unsigned char req[48], uint64_t* cookie);
// 0 the answer counts: 48 bytes, mode 4 (server), LI not 3, stratum 1..15,
// transmit time not 0, originate time equal to the request's transmit time.
// Negative otherwise.  *unixSeconds from the transmit seconds.
int Sntp_Check(const unsigned char* ans, size_t len, uint64_t cookie, int64_t* unixSeconds);
// A time the date dialog would take without an administrator: not before
// the build date, not over 15 years after its year, not over 12 months past
// the controller's date (DDMMYY).
bool Ntp_TimeIsPlausible(const struct tm* t, const char* ctrlDate);
// "+3", "3", "-3" -> hours; anything else 0 (ok false).
int Ntp_ParseUtc(const char* text, bool* ok);

// ---- USSD --------------------------------------------------------------------
void USSD_Request(DevPorts* ui);
// The same request with another program's form and texts (CP1251 formats:
// noModem gets the code and its text, noSlot the code, noAnswer the last
// result after the failed tries).
struct UssdTexts {
  const char* form;
  const char* noModem;
  const char* noSlot;
  const char* noAnswer;
};
void USSD_Request(DevPorts* ui, const UssdTexts& texts);
// The form's key step on the code (at most 11 of digits and '*'): 1 changed.
int Ussd_Key(std::string* code, int key);
// The hex UCS-2 answer as CP1251 text.
std::string Ussd_Decode(const char* hex);
// Codes that may go into the modem's request: digits and '*' only, 1..11.
bool Ussd_CodeIsSafe(const std::string& code);
