// File-exchange jobs of the cashier application: the operations described in
// the settings section "cortalyfn/client" ("load" downloads files into the
// data folder and installs them by type, "upload" sends data files under
// composed names), the chooser with its link and shift filters, and the menu
// key Client_Menu that leaves the network as it found it.
//
// GUI-free: boxes, the chooser, the progress boxes, the update steps and the
// links go through a ClientJobPort (Client_BindPort at start-up).  Texts are
// UTF-8 here; the toolkit port shows them in CP1251.
#pragma once

#include <stddef.h>
#include <time.h>

#include <string>
#include <vector>

#include <mxml.h>

class ClientUi;
class UpdateUi;
class ConnNotifier;

class ClientJobPort {
 public:
  virtual ~ClientJobPort() = default;
  // zuext_MessageBox (errors "ОШИБКА" flags 9, successes "УСПЕШНО" flags 1).
  virtual int MessageBox(const char* title, const char* text, int flags) = 0;
  // The chooser form (a menu of the resource folder) with these items: the
  // 0-based item chosen, -1 when cancelled, -2 when the form is missing.
  virtual int Choose(const char* form, const std::vector<std::string>& items) = 0;
  virtual ClientUi* Progress() = 0;   // the exchanges' progress boxes
  virtual UpdateUi* Update() = 0;     // installs, the package list
  virtual ConnNotifier* Conn() = 0;   // links up and down
  virtual mxml_node_t* Section() = 0; // "cortalyfn/client", null when absent
  virtual const char* SerialNo() = 0; // the register's serial number
  virtual bool ShiftOpen() = 0;       // bit 0x800 of the dynamic status
  virtual int NextShift() = 0;        // the next shift's number
  virtual void LocalTime(struct tm* out) = 0;
  virtual void Reboot() = 0;          // sys_reboot
};
void Client_BindPort(ClientJobPort* port);
ClientJobPort* Client_Port();

// The chooser form.
constexpr char kClientMenuForm[] = "cortaly_menu_client.xml";
// The folder of the jobs' local files and of script archives.
std::string Client_DataFolder();    // "/home/user0/cortalyfn//data/" under the device root
std::string Client_ScriptFolder();  // "/data/public/" under the device root

// The menu key.  0 (the jobs show their own outcome).
int Client_Menu(ClientJobPort* port);
// The operations that pass the filters, in document order; the chosen one
// or null.
mxml_node_t* Client_SelectOperation(ClientJobPort* port, mxml_node_t* section);
// True when an operation is offered now: a name, and its connname, conntype
// and shift filters pass for the active link and shift.
bool Client_Offered(ClientJobPort* port, mxml_node_t* element);
void Client_DownloadJob(ClientJobPort* port, mxml_node_t* element);
void Client_UploadJob(ClientJobPort* port, mxml_node_t* element);

// The six attributes (null when absent); the element when url is present.
mxml_node_t* Client_ReadConnParams(mxml_node_t* element, const char** url, const char** login,
                                   const char** password, const char** ca, const char** cc, const char** pkey);
void StrToLowerInPlace(char* text);
// Appends each field's value (serial, datetime, date, time, shift) to name,
// with before / after around it when given, bounded by size.
void Client_FormatNameFields(ClientJobPort* port, char* name, size_t size, const char* fields, const char* before,
                             const char* after);
// The remote name of an upload: prefix fields, base name, postfix fields,
// extension (at most 255 characters).
std::string Client_UploadName(ClientJobPort* port, const char* file, const char* prefix, const char* postfix,
                              const char* delimiter);
// A job's local name: relative, no ".." component, no control characters.
bool Client_LocalNameIsInside(const char* name);
// A job's time-out: the link's seconds as milliseconds, 20 s when the link
// gives none.
unsigned Client_JobTimeoutMs(int linkSeconds);
