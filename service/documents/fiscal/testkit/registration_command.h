// A registration's details and the registration command a client sends the
// service for them, its registration number the one the register expects
// for the order number, the owner's INN and the register's serial number.
// Shared by the drive set-ups, the service tests and the benchmarks.
#pragma once

#include <stdint.h>

#include <string>

#include "KxCommand.h"
#include "docs_fiscal.h"

namespace fiscaltest {

// What a registration gives the drive.
struct Registration {
  std::string inn = "7701234567";
  std::string rn = "0000000001012345";
  std::string serial = "0000000001";  // the register's, as a fresh device root has it
  std::string order = "0000000001";
  std::string user = "OOO ROMASHKA";
  std::string address = "MOSCOW, LENINA 1";
  std::string place = "SHOP 1";
  std::string ofd_inn = "7704358518";
  std::string email = "shop@example.com";
  std::string site = "www.nalog.ru";
  uint8_t taxation = 0x01;
  uint8_t modes = 0x00;
};

// The registration command (FFD 1.05) of r with the expected registration
// number; the frame's length, 0 or less when it could not be made.
inline int RegistrationCommand(KxCommand& cmd, const Registration& r = {}, uint8_t reason = 0) {
  const std::string rn = ExpectedRegistrationNumber(r.order, r.inn, r.serial);
  return cmd.CmdRegistration_1_05(r.user.c_str(), r.inn.c_str(), r.taxation, rn.c_str(), r.modes, "", "IVANOV", "",
                                  r.address.c_str(), r.ofd_inn.c_str(), r.order.c_str(), reason, 0, 0, "OFD",
                                  r.email.c_str(), r.site.c_str(), r.place.c_str());
}

}  // namespace fiscaltest
