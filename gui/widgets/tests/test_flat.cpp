// The plain exported functions of libzu: every function of the list is a
// dynamic symbol of the library under its unmangled name (missing ones are
// listed by class), a null handle answers the fixed value without calling,
// and the functions run the operations of the object's actual class.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../core/tests/zu_fixture.h"
#include "zuMenuBox.h"
#include "zuMultiPanel.h"
#include "zuPanel.h"
#include "zuStatic.h"
#include "zu_flat.h"

// Checks the flat API in two ways. The first test walks a table of class and method names, joins
// each pair into a symbol and looks it up in the library already loaded into the process. The
// other two call the functions directly on a frame buffer fixture, first with null handles, then
// with live objects whose state is read back partly through their C++ methods. A new export
// therefore needs a table entry and a higher expected total, and its behaviour needs a call in one
// of the later tests.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// One table row: cls is the part of the symbol before the underscore and names holds the parts
// after it, so {"zuClock", {"Create"}} stands for zuClock_Create.
struct ClassFunctions {
  // Also the key looked up in kNotBuiltYet, so both places must spell the class alike.
  const char* cls;
  std::vector<const char*> names;
};

// Every exported function, by class.
const std::vector<ClassFunctions> kFunctions = {
    {"zuColor", {"GetColor", "SetColor"}},
    {"zuImage", {"SetTransparentColor", "Remove", "CreateMemIcon", "CreateFromData", "CreateFromFile"}},
    {"zuWidget", {"GetType", "Reset", "SetVisible", "SetTransparency", "SetBorder", "SetActiveTransparency", "SetActiveBorder", "SetJustify", "SetFont", "SetKeyScheme", "SetPassiveColor", "SetActiveColor", "SetActiveBackImage", "SetPassiveBackImage", "SetName", "GetDeltaX", "GetDeltaY"}},
    {"zuStatic", {"Create", "SetText", "SetImage", "GetText"}},
    {"zuButton", {"Create", "SetOption", "ClearOption", "SetAccelCode", "SetSlaveWidget", "SetSlaveValue", "SetText", "SetImage"}},
    {"zuProgress", {"Create", "SetValue"}},
    {"zuSignBox", {"Create", "IsSigned", "SaveData", "SetLineWidth"}},
    {"zuForm", {"Create", "GetType", "Reset", "Add", "GetByName", "GetState", "SetOption", "ClearOption", "IsOption", "SetColors", "SetHeaderText", "SetHeaderImage", "SetHeaderColors", "SetHeaderFont", "SetHeaderHeight", "SetHeaderJustify", "GetFrontColor", "GetBackColor", "GetHeaderHeight", "GetFocused", "SetFocused", "GetClientWidth", "GetClientHeight", "ResetTime", "SetTimeOut", "GetTimeOut", "SetControlCodes"}},
    {"zuChildForm", {"Create"}},
    {"zuPanel", {"Create", "Reset", "Add", "Hide", "Open", "SetCommandCode"}},
    {"zuMultiPanel", {"Create", "Reset", "SetMainForm", "Add"}},
    {"zuMultiForm", {"Create", "Reset", "Add"}},
    {"zuStatusLine", {"Create", "SetOption", "ClearOption", "IsOption", "Add", "GetByName", "SetColor"}},
    {"zuStatusObject", {"GetType", "SetColor", "SetFont", "SetBackImage", "SetVisible", "SetTransparency", "SetBorder", "SetJustify", "SetName"}},
    {"zuTextObject", {"Create", "SetText"}},
    {"zuImagesObject", {"Create", "Add", "SetCurrent"}},
    {"zuClock", {"Create"}},
    {"zuProgressObject", {"Create", "SetStep", "SetAddColors", "SetTextColor", "SetImage", "SetMaskImage", "SetWarningImage", "SetAdditionImage", "SetText", "SetUserFunc"}},
    {"zuNetLevel", {"Create"}},
    {"zuBatLevel", {"Create"}},
    {"zuVirtualKeyboard", {"Create", "AddItem", "SetImage", "SetActiveColor"}},
    {"zuVirtualKeyboardItem", {"Create", "AddRow"}},
    {"zuInput", {"Create", "GetMaxLen", "GetRadix", "SetRadix", "GetCurPos", "SetCurPos", "GetValue", "SetValue", "GetHideSymbol", "SetHideSymbol", "GetMinusSymbol", "SetMinusSymbol", "SetDotMark", "SetControlCodes", "SetUserFunc", "SetFonts", "SetCursorLineShift"}},
    {"zuPatternInput", {"Create", "SetPatternActiveColor", "SetPatternPassiveColor", "SetFillSymbol", "SetMaxLen", "SetPattern"}},
    {"zuIPInput", {"Create", "GetIP", "GetIPtext", "SetIP", "SetIPtext"}},
    {"zuCheckBox", {"Create", "AddItem", "SetCheckImage", "SetUncheckImage", "GetSelected", "SetValue"}},
    {"zuRadio", {"Create", "AddItem", "SetCheckImage", "SetUncheckImage", "GetSelected", "SetValue"}},
    {"zuMultiLine", {"Create", "GetValue", "SetValue", "SetCursorLineShift", "SetMaxLen"}},
    {"zuMenu", {"Create", "AddItem", "AddItemExt", "AddItemExt2", "InsertItem", "InsertItemExt", "InsertItemExt2", "GetSelected", "GetSelectedExt", "GetCount", "SelectOnReset", "SetItemsTransparency", "SetItemsBorder", "SetItemsActiveTransparency", "SetItemsActiveBorder", "SetItemsPassiveColor", "SetItemsActiveColor", "SetAccelFont", "SetRowDelta", "SetRowInterval", "SetColumnInterval", "SetColumns", "SetMaxLines", "SetControlCodes"}},
    {"zuMenuBox", {"Create", "AddItem", "AddItemExt", "AddItemExt2", "InsertItem", "InsertItemExt", "InsertItemExt2", "GetSelected", "GetSelectedExt", "GetCount", "SelectOnReset", "SetItemsTransparency", "SetItemsBorder", "SetItemsActiveTransparency", "SetItemsActiveBorder", "SetItemsPassiveColor", "SetItemsActiveColor", "SetAccelFont", "SetRowDelta", "SetRowInterval", "SetColumnInterval", "SetColumns", "SetMaxLines", "SetControlCodes"}},
    {"zuUI", {"Add", "Register", "WaitEndModal", "Activate", "Deactivate", "ClearOption", "SetOption", "SetTouchCallBack", "SetKeyboard", "SetVirtualKeyboard", "EnableStatusLine", "EndModal", "Del", "Flush", "FreeFont", "SetFileFont", "SetKeyScheme", "ShowBild", "SetBackgroundImage", "SetStatusLine", "View", "Refresh", "Show", "ShowExt", "Stop", "Start", "BlockInput", "GetLastError", "GetBuildInfo", "GetUI", "GetStatusLine", "IsModal", "GetWidth", "GetHeight", "GetClientWidth", "GetClientHeight", "GetOption", "GetVersion", "Done", "Init", "InitExt"}},
};

