// The settings fixture with the real fiscal service ("kkt 3" with the drive
// simulator on its line) started on the test's device root.
#pragma once

#include "real_service.h"
#include "settings_fixture.h"

class SettingsServiceTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_EQ(service_.Start(), "");
  }
  void TearDown() override {
    service_.Stop();
    SettingsTest::TearDown();
  }
  cfntest::RealService service_{root_};
};
