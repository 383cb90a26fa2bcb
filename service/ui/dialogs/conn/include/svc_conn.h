// The service program's connections, its manual OFD exchange and its USSD
// request: the cashier application's link, exchange and USSD code (rooms
// cashier/net/link, ofd, device and their toolkit ports) bound to the
// service program's settings store (kktsettings.xml, "settings/connections"),
// its "kkt_" forms and its own reads of the fiscal drive.
#pragma once

#include "conn.h"
#include "ofd.h"
#include "svc_ports.h"

// Binds the link room and the exchange to the service program (start-up,
// after the settings are loaded and the ports bound).
void Svc_BindConnections();
// The device room's environment (settings, serial number, one SIM slot);
// Svc_BindConnections binds it.
void Svc_BindDeviceEnv();
// The link room's notifier on the toolkit with the service program's forms.
ConnNotifier* Svc_ConnNotifier();
// The exchange's drive port: Svc_ReadOfdMessage, Svc_WriteOfdAnswer and the
// device-state cache.
OfdDrivePort* Svc_OfdDrive();

// Conn_Connect of the service program: with no settings tree, no
// "settings/connections" or (with a UI) no profile at all, a default
// connection is made and stored; otherwise the profile's bring-up.
int Svc_ConnConnect(ConnNotifier* ui, const char* name);
// The default connection: the type menu (preselected by conn/Default, 1..3),
// the bring-up, the profile appended and saved.  0 up; negative codes of
// Conn_Connect; -2 when the carrier menu of GPRS is cancelled.
int Svc_DefaultConnection(ConnNotifier* ui);

// Menu keys.
void Dlg_ConnSetParam(SvcNotifier* ui, const char* title);  // Conn_SetParam
void Dlg_OfdConn(SvcNotifier* ui, const char* title);       // ofd_conn
void Dlg_Ussd(SvcNotifier* ui, const char* title);          // get_ussd
