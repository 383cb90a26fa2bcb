// The service program's shell: modes, the multi-tap letter scheme, the
// start-up path (start-up queries, fiscal-drive initialisation), the key
// table of the menus and the two-level menu run.
#pragma once

#include <stdint.h>

#include <string>

#include "svc_ports.h"

// The mode of the command line: argv[1] as a decimal number; none, null or
// non-numeric is 0.
int Svc_ModeOf(int argc, char** argv);

// The multi-tap scheme (ten CP1251 key strings and a null entry), installed
// as scheme 0; the hexadecimal scheme is defined but not installed.
const char** Svc_LetterScheme();
const char** Svc_HexScheme();
void Svc_InstallScheme();

// Start-up queries: start of work, option word, firmware level and build
// (a warning when the build is below 216), serial number, drive number, FFD
// version, into the device cache.
void Svc_StartupQuery(SvcNotifier* ui);
// Firmware level and build from the version text of 0x97 field 10: level 3
// when its characters 2 to 4 read 110, else 2; the build its last three
// characters; both 0 for a text of 3 characters or fewer.
void Svc_ParseFirmware(const char* version, uint16_t* level, uint16_t* build);
// Brings the fiscal drive up (Activate), offering a reboot or the console
// until it comes up; then the start-up queries.
void Svc_InitFiscalDrive(SvcNotifier* ui, int choice);
// The reboot (sys_reboot; a test binds its own).
void Svc_BindReboot(void (*reboot)());

// One row of the key table: a second-level menu key and what it runs with
// the entry's text as title.  `screen` names the description file the
// dialog loads first (null: none).
struct SvcMenuRow {
  const char* key;
  void (*run)(SvcNotifier* ui, const char* title);
  const char* screen;
};
// The table, ended by a row with a null key.
const SvcMenuRow* Svc_MenuRows();
const SvcMenuRow* Svc_FindRow(const char* key);
// Runs a key: 1 when a row took it, 0 when none matched.
int Svc_Dispatch(SvcNotifier* ui, const char* key, const char* title);
// The file of a first-level key's menu ("kkt_menu_<key>.xml"): false when
// the key is not a plain name (letters, digits, '_').
bool Svc_MenuFileName(const char* key, std::string* file);
// First-level keys the main menu runs itself.
bool Svc_IsMainKey(const char* key);

// The whole run of modes 0-2 after the service start: 0 when the user left
// the menus, 1 with the reason on standard error when the UI or the main
// menu could not be made.
int Svc_Main(int mode);
// The main menu's loop on a built UI (the settings loaded, the ports bound):
// 0 when the user left it, 1 when the menu could not be made.
int Svc_MenuLoop(SvcNotifier* ui);
