// A private device root with the settings store emptied around each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "kkt_test.h"
#include "settings.h"

// Gives each test an empty store on a device root of its own. The root is activated before the
// store is used, since its paths are worked out from the root of the moment; Mode returns 0 for a
// missing file.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.activate();
    Settings_Free();
  }
  void TearDown() override { Settings_Free(); }
  void WriteSettings(const std::string& xml) { root_.write_file(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME, xml); }
  std::string ReadSettings() const { return root_.read_file(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME); }
  std::string Path(const std::string& fixed) const { return root_.path(fixed); }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  kkt::test::DeviceRoot root_;
};
