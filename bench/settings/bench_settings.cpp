// The settings store on a file of 200 users and 50 connection profiles:
// Settings_LoadFrom and Settings_Save, each reported as a ratio of its floor
// measured in the same run, one floor operation beside each measured one: a
// bare Mini-XML load of the same file, and a bare Mini-XML save with the
// same syncs (temporary file, fsync, rename, folder fsync) (counter
// "floor_ratio").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mxml.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "kkt_test.h"
#include "settings.h"

namespace {

// Builds the document in memory, with the loop index in each login and profile name so that no two
// entries of a kind share one: user0 to user199, profile0 to profile49.
std::string bigSettings() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cortalyfn session_num=\"12\">\n";
  s += "  <shift>\n    <settings maxdiscount=\"10\" lowchargelevel=\"20\" goodname=\"Товар\"/>\n"
       "    <ofd mode=\"1\" name=\"gprs\"/>\n  </shift>\n  <auth>\n";
  for (int i = 0; i < 200; ++i)
    s += "    <user login=\"user" + std::to_string(i) +
         "\" type=\"PBKDF2-SHA256\" salt=\"00112233445566778899aabbccddeeff\" iterations=\"20000\" "
         "hash=\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\" mask=\"1\" mode=\"K\" "
         "name=\"Кассир номер " + std::to_string(i) + "\" inn=\"770000000000\" shift=\"41\"/>\n";
  s += "  </auth>\n  <connections>\n";
  for (int i = 0; i < 50; ++i)
    s += "    <conn name=\"profile" + std::to_string(i) +
         "\" type=\"gprs\" apn=\"internet.example\" user=\"gdata\" pass=\"gdata\" dns1=\"8.8.8.8\" "
         "dns2=\"8.8.4.4\" timeout=\"30\"><comment>Профиль связи " + std::to_string(i) + "</comment></conn>\n";
  s += "  </connections>\n</cortalyfn>\n";
  return s;
}

// Writes the big file under its own device root, then keeps two paths: the settings file both
// loaders read, and a separate target for the bare save, so the floor never overwrites the
// settings file.
struct Fixture {
  Fixture() {
    root.write_file(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME, bigSettings());
    path = Settings_Path();
    bare = root.path("/tmp/bare.xml");
  }
  kkt::test::DeviceRoot root;
  std::string path, bare;
};

// Built on the first call and then shared by both benchmarks until the program exits.
Fixture& fx() {
  static Fixture f;
  return f;
}

// Seconds since t0 on the steady clock, which a change of the system time does not move.
double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The load floor: parsing plus freeing the tree, with text kept as whole opaque strings.
void bareLoad() {
  int fd = open(fx().path.c_str(), O_RDONLY | O_CLOEXEC);
  mxml_node_t* t = mxmlLoadFd(nullptr, fd, MXML_OPAQUE_CALLBACK);
  close(fd);
  mxmlDelete(t);
}

// The save floor. The tree stays the caller's, so one tree serves every pass.
void bareSave(mxml_node_t* tree) {
  std::string tmp = fx().bare + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  mxmlSaveFd(tree, fd, MXML_NO_CALLBACK);
  // The data reaches the disk before the rename, so a crash cannot leave the final name on a
  // half-written file.
  fsync(fd);
  close(fd);
  rename(tmp.c_str(), fx().bare.c_str());
  int dir = open(fx().root.path("/tmp").c_str(), O_RDONLY | O_DIRECTORY);
  // Syncing the folder makes the rename itself durable.
  fsync(dir);
  close(dir);
}

void BM_SettingsLoad(benchmark::State& state) {
  double total = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (Settings_LoadFrom(fx().path.c_str()) != SETTINGS_OK) state.SkipWithError("load failed");
    total += seconds(t0);
    // The floor runs with the benchmark's timer paused, so the reported time leaves it out; the
    // ratio comes from the separate sums.
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    bareLoad();
    floor += seconds(t0);
    state.ResumeTiming();
  }
  // A ratio of sums, not a mean of ratios: 6 ms over 3 ms gives 2.
  state.counters["floor_ratio"] = floor > 0 ? total / floor : 0;
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);

void BM_SettingsSave(benchmark::State& state) {
  // Loads the settings first, so that the saves have the big file's content to write.
  Settings_LoadFrom(fx().path.c_str());
  int fd = open(fx().path.c_str(), O_RDONLY | O_CLOEXEC);
  // Parsed once, outside the loop, so the floor counts writing and syncing but no parsing.
  mxml_node_t* tree = mxmlLoadFd(nullptr, fd, MXML_OPAQUE_CALLBACK);
  close(fd);
  double total = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (Settings_Save() != 0) state.SkipWithError("save failed");
    total += seconds(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    bareSave(tree);
    floor += seconds(t0);
    state.ResumeTiming();
  }
  mxmlDelete(tree);
  state.counters["floor_ratio"] = floor > 0 ? total / floor : 0;
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
