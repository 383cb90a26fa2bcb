// The cashier application's shell: the start-up from power-on to the main
// screen in its fixed order, the shut-down (every end is a terminal
// restart), the toolkit's Notifier for the fiscal client layer, the
// environment and command ports bound to the settings and users rooms, and
// the battery indicator of the status line.
#pragma once

#include <string>

#include "fr_ports.h"

class zuUI;

// Fixed places (under the device root).
#define SHELL_UI_FILE "/home/user0/cortalyfn//res/cortaly_ui.xml"
#define SHELL_RES_DIR "/home/user0/cortalyfn//res/"
#define SHELL_MAIN_MENU_FILE "/home/user0/cortalyfn//res/main.xml"

// The whole program after main stored __argc and __argv: start-up, the main
// screen, shut-down, restart.  Returns only when the restart returns (0).
int Shell_Main();

// The toolkit's Notifier (message boxes, the print dialog, the date and time
// dialog, the status-line fields); the same object for the whole run.
FrNotifier* Shell_Notifier();
// Binds the fiscal layer's environment and port, the settings' command port,
// the users' shift source and the link room (settings and toolkit notifier
// on ui).  Start-up calls it once the UI exists.
void Shell_BindPorts(zuUI* ui);
// True when every port is bound; otherwise the names of those that are not.
bool Shell_PortsBound(std::string* missing);

// The menu model's port on the toolkit (menus, password and login dialogs,
// boxes, the status line); key handlers get Shell_Notifier() as their handle.
class MenuUi;
MenuUi* Shell_MenuUi();
// The main menu from the settings (`cortalyfn/menu`) or the file at path (a
// device path); loops for ever, returns only when the menu cannot be made.
void MainMenu_Run(const char* path);

// The status line's battery indicator (`batlevel`): its text and colour from
// the battery status word at each drawing.  Start attaches it (nothing when
// the status line has no `batlevel`); Stop detaches it.
void Battery_StartThread(zuUI* ui, const char* pwrindicator);
void Battery_StopThread();
