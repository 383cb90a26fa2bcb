// The start's logic on a scripted service: no service queue asks for the
// restart (yes reboots, no runs the service program), the drive's warnings,
// the firmware rules, the administrator's way into the service program.
#include <gtest/gtest.h>

#include "KxInterface.h"
#include "fr_testkit.h"

using namespace frtest;

namespace {

// Stands in for a port with no service queue: Init alone is overridden, so FR_InitFn meets
// KX_ERR_NO_SERVICE and no reply has to be scripted.
class NoQueue : public ScriptedPort {
 public:
  int Init() override { return KX_ERR_NO_SERVICE; }
};

TEST(FrInitFn, NoServiceAsksTheRestartQuestion) {
  for (int answer : {FR_YES, FR_NO}) {
    NoQueue port;
    Bound bound(&port);
    bound.env.rights = 0xFFFF;
    bound.env.serviceResult = -2;
    RecordingNotifier ui;
    ui.answers = {answer};
    // The limit makes FR_InitFn return here. It is set through a free function, outside the port
    // and the Bound, so it goes back to 0 straight after the call, before an ASSERT can leave the
    // test early.
    FR_SetInitLoopLimit(1);
    EXPECT_EQ(FR_InitFn(&ui), -1);
    FR_SetInitLoopLimit(0);
    auto shown = ui.Shown();
    // Both boxes are indexed below, hence ASSERT. At least two, not exactly two, so boxes shown
    // later in the start do not matter.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "НET ДОСТУПА К МОДУЛЮ РАБОТЫ С ФН!");
    EXPECT_EQ(shown[1].style, FR_BOX_QUESTION);
    EXPECT_EQ(shown[1].text.find("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА"), 0u);
    EXPECT_EQ(bound.env.reboots, answer == FR_YES ? 1 : 0);
    EXPECT_EQ(bound.env.serviceModes, answer == FR_YES ? std::vector<int>{} : std::vector<int>{2});
  }
}

// The rows pin which message wins. Flags 03 hold bits 01 and 02, yet the three-day box alone is
// shown; 04 adds its own box to either. Hard 0x78 has 10, 20 and 40 set and shows only the full
// drive, 0x58 has 10 and 40 and shows only the used-up registrations. In dyn 0xC000 the bit 8000
// hides 4000.
TEST(FrFnWarnings, ThreeDaysHidesThirtyNinetyPercentBesideEither) {
  struct Row {
    const char* flags;
    int hard, dyn;
    std::vector<std::string> boxes;
  } rows[] = {
      {"03", 0x08, 0, {"ОСТАЛОСЬ ТРИ ДНЯ ДО ОКОНЧАНИЯ СРОКА ДЕЙСТВИЯ ФН!"}},
      {"06", 0x08, 0, {"ОСТАЛОСЬ 30 ДНЕЙ ДО ОКОНЧАНИЯ СРОКА ДЕЙСТВИЯ ФН!", "АРХИВ ФН ЗАПОЛНЕН НА 90%!"}},
      {"05", 0x08, 0, {"ОСТАЛОСЬ ТРИ ДНЯ ДО ОКОНЧАНИЯ СРОКА ДЕЙСТВИЯ ФН!", "АРХИВ ФН ЗАПОЛНЕН НА 90%!"}},
      {"00", 0x78, 0xC000, {"ФН ПОЛНОСТЬЮ ЗАПОЛНЕН!\n\nОБРАТИТЕСЬ В ЦТО", "РПКУ ПЕРЕПОЛНЕН!\n\nОБРАТИТЕСЬ В ЦТО"}},
      {"00", 0x58, 0x4000,
       {"КОЛИЧЕСТВО ПЕРЕРЕГИСТРАЦИЙ ФН ИСЧЕРПАНО!\n\nОБРАТИТЕСЬ В ЦТО", "РПКУ БЛИЗКО К ЗАПОЛНЕНИЮ!\n\nОБРАТИТЕСЬ В ЦТО"}},
      {"00", 0x18, 0, {"ФН БЛИЗОК К ЗАПОЛНЕНИЮ!\n\nОБРАТИТЕСЬ В ЦТО"}},
      {"00", 0x08, 0, {}},
  };
  for (auto& row : rows) {
    ScriptedPort port;
    Bound bound(&port);
    ScriptedPort::Reply r;
    r.hard = row.hard;
    r.dyn = row.dyn;
    r.data = {"", "", "", "", row.flags};
    port.replies[0x29] = r;
    RecordingNotifier ui;
    FR_ShowFnWarnings(&ui);
    std::vector<std::string> texts;
    for (auto& b : ui.Shown()) texts.push_back(b.text);
    EXPECT_EQ(texts, row.boxes) << row.flags << " " << row.hard;
    // Every row sets bit 08 in its answer, so a zero here cannot come from the answer itself.
    EXPECT_EQ(FR_GetHardStatus(), 0u) << "not stored";
  }
}

// Two starts run on one port and one notifier: build 199 is refused and named in the box, build
// 413 passes.
TEST(FrStartChecks, OldControllerFailsAndAStartedOneGetsNoStart) {
  ScriptedPort port;
  Bound bound(&port);
  ScriptedPort::Reply info;
  info.data = {"KKT", "", "0001", "RN", "7700", "V1.0.199"};
  port.replies[0x97] = info;
  RecordingNotifier ui;
  EXPECT_EQ(FR_StartChecks(&ui), -1);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_NE(ui.Shown()[0].text.find("УСТАНОВЛЕН КФН С ЭКЛЗ (199)"), std::string::npos);

  port.replies[0x97].data[5] = "V1.0.413";
  port.replies[0x97].dyn = 0x0100;  // started
  for (int code : {0x4D, 0x88, 0x29, 0x39}) port.replies[code] = ScriptedPort::Reply{};
  // An answer brings its own dynamic status, so 0x0100 is repeated here; a plain reply would
  // report 0 after the first answer had said started.
  port.replies[0x4D].dyn = 0x0100;
  port.replies[0x88].dyn = 0x0100;
  port.replies[0x29].dyn = 0x0100;
  // What the refused start left behind is dropped, so the checks for command 0x01 and for no boxes
  // cover the second start alone.
  port.codes.clear();
  ui.boxes.clear();
  EXPECT_EQ(FR_StartChecks(&ui), 0);
  for (int c : port.codes) EXPECT_NE(c, 0x01) << "no start command";
  EXPECT_EQ(FR_GetFirmwareBuild(), 413u);
  EXPECT_EQ(FR_GetFirmwareCode(), 1u);  // "1.0" read as a number stops at the dot
  EXPECT_STREQ(FR_GetSerialNo(), "0001");
  EXPECT_TRUE(ui.Shown().empty());
}

// The counters run on through all three calls: one entry after the first, still one after the
// refused login.
TEST(FrInspectorService, AdministratorGoesInOthersLogInAgain) {
  ScriptedPort port;
  Bound bound(&port);
  RecordingNotifier ui;
  bound.env.rights = 0xFFFF;
  FR_InspectorService(&ui, 1);
  EXPECT_EQ(bound.env.logins, 0);
  EXPECT_EQ(bound.env.serviceModes, std::vector<int>{1});
  EXPECT_EQ(ui.stops, 1);
  EXPECT_EQ(ui.starts, 1);

  bound.env.rights = 0x00FF;
  bound.env.loginRights = 0x00FF;  // not an administrator after all
  FR_InspectorService(&ui, 1);
  EXPECT_EQ(bound.env.logins, 1);
  EXPECT_EQ(bound.env.serviceModes.size(), 1u);
  EXPECT_TRUE(ui.Shown().empty());

  // The rights were last set to 0x00FF, so this call depends on the login, which now yields
  // 0xFFFF; the result -2 then brings the one box.
  bound.env.loginRights = 0xFFFF;
  bound.env.serviceResult = -2;
  FR_InspectorService(&ui, 1);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Shown()[0].text, "СЕРВИС KKT НЕ ДОСТУПЕН!\nУСТАНОВИТЕ СЕРВИС НА ТЕРМИНАЛ.");
}

}  // namespace
