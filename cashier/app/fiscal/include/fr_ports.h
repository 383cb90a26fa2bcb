// The ports of the fiscal client layer: what it needs of the screen (the
// Notifier), of the settings and the users (the environment) and of the
// fiscal service (the fiscal port).  The layer itself draws nothing and reads
// no settings file: the shell binds the toolkit's Notifier and the settings
// and users rooms; tests bind a recording Notifier and a scripted port.
//
// Every operation of the layer that may talk to the user takes a Notifier
// pointer as its first argument ("ui"); a null pointer makes it silent (no
// boxes, no forms, no questions: questions are then taken as "no" unless the
// operation says otherwise).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "KxCommand.h"
#include "KxService.h"

// Message-box styles.
#define FR_BOX_NOTICE 1          // notice with OK
#define FR_BOX_QUESTION 3        // question: FR_YES / FR_NO
#define FR_BOX_WAIT 4            // wait notice: shown, returns at once
#define FR_BOX_ERROR 9           // error or warning with OK
#define FR_BOX_ERROR_QUESTION 11 // error question: FR_YES / FR_NO
#define FR_YES 1
#define FR_NO 2

// The date/time dialog's model (cortaly_dlg_fr_set_date_time.xml: inputs
// `date` and `time`, texts `term` and `fn`).  Texts are CP1251; dates
// DDMMYY, times HHMM.
struct FrDateTimeForm {
  char term[20];       // "DD.MM.YY HH:MM" of the terminal
  char fn[20];         // the same of the drive
  char date[7];        // input `date` (read back after the dialog)
  char time[5];        // input `time`
  char termDate[7];    // the pairs key 1 and key 2 put into the inputs
  char termTime[5];
  char ctrlDate[7];
  char ctrlTime[5];
};

// Message boxes, wait forms, questions, the print dialog, the status line.
class FrNotifier {
 public:
  virtual ~FrNotifier() = default;
  // A box of a style (FR_BOX_*): the wait box returns 0 at once and stays
  // until the next box; notices return when closed; questions return FR_YES
  // or FR_NO.  Title and text are CP1251.
  virtual int MessageBox(int style, const char* title, const char* text) = 0;
  // A beeping notice (ShowMessageBeep); more than 1 when closed with MENU.
  virtual int MessageBeep(const char* title, const char* text) = 0;
  // Status-line fields: `status` (text), `wait` (text, border), `auth`.
  virtual void ShowStatus(const char* text) = 0;
  virtual void ShowWaitCount(const char* text, bool border) = 0;
  virtual void ShowAuth(const char* text, bool border) = 0;
  // The print dialog (cortaly_dlg_fr_print.xml, text `info`, button
  // `cancel`, header "ПОДОЖДИТЕ"): shown without waiting; 0, or -1 when it
  // cannot be loaded.  Closed() is true once the user closed it; End()
  // removes it.
  virtual int PrintDialogOpen(const char* text, bool cancellable) = 0;
  virtual bool PrintDialogClosed() = 0;
  virtual void PrintDialogEnd() = 0;
  // The date/time dialog, modal: its closing state (1 OK).  The form's
  // inputs are read back from it.
  virtual int DateTimeDialog(FrDateTimeForm* form) = 0;
  // The UI stopped while the service program owns the screen, and started
  // again (zuUI::Stop, zuUI::Start).
  virtual void StopUi() = 0;
  virtual void StartUi() = 0;
};

// Settings, the current user, and the terminal itself.
class FrEnv {
 public:
  virtual ~FrEnv() = default;
  // Setting `hidefrcommands` (0 or 1) and `lowchargelevel`.
  virtual int HideFrCommands() = 0;
  virtual int LowChargeLevel() = 0;
  // The current user's rights mask (0 nobody logged in) and mode letter
  // (0 nobody).
  virtual unsigned UserRights() = 0;
  virtual char UserLetter() = 0;
  // User_LoginDialog(ui, "СИСТ.АДМИНИСТРАТОР"): the rights of who logged in.
  virtual unsigned LoginAdministrator(FrNotifier* ui) = 0;
  // Settings_ApplyPrinterParams.
  virtual void ApplyPrinterParams() = 0;
  // Runs the service program in the foreground with a mode and waits for it
  // (KxInterface::CallService): 0, or negative when it could not run.
  virtual int RunServiceProgram(int mode) = 0;
  // Restarts the terminal (sys_reboot); a test's binding returns.
  virtual void Reboot() = 0;
};

// The fiscal service: the one place that talks to it.  The default is the
// client library (KxInterface); a test may derive and script IO.
class FrPort {
 public:
  virtual ~FrPort() = default;
  virtual int Init();
  virtual int IO(KxCommand& cmd, unsigned timeout_ms);
  virtual int Flush();
  virtual int SendCmdRequest(const void* data, unsigned len);
  virtual int SendRequest(unsigned char kind, const void* data, unsigned len);
  virtual int SendPrnRequest();
  virtual int SendVerRequest();
  virtual int SendBypassRequest(const void* data, unsigned len);
  virtual int RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout_ms);
  virtual int Activate(unsigned tries, unsigned timeout_ms);
  virtual int PrintText(const char* path, unsigned timeout_ms);
  virtual int Print(const char* data, unsigned len, unsigned timeout_ms);
  virtual int PrintBitmap(const char* path, unsigned char mode, unsigned timeout_ms);
  // The last printer answer the client kept.
  virtual KX_PRN_ANSWER LastPrinterAnswer();
};

// Binding (start-up).  The Notifier is passed per call; the environment and
// the port are process-wide.  An environment not bound fails loudly: every
// use logs "fiscal: environment not bound" and answers as for nobody logged
// in with default settings, and FR_PortsBound() says false.
void FR_BindEnv(FrEnv* env);
void FR_BindPort(FrPort* port);  // null: the client library
FrEnv* FR_Env();
FrPort* FR_Port();
bool FR_PortsBound();