// Classes of the toolkit that are not built yet: their functions come with them.
const std::set<std::string> kNotBuiltYet = {};

TEST(FlatFunctions, EveryFunctionIsAnUnmangledSymbolOfTheLibrary) {
  Dl_info info{};
  // dladdr finds which loaded object contains this function, so the test needs no path to the
  // library. It answers 0 on failure, unlike most calls here.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zuUI_GetWidth), &info), 0);
  // RTLD_NOLOAD only returns a handle if the library is already resident. The lookups thus examine
  // the copy the test runs against and never load a second one.
  void* lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << info.dli_fname;
  size_t total = 0, found = 0;
  // Gaps in missing fail the test; gaps in pending are only printed.
  std::string missing, pending;
  for (const ClassFunctions& c : kFunctions) {
    // Starts empty for each class and collects its unresolved names, so one run reports all gaps
    // instead of stopping at the first.
    std::string gap;
    for (const char* n : c.names) {
      ++total;
      // For example "zuPanel" and "Open" give "zuPanel_Open". A function exported with C++ linkage
      // would have a mangled name and not be found by this string.
      const std::string symbol = std::string(c.cls) + "_" + n;
      if (dlsym(lib, symbol.c_str()) != nullptr)
        ++found;
      else
        gap += " " + std::string(n);
    }
    // While kNotBuiltYet is empty this is false for every class, so any gap counts as missing.
    const bool later = kNotBuiltYet.count(c.cls) != 0;
    // A finished class must leave the set: if it stayed there, a function it lost later would land
    // in pending and the test would still pass.
    if (later && gap.empty()) ADD_FAILURE() << c.cls << " is complete: take it off the list of classes not built yet";
    if (!gap.empty()) (later ? pending : missing) += std::string("\n  ") + c.cls + ":" + gap;
  }
  // Guards the table itself: a row or name dropped by accident would otherwise just mean fewer
  // lookups and still pass. Change the number together with the table.
  EXPECT_EQ(total, 257u);
  EXPECT_TRUE(missing.empty()) << "missing functions:" << missing;
  printf("%zu of %zu functions exported; still to come with their classes:%s\n", found, total, pending.c_str());
  // Even with RTLD_NOLOAD, dlopen raises the reference count; this gives that reference back.
  dlclose(lib);
}

