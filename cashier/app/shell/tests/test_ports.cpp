// The start-up's check of the ports: each one nobody bound is named, and the
// receipt screen's online entry is one of them.
#include <gtest/gtest.h>

#include <string>

#include "salesui.h"
#include "sberqr_sales.h"
#include "shell.h"

namespace {

// Nothing bound yet: the check fails and names the online entry; binding it
// takes the name away (the start-up test sees every port bound in cortalyfn).
TEST(Ports, OnlineEntryOfTheReceiptScreenIsChecked) {
  std::string missing;
  EXPECT_FALSE(Shell_PortsBound(&missing));
  EXPECT_NE((missing + " ").find(" sales-online "), std::string::npos) << missing;
  SalesUi_BindOnline(SberQR_SalesPort());
  EXPECT_FALSE(Shell_PortsBound(&missing));
  EXPECT_EQ((missing + " ").find(" sales-online "), std::string::npos) << missing;
  SalesUi_BindOnline(nullptr);
  Shell_PortsBound(&missing);
  EXPECT_NE((missing + " ").find(" sales-online "), std::string::npos) << missing;
}

}  // namespace
