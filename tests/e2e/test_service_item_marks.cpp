// What the receipt blocks and the start-up slip take from the rooms around
// the layout, on paper through the real service: the "[M] " of an item sent
// with the product code of marked goods, the calculation method's label, and
// the start-up slip's lines of the documents the OFD has not had yet.
#include <gtest/gtest.h>

#include "service_drive.h"

using namespace e2etest;

namespace {

class ServiceItemMarks : public ServiceDrive {
 protected:
  std::string Text(const prntest::Rows& rows) { return TextOf(rows); }
  static std::string Want(const char* utf8) { return layouttest::Trimmed(layouttest::Cp866(utf8)); }
};

TEST_F(ServiceItemMarks, AMarkedItemAndItsMethodArePrinted) {
  OpenShift();
  size_t jobs = Jobs().size();
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  // method 1 (full prepayment), the product code of marked goods
  ASSERT_GT(c.CmdReceiptItem("MILK", "", "10.00", "1", "", 4, 1, 1, 0, 1, "", "<1162>0005AB"), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  // and a plain one: full settlement (method 4) prints no label
  ASSERT_GT(c.CmdReceiptItem("TEA", "", "5.00", "1", "", 4, 4, 1, 0, 1, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptTotal(""), 0);
  ASSERT_EQ(Do(c), 0);
  ASSERT_GT(c.CmdReceiptTender(0, "15.00", "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptClose(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  std::string all = Text(RowsAfter(jobs));
  EXPECT_NE(all.find(Want("[M] MILK")), std::string::npos) << all;
  EXPECT_EQ(all.find(Want("[M] TEA")), std::string::npos) << all;
  EXPECT_NE(all.find(Want("TEA")), std::string::npos) << all;
  size_t method = all.find(Want("ПРЕДОПЛАТА 100%"));
  EXPECT_NE(method, std::string::npos) << all;
  EXPECT_EQ(all.find(Want("ПОЛНЫЙ РАСЧЕТ")), std::string::npos) << all;
  // the label follows its item
  EXPECT_LT(all.find(Want("[M] MILK")), method);
  EXPECT_LT(method, all.find(Want("TEA")));
}

// The registration of the drive waits for the OFD: the slip of the next
// start says how many documents wait and since when.
TEST_F(ServiceItemMarks, TheStartSlipSaysWhatTheOfdHasNotHad) {
  long unsent = SimValue("unsent");
  ASSERT_GT(unsent, 0);
  StopServer();
  size_t jobs = Jobs().size();
  StartServer();
  std::string all = Text(RowsAfter(jobs));
  ASSERT_NE(all.find(Want("ККТ готова к работе.")), std::string::npos) << all;
  size_t line = all.find(Want("НЕПЕРЕДАННЫХ ФД"));
  ASSERT_NE(line, std::string::npos) << all;
  std::string rest = all.substr(line, all.find('\n', line) - line);
  EXPECT_NE(rest.find(Want(std::to_string(unsent).c_str())), std::string::npos) << rest;
  EXPECT_NE(all.find(Want("ФД НЕ ПЕРЕДАНЫ С")), std::string::npos) << all;
}

}  // namespace