class Flat : public zu::test::FrameBufferTest {
 protected:
  Flat() : FrameBufferTest(0x102030) {}
};

TEST_F(Flat, NullHandlesAnswerTheirFixedValues) {
  EXPECT_EQ(zuWidget_GetType(nullptr), 255);
  EXPECT_EQ(zuForm_GetType(nullptr), 255);
  EXPECT_EQ(zuStatusObject_GetType(nullptr), 255);
  // The same value as the state of a cancelled form, so a caller cannot tell the two apart by it.
  EXPECT_EQ(zuForm_GetState(nullptr), -1);
  EXPECT_EQ(zuForm_Add(nullptr, nullptr), -1);
  EXPECT_EQ(zuSignBox_SaveData(nullptr, "/nonexistent"), -1);
  EXPECT_EQ(zuImagesObject_Add(nullptr, nullptr), -1);
  EXPECT_EQ(zuVirtualKeyboard_AddItem(nullptr, nullptr), -1);
  EXPECT_EQ(zuForm_GetByName(nullptr, "x"), nullptr);
  EXPECT_EQ(zuForm_GetClientWidth(nullptr), 0);
  EXPECT_EQ(zuStatic_GetText(nullptr), nullptr);
  EXPECT_EQ(zuWidget_GetDeltaX(nullptr, 0), 0);
  EXPECT_EQ(zuUI_Show(nullptr, nullptr), -1);
  EXPECT_EQ(zuPanel_Open(nullptr), 0);
  // An index of 0 would name the first item, so "none" has to be -1, while the count below can be
  // a plain 0.
  EXPECT_EQ(zuMenu_GetSelected(nullptr), -1);
  EXPECT_EQ(zuMenu_GetSelectedExt(nullptr), nullptr);
  EXPECT_EQ(zuMenu_GetCount(nullptr), 0);
  EXPECT_EQ(zuMenu_SetColumns(nullptr, 4), 0);
  EXPECT_EQ(zuMenuBox_AddItem(nullptr, "x", nullptr, 0), -1);
  EXPECT_EQ(zuCheckBox_AddItem(nullptr, "x", nullptr), -1);
  EXPECT_EQ(zuInput_GetValue(nullptr), nullptr);
  EXPECT_EQ(zuIPInput_GetIPtext(nullptr, nullptr, 0), -1);
  EXPECT_EQ(zuIPInput_SetIPtext(nullptr, "1.2.3.4"), -1);
  EXPECT_EQ(zuMultiLine_GetValue(nullptr), nullptr);
  // Takes no handle, so it gives a real answer: the width of the running interface.
  EXPECT_GT(zuUI_GetWidth(), 0);
}

