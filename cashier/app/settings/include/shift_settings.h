// The shift settings: the keys of `cortalyfn/shift/settings` and of the
// sections beside it, read once at start into one record that the sale,
// report and status code read many times per receipt; the printer and
// fiscal parameters of the settings sent to the fiscal service.
#pragma once

#include <stdint.h>

#include <mxml.h>

class CommandPort;

struct ShiftSettings {
  int autoaddposition;
  int retaddpositiondisable;
  int universalfiscaldoc;
  int useshiftnumber;          // default 1
  int flagcardtotal;
  int notinputname;
  int enainputnameonclose;
  int enainputclientaddr;
  int lowchargelevel;          // taken only when 0..50
  int bankcopies;
  int bankrefuseprint;
  int banknopickdoc;
  int mandatoryaddposition;
  int placeofchangedialog;
  int reserved1;               // no key; stays 0
  int usereporttax;
  int sendboth1008;
  int ofdmode;                 // `mode` of cortalyfn/shift/ofd
  int cardstop;                // `cardstop` of cortalyfn/shift/ofd
  int taxmode;
  int goodlistsearch;          // 1 when cortalyfn/shift/goodlist has mode "search"
  int reserved2;               // no key; stays 0
  int usebarscan;
  int validatename;
  int validateinn;
  int xmlreport;               // cortalyfn/logxml exists and is not disabled
  int xmlreportmustupload;
  int textreport;              // cortalyfn/log exists and is not disabled
  int textreportmustupload;
  int hidefrcommands;
  char goodname[129];          // CP1251
  char clientphoneprefix[21];  // CP1251
  char clientemailprefix[21];  // CP1251
  uint8_t goodcalcmethod;      // default 4
  uint8_t goodcalcobject;      // default 1
  int enadiscount;
  int enazeroprice;
  char maxdiscount[12];        // decimal text at two places, default "99.99"
  int clientaskcontacts;       // default 1
  int flag1;                   // no key; 1
  int clientaskname;
  int clientaskinn;
  int notprintshiftclose;      // 0 or 1
  char settlementplace[257];   // set by the seller menu
  uint8_t goodfixprice;
  uint8_t enachequecomment;
};

// Clears s and sets the defaults.
void ShiftSettings_SetDefaults(ShiftSettings* s);
// Fills the record from the loaded settings, and the payment-menu and tax
// tables from the `totaldialog` and `taxdialog` sections (the tax table asks
// the register for each rate through port; null port: the rates stay empty,
// said on stderr).  -1 when no settings are loaded, else 0.
int Shift_LoadSettings(CommandPort* port);
ShiftSettings* Shift_GetSettings(void);
// Fills the tax table from a `taxdialog` element: 0, or -1 for null.
int Shift_LoadTaxItems(CommandPort* port, mxml_node_t* taxdialog);
int Settings_GetUseBarScan(void);
void Settings_SetUseBarScan(int value);

// Sends `cortalyfn/printer` (linefeed -> byte 0, qrpixelwidth -> byte 2,
// notusefiscalmark -> byte 3; bytes 1 and 4 zero) with a 1000 ms time-out.
// An element without those attributes, or none, sends nothing (result 0).
// The port's result otherwise; -1 without settings or port.
int Settings_ApplyPrinterParams(CommandPort* port);
// At shift opening: writes the `params` and `payments` children of
// `cortalyfn/shift` into the register (0x4D, 0x4C; 0x4B, 0x4A), each command
// with a 5000 ms time-out.  -1 when no tree or no port, else 0.
int Settings_SyncFiscalParams(CommandPort* port);
