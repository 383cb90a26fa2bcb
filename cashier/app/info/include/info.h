// The information screen's text (CP1251): program and service versions, the
// register's and the drive's identifiers and states, the OFD address, the
// terminal and the card module.  The register is asked through the fiscal
// port (silently, 5000 ms each); what the caller knows already comes in
// InfoFacts (the service's build date and version words are read by the
// fiscal layer under the fiscal-service mutex, so that the OFD thread cannot
// take their answers).  A missing answer leaves its lines out.
#pragma once

#include <string>
#include <vector>

class CommandPort;

struct InfoFacts {
  std::string build_date;            // of the program
  std::vector<std::string> modules;  // optional module names (none in this build)
  std::vector<std::string> module_types;
  std::string service_build_date;    // "" when the service gave none
  bool have_service_version = false;
  unsigned service_version[4] = {0, 0, 0, 0};
  bool have_kkt_version = false;     // KxInterface::GetServiceVersion
  unsigned kkt_version[3] = {0, 0, 0};
  unsigned ffd_version = 0;          // 2 FFD 1.05, 3 FFD 1.1
  unsigned hard_status = 0;
  unsigned dyn_status = 0;
  std::string terminal_model;        // "machine" of the hardware configuration
  std::string terminal_serial;
  std::string card_module;           // "" when the card module type is 0
};

#define INFO_PROGRAM_NAME "cortalyfn"
#define INFO_VERSION_1 2u
#define INFO_VERSION_2 5u
#define INFO_VERSION_3 6u
// The result of the screen's key handler for the key '0' (print).
#define INFO_STATE_PRINT 100

std::string Info_BuildText(CommandPort* port, const InfoFacts& facts);
// 100 for the key '0', else 0.
int Info_KeyHandler(int key);

// The information screen (menu key Info_View): the text above from the
// service, the drive and the terminal (pos.conf), in cortaly_dlg_info.xml;
// the key '0' prints it.  0, or -1 when the dialog cannot be shown.
class FrNotifier;
int Info_View(FrNotifier* ui);