TEST_F(Flat, CreateAddAndTheActualClassesOperations) {
  zuForm* plain = zuForm_Create(nullptr, nullptr);
  EXPECT_EQ(plain->GetOptions(), ZU_FORM_OK | ZU_FORM_CANCEL);
  zuForm* titled = zuForm_Create("Title", nullptr);
  // A header text alone switches the header option on; the form created without one above lacks
  // it.
  EXPECT_EQ(titled->GetOptions(), ZU_FORM_HEADER | ZU_FORM_OK | ZU_FORM_CANCEL);
  EXPECT_EQ(zuForm_Add(plain, nullptr), -1);
  zuStatic* label = zuStatic_Create(10, 10, 50, 20, "ok", nullptr);
  // The cast leaves the address unchanged, so it relies on the zuWidget part lying at the start of
  // the object.
  EXPECT_EQ(zuForm_Add(plain, reinterpret_cast<zuWidget*>(label)), 0);
  EXPECT_EQ(zuForm_GetByName(plain, "none"), nullptr);
  // Named only after it was added, so the lookup below must use the widget's current name, not one
  // recorded by Add.
  zuWidget_SetName(reinterpret_cast<zuWidget*>(label), "label");
  EXPECT_EQ(zuForm_GetByName(plain, "label"), label);
  EXPECT_EQ(zuWidget_GetType(reinterpret_cast<zuWidget*>(label)), ZU_TYPE_STATIC);
  EXPECT_STREQ(zuStatic_GetText(label), "ok");
  // The answer is the whole resulting mask, not just the bit added or the mask before the call.
  EXPECT_EQ(zuForm_SetOption(plain, ZU_FORM_FILLED), ZU_FORM_OK | ZU_FORM_CANCEL | ZU_FORM_FILLED);

  // A panel reset through the form's function is placed hidden: its own Reset.
  zuMultiPanel* multi = zuMultiPanel_Create();
  ASSERT_GE(zuUI_Add(zuUI_GetUI(), multi), 0);
  zuPanel* panel = zuPanel_Create(0, 0, 100, 50, ZU_PANEL_LEFT);
  EXPECT_EQ(zuMultiPanel_Add(multi, nullptr), -1);
  EXPECT_EQ(zuMultiPanel_Add(multi, panel), 0);
  EXPECT_EQ(zuForm_Reset(panel), 0);
  // Shifted by -95, a panel 100 wide keeps columns 95 to 99 on screen, at 0 to 4: a strip of five
  // pixels.
  EXPECT_EQ(panel->GetCorrectionX(), -95);
  EXPECT_EQ(zuForm_GetType(panel), ZU_TYPE_PANEL);
  zuMultiPanel_SetMainForm(multi, nullptr);  // nothing
  zuMultiPanel_SetMainForm(multi, plain);
  EXPECT_EQ(multi->GetMainForm(), plain);
  // With a main form already set, null leaves it in place; it does not clear it.
  zuMultiPanel_SetMainForm(multi, nullptr);
  EXPECT_EQ(multi->GetMainForm(), plain);
  // Never added to anything, so the test deletes it itself. The plain form must stay, as the
  // multi-panel now refers to it.
  delete titled;

  // A menu box through the widget's functions: its own type and items.
  zuMenuBox* box = zuMenuBox_Create(0, 0, 100, 60, 0, 0);
  EXPECT_EQ(zuWidget_GetType(reinterpret_cast<zuWidget*>(box)), ZU_TYPE_MENUBOX);
  // The answer is the zero-based index of the new item: 0, then 1, with a count of 2.
  EXPECT_EQ(zuMenuBox_AddItem(box, "one", nullptr, '1'), 0);
  EXPECT_EQ(zuMenuBox_AddItem(box, "two", nullptr, '2'), 1);
  EXPECT_EQ(zuMenuBox_GetCount(box), 2);
  // The box has no parent form here, and its reset must still succeed.
  EXPECT_EQ(zuWidget_Reset(reinterpret_cast<zuWidget*>(box)), 0);
  delete box;
}

}  // namespace
