// The plain exported functions of the widget classes (the UI manager's and
// the colour tables' are in gui/core/zuUI_flat.cpp, the images' in
// gui/core/zuImage.cpp).
#include "zu_flat.h"

#include <new>

#include "zuBatLevel.h"
#include "zuButton.h"
#include "zuCheckBox.h"
#include "zuClock.h"
#include "zuForm.h"
#include "zuImagesObject.h"
#include "zuIPInput.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMenuBox.h"
#include "zuMultiForm.h"
#include "zuMultiLine.h"
#include "zuMultiPanel.h"
#include "zuNetLevel.h"
#include "zuPanel.h"
#include "zuPatternInput.h"
#include "zuProgress.h"
#include "zuRadio.h"
#include "zuSignBox.h"
#include "zuStatic.h"
#include "zuStatusLine.h"
#include "zuTextObject.h"
#include "zuVirtualKeyboard.h"

extern "C" {

// Lets callers with C linkage drive the widget classes through plain pointers. A Create function
// hands out an object, or null when its memory cannot be allocated, and the other functions take
// that pointer first and test it before forwarding to the method. A null pointer gets a fixed
// answer: 255 for a type, null for a text or object, -1 where an item is added or a state or
// selection is asked for, and 0 for plain setters and most numbers. Plain setters answer 0 with a
// live object too, so their result does not show whether anything was set.
int zuWidget_GetType(zuWidget* o) {
  if (o == nullptr) return 255;
  return o->GetType();
}

// The call is virtual, so a derived widget runs its own Reset. The base version drops selection,
// focus and both drag offsets and resets the images, but leaves colours, font and justification as
// they are.
int zuWidget_Reset(zuWidget* o) {
  if (o == nullptr) return 0;
  o->Reset();
  return 0;
}

// Any non-zero v shows the widget. Hiding it in the base class also makes it unselectable,
// unfocusable and inactive without clearing those bits, so they count again when it is shown.
int zuWidget_SetVisible(zuWidget* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetVisible(v);
  return 0;
}

// This sets the resting state. While the widget is active the value reads inverted if
// zuWidget_SetActiveTransparency has been turned on.
int zuWidget_SetTransparency(zuWidget* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetTransparency(v);
  return 0;
}

// As with transparency, this is the state of a passive widget; the active border switch can invert
// it.
int zuWidget_SetBorder(zuWidget* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetBorder(v);
  return 0;
}

// The switch means "invert while active", not "transparent while active". With transparency 1 and
// this 1, an active widget is filled with its active back colour.
int zuWidget_SetActiveTransparency(zuWidget* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetActiveTransparency(v);
  return 0;
}

// Border 0 with this switch on frames the widget only while it is active, which makes a simple
// focus mark; border 1 with it on removes the frame then.
int zuWidget_SetActiveBorder(zuWidget* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetActiveBorder(v);
  return 0;
}

// Horizontal goes in bits 0-1 and vertical in bits 2-3: 0x6 is right (2) and top (1). A value of 3
// in either field is ignored by the base class, and the answer is 0 all the same.
int zuWidget_SetJustify(zuWidget* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetJustify(v);
  return 0;
}

// The base class just stores the index; no font is looked up and no range is checked at this
// point.
int zuWidget_SetFont(zuWidget* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetFont(v);
  return 0;
}

// The index is stored unchecked in the base class, the same way as the font index.
int zuWidget_SetKeyScheme(zuWidget* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetKeyScheme(v);
  return 0;
}

// Used while the widget is neither selected nor focused. The front colour has a second use: it
// paints the scroll bar tracks in both states.
int zuWidget_SetPassiveColor(zuWidget* o, zuPixel front, zuPixel back) {
  if (o == nullptr) return 0;
  o->SetPassiveColor(front, back);
  return 0;
}

// Besides the active look, the front colour paints the scroll bar thumbs, which show it on a
// passive widget as well.
int zuWidget_SetActiveColor(zuWidget* o, zuPixel front, zuPixel back) {
  if (o == nullptr) return 0;
  o->SetActiveColor(front, back);
  return 0;
}

// The widget takes the image over and destroys the one it held, so the caller must not use the old
// pointer afterwards. With a null widget the image is not touched and remains the caller's to
// destroy.
int zuWidget_SetActiveBackImage(zuWidget* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetActiveBackImage(image);
  return 0;
}

// Null removes the passive image, and the background goes back to a plain fill unless the widget
// is transparent. Ownership moves as for the active image.
int zuWidget_SetPassiveBackImage(zuWidget* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetPassiveBackImage(image);
  return 0;
}

int zuWidget_SetName(zuWidget* o, const char* name) {
  if (o == nullptr) return 0;
  o->SetName(name);
  return 0;
}

// Zero for rest asks how far the contents are scrolled, non-zero how far they can still go. A null
// widget reads like one that cannot scroll.
int32_t zuWidget_GetDeltaX(zuWidget* o, unsigned char rest) {
  if (o == nullptr) return 0;
  return o->GetDeltaX(rest);
}

// With a limit of 300 and an offset of 120 the answers are 120 for rest 0 and 180 for rest 1. Both
// are 0 while the limit is 0, as it is after a Reset of the base class.
int32_t zuWidget_GetDeltaY(zuWidget* o, unsigned char rest) {
  if (o == nullptr) return 0;
  return o->GetDeltaY(rest);
}

// The nothrow form turns a failed allocation into a null return instead of std::bad_alloc, which a
// C caller has no means to catch. The other Create functions do the same.
zuStatic* zuStatic_Create(short x, short y, unsigned short width, unsigned short height, const char* text, zuImage* image) {
  return new (std::nothrow) zuStatic(x, y, width, height, text, image);
}

int zuStatic_SetText(zuStatic* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetText(text);
  return 0;
}

// On a null object the image is not passed to anyone, so the caller still has to dispose of it.
int zuStatic_SetImage(zuStatic* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetImage(image);
  return 0;
}

// The pointer is handed on as the object gives it and no copy is made here, so callers should not
// free it.
const char* zuStatic_GetText(zuStatic* o) {
  if (o == nullptr) return nullptr;
  return o->GetText();
}

zuButton* zuButton_Create(short x, short y, unsigned short width, unsigned short height, const char* text, zuImage* image, unsigned char code) {
  return new (std::nothrow) zuButton(x, y, width, height, text, image, code);
}

// Unlike the plain setters this returns the button's own answer, so a 0 can come from the button
// or from a null handle.
int zuButton_SetOption(zuButton* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->SetOption(bits);
}

int zuButton_ClearOption(zuButton* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->ClearOption(bits);
}

int zuButton_SetAccelCode(zuButton* o, char code) {
  if (o == nullptr) return 0;
  o->SetAccelCode(code);
  return 0;
}

// Only the button is tested for null; a null widget is passed on to the method.
int zuButton_SetSlaveWidget(zuButton* o, zuWidget* widget) {
  if (o == nullptr) return 0;
  o->SetSlaveWidget(widget);
  return 0;
}

// The text goes to the button itself, not to the slave widget directly.
int zuButton_SetSlaveValue(zuButton* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetSlaveValue(text);
  return 0;
}

int zuButton_SetText(zuButton* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetText(text);
  return 0;
}

int zuButton_SetImage(zuButton* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetImage(image);
  return 0;
}

zuProgress* zuProgress_Create(short x, short y, unsigned short width, unsigned short height) {
  return new (std::nothrow) zuProgress(x, y, width, height);
}

// The value goes through without a range check here.
int zuProgress_SetValue(zuProgress* o, unsigned short value) {
  if (o == nullptr) return 0;
  o->SetValue(value);
  return 0;
}

zuSignBox* zuSignBox_Create(short x, short y, unsigned short width, unsigned short height) {
  return new (std::nothrow) zuSignBox(x, y, width, height);
}

// A null box reads as not signed, so callers need no separate test before asking.
int zuSignBox_IsSigned(zuSignBox* o) {
  if (o == nullptr) return 0;
  return o->IsSigned();
}

// A missing box answers -1 and no file is touched; otherwise the result is that of SaveData itself
// and is worth checking.
int zuSignBox_SaveData(zuSignBox* o, const char* path) {
  if (o == nullptr) return -1;
  return o->SaveData(path);
}

int zuSignBox_SetLineWidth(zuSignBox* o, unsigned short width) {
  if (o == nullptr) return 0;
  o->SetLineWidth(width);
  return 0;
}

// With neither text nor image the default constructor is used. One of the two is enough to choose
// the header constructor, which then receives null for the other.
zuForm* zuForm_Create(const char* headerText, zuImage* headerImage) {
  return headerText == nullptr && headerImage == nullptr ? new (std::nothrow) zuForm() : new (std::nothrow) zuForm(headerText, headerImage);
}

// 255 is the same null answer as in zuWidget_GetType, so one test serves both kinds of object.
int zuForm_GetType(zuForm* o) {
  if (o == nullptr) return 255;
  return o->GetType();
}

int zuForm_Reset(zuForm* o) {
  if (o == nullptr) return 0;
  o->Reset();
  return 0;
}

// A null form and a null widget both give -1 and Add is not called, so the widget still belongs to
// the caller in those cases.
int zuForm_Add(zuForm* o, zuWidget* widget) {
  if (o == nullptr) return -1;
  return widget == nullptr ? -1 : o->Add(widget);
}

// The result has the general view object type; a caller that needs a particular widget has to know
// what it gave that name to.
zuViewObject* zuForm_GetByName(zuForm* o, const char* name) {
  if (o == nullptr) return nullptr;
  return o->GetByName(name);
}

// -1 for a null form keeps it apart from a state of 0.
int zuForm_GetState(zuForm* o) {
  if (o == nullptr) return -1;
  return o->GetState();
}

int zuForm_SetOption(zuForm* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->SetOption(bits);
}

int zuForm_ClearOption(zuForm* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->ClearOption(bits);
}

// A null form reads as having the option off.
int zuForm_IsOption(zuForm* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->IsOption(bits);
}

int zuForm_SetColors(zuForm* o, zuPixel front, zuPixel back) {
  if (o == nullptr) return 0;
  o->SetColors(front, back);
  return 0;
}

int zuForm_SetHeaderText(zuForm* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetHeaderText(text);
  return 0;
}

// The image is passed on even when null; only the form is tested.
int zuForm_SetHeaderImage(zuForm* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetHeaderImage(image);
  return 0;
}

int zuForm_SetHeaderColors(zuForm* o, zuPixel front, zuPixel back) {
  if (o == nullptr) return 0;
  o->SetHeaderColors(front, back);
  return 0;
}

int zuForm_SetHeaderFont(zuForm* o, unsigned short slot) {
  if (o == nullptr) return 0;
  o->SetHeaderFont(slot);
  return 0;
}

int zuForm_SetHeaderHeight(zuForm* o, unsigned short height) {
  if (o == nullptr) return 0;
  o->SetHeaderHeight(height);
  return 0;
}

int zuForm_SetHeaderJustify(zuForm* o, unsigned char justify) {
  if (o == nullptr) return 0;
  o->SetHeaderJustify(justify);
  return 0;
}

// 0 is an ordinary pixel value as well, so this answer alone does not reveal a null form.
zuPixel zuForm_GetFrontColor(zuForm* o) {
  if (o == nullptr) return 0;
  return o->GetFrontColor();
}

zuPixel zuForm_GetBackColor(zuForm* o) {
  if (o == nullptr) return 0;
  return o->GetBackColor();
}

int zuForm_GetHeaderHeight(zuForm* o) {
  if (o == nullptr) return 0;
  return o->GetHeaderHeight();
}

zuWidget* zuForm_GetFocused(zuForm* o) {
  if (o == nullptr) return nullptr;
  return o->GetFocused();
}

// Unlike zuForm_Add, a null widget is not stopped here but reaches SetFocused.
int zuForm_SetFocused(zuForm* o, zuWidget* widget) {
  if (o == nullptr) return 0;
  o->SetFocused(widget);
  return 0;
}

// The size for a null form is 0, so layout sums that use it without a test collapse rather than
// fail.
int zuForm_GetClientWidth(zuForm* o) {
  if (o == nullptr) return 0;
  return o->GetClientWidth();
}

int zuForm_GetClientHeight(zuForm* o) {
  if (o == nullptr) return 0;
  return o->GetClientHeight();
}

int zuForm_ResetTime(zuForm* o) {
  if (o == nullptr) return 0;
  o->ResetTime();
  return 0;
}

int zuForm_SetTimeOut(zuForm* o, uint32_t ms) {
  if (o == nullptr) return 0;
  o->SetTimeOut(ms);
  return 0;
}

// A null form gives 0, the same number as a time-out that was set to 0.
uint32_t zuForm_GetTimeOut(zuForm* o) {
  if (o == nullptr) return 0;
  return o->GetTimeOut();
}

// The order is ok, cancel, next, previous, while the menu functions take previous before next. All
// are unsigned char, so the compiler does not notice swapped codes.
int zuForm_SetControlCodes(zuForm* o, unsigned char ok, unsigned char cancel, unsigned char next, unsigned char previous) {
  if (o == nullptr) return 0;
  o->SetControlCodes(ok, cancel, next, previous);
  return 0;
}

// Position is unsigned short here, where the other Create functions take short: a caller passing
// -1 gets 65535, not a form hanging over the edge. The choice of constructor follows
// zuForm_Create.
zuChildForm* zuChildForm_Create(unsigned short x, unsigned short y, unsigned short width, unsigned short height, const char* headerText, zuImage* headerImage) {
  return headerText == nullptr && headerImage == nullptr ? new (std::nothrow) zuChildForm(x, y, width, height) : new (std::nothrow) zuChildForm(x, y, width, height, headerText, headerImage);
}

zuPanel* zuPanel_Create(short x, short y, unsigned short width, unsigned short height, unsigned short options) {
  return new (std::nothrow) zuPanel(x, y, width, height, options);
}

int zuPanel_Reset(zuPanel* o) {
  if (o == nullptr) return 0;
  o->Reset();
  return 0;
}

// The same double test as zuForm_Add: -1 without a panel or without a widget, else the panel's
// answer.
int zuPanel_Add(zuPanel* o, zuWidget* widget) {
  if (o == nullptr) return -1;
  return widget == nullptr ? -1 : o->Add(widget);
}

int zuPanel_Hide(zuPanel* o) {
  if (o == nullptr) return 0;
  o->Hide();
  return 0;
}

int zuPanel_Open(zuPanel* o) {
  if (o == nullptr) return 0;
  o->Open();
  return 0;
}

// The code for hiding comes first, the one for opening second; they have the same type, so a swap
// compiles.
int zuPanel_SetCommandCode(zuPanel* o, unsigned char hideCode, unsigned char openCode) {
  if (o == nullptr) return 0;
  o->SetCommandCode(hideCode, openCode);
  return 0;
}

zuMultiPanel* zuMultiPanel_Create(void) {
  return new (std::nothrow) zuMultiPanel();
}

int zuMultiPanel_Reset(zuMultiPanel* o) {
  if (o == nullptr) return 0;
  o->Reset();
  return 0;
}

// A null form is skipped and the main form stays as it was, so it cannot be cleared through this
// function. The (void)0 gives both branches of the conditional the same type.
int zuMultiPanel_SetMainForm(zuMultiPanel* o, zuForm* form) {
  if (o == nullptr) return 0;
  form == nullptr ? (void)0 : o->SetMainForm(form);
  return 0;
}

// Takes panels only; forms go to a zuMultiForm through zuMultiForm_Add.
int zuMultiPanel_Add(zuMultiPanel* o, zuPanel* panel) {
  if (o == nullptr) return -1;
  return panel == nullptr ? -1 : o->Add(panel);
}

zuMultiForm* zuMultiForm_Create(void) {
  return new (std::nothrow) zuMultiForm();
}

int zuMultiForm_Reset(zuMultiForm* o) {
  if (o == nullptr) return 0;
  o->Reset();
  return 0;
}

// -1 when either pointer is null, so a form whose creation failed can be passed straight in and
// shows up here.
int zuMultiForm_Add(zuMultiForm* o, zuForm* form) {
  if (o == nullptr) return -1;
  return form == nullptr ? -1 : o->Add(form);
}

// A status line is given a height but no position or width, unlike the widgets.
zuStatusLine* zuStatusLine_Create(unsigned short height, unsigned short options) {
  return new (std::nothrow) zuStatusLine(height, options);
}

int zuStatusLine_SetOption(zuStatusLine* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->SetOption(bits);
}

int zuStatusLine_ClearOption(zuStatusLine* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->ClearOption(bits);
}

int zuStatusLine_IsOption(zuStatusLine* o, unsigned short bits) {
  if (o == nullptr) return 0;
  return o->IsOption(bits);
}

// Takes status objects, not widgets; the two have separate function families here, each with its
// own handle type.
int zuStatusLine_Add(zuStatusLine* o, zuStatusObject* object) {
  if (o == nullptr) return -1;
  return object == nullptr ? -1 : o->Add(object);
}

// The lookup returns a more general type, and the checked cast turns anything that is not a status
// object into null. A null result can therefore mean no line, no such name or an object of another
// kind.
zuStatusObject* zuStatusLine_GetByName(zuStatusLine* o, const char* name) {
  if (o == nullptr) return nullptr;
  return dynamic_cast<zuStatusObject*>(o->GetByName(name));
}

// One colour for the line; its objects get their own front and back through
// zuStatusObject_SetColor.
int zuStatusLine_SetColor(zuStatusLine* o, zuPixel colour) {
  if (o == nullptr) return 0;
  o->SetColor(colour);
  return 0;
}

int zuStatusObject_GetType(zuStatusObject* o) {
  if (o == nullptr) return 255;
  return o->GetType();
}

// There is a single front and back pair, without the passive and active split that widgets have.
int zuStatusObject_SetColor(zuStatusObject* o, zuPixel front, zuPixel back) {
  if (o == nullptr) return 0;
  o->SetColor(front, back);
  return 0;
}

int zuStatusObject_SetFont(zuStatusObject* o, unsigned short slot) {
  if (o == nullptr) return 0;
  o->SetFont(slot);
  return 0;
}

// A null object leaves the image with the caller, as for the widget images.
int zuStatusObject_SetBackImage(zuStatusObject* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetBackImage(image);
  return 0;
}

int zuStatusObject_SetVisible(zuStatusObject* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetVisible(v);
  return 0;
}

int zuStatusObject_SetTransparency(zuStatusObject* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetTransparency(v);
  return 0;
}

int zuStatusObject_SetBorder(zuStatusObject* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetBorder(v);
  return 0;
}

// Forwards the value unchanged, and 0 comes back whatever the object makes of it.
int zuStatusObject_SetJustify(zuStatusObject* o, unsigned char v) {
  if (o == nullptr) return 0;
  o->SetJustify(v);
  return 0;
}

int zuStatusObject_SetName(zuStatusObject* o, const char* name) {
  if (o == nullptr) return 0;
  o->SetName(name);
  return 0;
}

zuTextObject* zuTextObject_Create(short x, short y, unsigned short width, unsigned short height, const char* text) {
  return new (std::nothrow) zuTextObject(x, y, width, height, text);
}

int zuTextObject_SetText(zuTextObject* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetText(text);
  return 0;
}

zuImagesObject* zuImagesObject_Create(short x, short y, unsigned short width, unsigned short height) {
  return new (std::nothrow) zuImagesObject(x, y, width, height);
}

// A null image is not filtered here as a null widget is in zuForm_Add; Add itself sees it.
int zuImagesObject_Add(zuImagesObject* o, zuImage* image) {
  if (o == nullptr) return -1;
  return o->Add(image);
}

// The index is not compared with the number of images before it is passed on.
int zuImagesObject_SetCurrent(zuImagesObject* o, unsigned short index) {
  if (o == nullptr) return 0;
  o->SetCurrent(index);
  return 0;
}

zuClock* zuClock_Create(short x, short y, unsigned short width, unsigned short height, unsigned short font) {
  return new (std::nothrow) zuClock(x, y, width, height, font);
}

// The callback can be exchanged later with zuProgressObject_SetUserFunc, so a level source need
// not be ready at creation.
zuProgressObject* zuProgressObject_Create(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc) {
  return new (std::nothrow) zuProgressObject(x, y, width, height, userFunc);
}

// Takes the same callback type as the progress object and the battery level, so one function can
// be written to suit all three.
zuNetLevel* zuNetLevel_Create(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc) {
  return new (std::nothrow) zuNetLevel(x, y, width, height, userFunc);
}

zuBatLevel* zuBatLevel_Create(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc) {
  return new (std::nothrow) zuBatLevel(x, y, width, height, userFunc);
}

int zuProgressObject_SetStep(zuProgressObject* o, unsigned short step) {
  if (o == nullptr) return 0;
  o->SetStep(step);
  return 0;
}

// The order is mask, warning, addition. All three are pixels, so a mix-up shows only on the
// screen.
int zuProgressObject_SetAddColors(zuProgressObject* o, zuPixel mask, zuPixel warn, zuPixel add) {
  if (o == nullptr) return 0;
  o->SetAddColors(mask, warn, add);
  return 0;
}

int zuProgressObject_SetTextColor(zuProgressObject* o, zuPixel colour) {
  if (o == nullptr) return 0;
  o->SetTextColor(colour);
  return 0;
}

// The object has four separate images: this one, the mask, the warning and the addition image,
// each with its own setter.
int zuProgressObject_SetImage(zuProgressObject* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetImage(image);
  return 0;
}

int zuProgressObject_SetMaskImage(zuProgressObject* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetMaskImage(image);
  return 0;
}

int zuProgressObject_SetWarningImage(zuProgressObject* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetWarningImage(image);
  return 0;
}

int zuProgressObject_SetAdditionImage(zuProgressObject* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetAdditionImage(image);
  return 0;
}

int zuProgressObject_SetText(zuProgressObject* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetText(text);
  return 0;
}

// A null callback is passed on unchanged; only the object is tested.
int zuProgressObject_SetUserFunc(zuProgressObject* o, zuLevelFunc userFunc) {
  if (o == nullptr) return 0;
  o->SetUserFunc(userFunc);
  return 0;
}

// The keyboard is created without arguments and filled in steps: create an item, give it rows with
// zuVirtualKeyboardItem_AddRow, then hand it over with zuVirtualKeyboard_AddItem.
zuVirtualKeyboard* zuVirtualKeyboard_Create(void) {
  return new (std::nothrow) zuVirtualKeyboard();
}

// -1 for a null keyboard or a null item, so a failed item creation is noticed here at the latest.
int zuVirtualKeyboard_AddItem(zuVirtualKeyboard* o, zuVirtualKeyboardItem* item) {
  if (o == nullptr) return -1;
  return item == nullptr ? -1 : o->AddItem(item);
}

// The image is tied to one key code, so a key with its own picture needs a call of its own.
int zuVirtualKeyboard_SetImage(zuVirtualKeyboard* o, unsigned char code, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetImage(code, image);
  return 0;
}

int zuVirtualKeyboard_SetActiveColor(zuVirtualKeyboard* o, zuPixel front, zuPixel back) {
  if (o == nullptr) return 0;
  o->SetActiveColor(front, back);
  return 0;
}

zuVirtualKeyboardItem* zuVirtualKeyboardItem_Create(unsigned short fontIndex, const char* name) {
  return new (std::nothrow) zuVirtualKeyboardItem(fontIndex, name);
}

// The three strings describe the same row for the plain, caps and shift states. None is tested for
// null here, and the answer is 0 in each case.
int zuVirtualKeyboardItem_AddRow(zuVirtualKeyboardItem* o, const char* codes, const char* capsCodes, const char* shiftCodes) {
  if (o == nullptr) return 0;
  o->AddRow(codes, capsCodes, shiftCodes);
  return 0;
}

zuInput* zuInput_Create(short x, short y, unsigned short width, unsigned short height, unsigned short maxLen, unsigned short options) {
  return new (std::nothrow) zuInput(x, y, width, height, maxLen, options);
}

// A null input reports 0, the same number as an input created with maxLen 0.
int zuInput_GetMaxLen(zuInput* o) {
  if (o == nullptr) return 0;
  return o->GetMaxLen();
}

int zuInput_GetRadix(zuInput* o) {
  if (o == nullptr) return 0;
  return o->GetRadix();
}

// The radix is forwarded unchecked, so any limit on it is up to SetRadix.
int zuInput_SetRadix(zuInput* o, unsigned short radix) {
  if (o == nullptr) return 0;
  o->SetRadix(radix);
  return 0;
}

// A null input gives 0, which cannot be told from a cursor at position 0.
int zuInput_GetCurPos(zuInput* o) {
  if (o == nullptr) return 0;
  return o->GetCurPos();
}

int zuInput_SetCurPos(zuInput* o, unsigned short pos) {
  if (o == nullptr) return 0;
  o->SetCurPos(pos);
  return 0;
}

// Null means there is no input object; test for it before giving the result to string functions
// such as strlen.
const char* zuInput_GetValue(zuInput* o) {
  if (o == nullptr) return nullptr;
  return o->GetValue();
}

int zuInput_SetValue(zuInput* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetValue(text);
  return 0;
}

// The null answer is the character with value 0, not the digit '0'.
char zuInput_GetHideSymbol(zuInput* o) {
  if (o == nullptr) return 0;
  return o->GetHideSymbol();
}

int zuInput_SetHideSymbol(zuInput* o, char c) {
  if (o == nullptr) return 0;
  o->SetHideSymbol(c);
  return 0;
}

char zuInput_GetMinusSymbol(zuInput* o) {
  if (o == nullptr) return 0;
  return o->GetMinusSymbol();
}

int zuInput_SetMinusSymbol(zuInput* o, char c) {
  if (o == nullptr) return 0;
  o->SetMinusSymbol(c);
  return 0;
}

// With a null input the mark image is left alone and stays with the caller.
int zuInput_SetDotMark(zuInput* o, zuImage* mark) {
  if (o == nullptr) return 0;
  o->SetDotMark(mark);
  return 0;
}

// These four codes differ from those of zuForm_SetControlCodes although the signatures match:
// point, hex, sign, next.
int zuInput_SetControlCodes(zuInput* o, unsigned char point, unsigned char hex, unsigned char sign, unsigned char next) {
  if (o == nullptr) return 0;
  o->SetControlCodes(point, hex, sign, next);
  return 0;
}

// The four callbacks are set together, so to change one of them the caller must pass the other
// three again. The third is called del because delete is a reserved word in C++.
int zuInput_SetUserFunc(zuInput* o, zuInputAddFunc add, zuInputExchangeFunc exchange, zuInputDeleteFunc del, zuInputEndFunc end) {
  if (o == nullptr) return 0;
  o->SetUserFunc(add, exchange, del, end);
  return 0;
}

// Both font slots are replaced in one call; pass the current value again for the one that should
// stay.
int zuInput_SetFonts(zuInput* o, unsigned short font, unsigned short ext) {
  if (o == nullptr) return 0;
  o->SetFonts(font, ext);
  return 0;
}

// The shift is signed, so it can move the line either way.
int zuInput_SetCursorLineShift(zuInput* o, short shift) {
  if (o == nullptr) return 0;
  o->SetCursorLineShift(shift);
  return 0;
}

zuCheckBox* zuCheckBox_Create(short x, short y, unsigned short width, unsigned short height) {
  return new (std::nothrow) zuCheckBox(x, y, width, height);
}

// -1 for a null box; otherwise the box's own answer. Text and image are passed on untested, so
// either may reach AddItem as null.
int zuCheckBox_AddItem(zuCheckBox* o, const char* text, zuImage* image) {
  if (o == nullptr) return -1;
  return o->AddItem(text, image);
}

int zuCheckBox_SetCheckImage(zuCheckBox* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetCheckImage(image);
  return 0;
}

int zuCheckBox_SetUncheckImage(zuCheckBox* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetUncheckImage(image);
  return 0;
}

// A null box gives 0, since the unsigned result leaves no room for -1.
unsigned int zuCheckBox_GetSelected(zuCheckBox* o) {
  if (o == nullptr) return 0;
  return o->GetSelected();
}

int zuCheckBox_SetValue(zuCheckBox* o, unsigned int value) {
  if (o == nullptr) return 0;
  o->SetValue(value);
  return 0;
}

zuRadio* zuRadio_Create(short x, short y, unsigned short width, unsigned short height) {
  return new (std::nothrow) zuRadio(x, y, width, height);
}

// Mirrors zuCheckBox_AddItem, but the two handle types are distinct in this interface, so each has
// its own set of functions.
int zuRadio_AddItem(zuRadio* o, const char* text, zuImage* image) {
  if (o == nullptr) return -1;
  return o->AddItem(text, image);
}

int zuRadio_SetCheckImage(zuRadio* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetCheckImage(image);
  return 0;
}

int zuRadio_SetUncheckImage(zuRadio* o, zuImage* image) {
  if (o == nullptr) return 0;
  o->SetUncheckImage(image);
  return 0;
}

unsigned int zuRadio_GetSelected(zuRadio* o) {
  if (o == nullptr) return 0;
  return o->GetSelected();
}

int zuRadio_SetValue(zuRadio* o, unsigned int value) {
  if (o == nullptr) return 0;
  o->SetValue(value);
  return 0;
}

// A menu takes a header but no rectangle; zuMenuBox_Create is the one with a position and size.
// Header text and image may both be null without choosing another constructor, unlike
// zuForm_Create.
zuMenu* zuMenu_Create(const char* headerText, zuImage* headerImage, unsigned char kind) {
  return new (std::nothrow) zuMenu(headerText, headerImage, kind);
}

int zuMenu_AddItem(zuMenu* o, const char* text, zuImage* image, unsigned char accelCode) {
  if (o == nullptr) return -1;
  return o->AddItem(text, image, accelCode);
}

// Uses the AddItemExt overload without a font argument.
int zuMenu_AddItemExt(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image) {
  if (o == nullptr) return -1;
  return o->AddItemExt(ext, image);
}

// Functions with C linkage cannot be overloaded, so the method's version with a font needs a name
// of its own, hence the 2.
int zuMenu_AddItemExt2(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font) {
  if (o == nullptr) return -1;
  return o->AddItemExt(ext, image, font);
}

// No position is passed, so where the item lands is decided by InsertItem; the arguments are those
// of zuMenu_AddItem.
int zuMenu_InsertItem(zuMenu* o, const char* text, zuImage* image, unsigned char accelCode) {
  if (o == nullptr) return -1;
  return o->InsertItem(text, image, accelCode);
}

int zuMenu_InsertItemExt(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image) {
  if (o == nullptr) return -1;
  return o->InsertItemExt(ext, image);
}

// The variant with a font, named after the same pattern as zuMenu_AddItemExt2.
int zuMenu_InsertItemExt2(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font) {
  if (o == nullptr) return -1;
  return o->InsertItemExt(ext, image, font);
}

// -1 keeps a null menu apart from item number 0.
int zuMenu_GetSelected(zuMenu* o) {
  if (o == nullptr) return -1;
  return o->GetSelected();
}

// Gives the pointer the menu returns, not a copy of the item; null when there is no menu.
MENU_ITEM_EXT* zuMenu_GetSelectedExt(zuMenu* o) {
  if (o == nullptr) return nullptr;
  return o->GetSelectedExt();
}

int zuMenu_GetCount(zuMenu* o) {
  if (o == nullptr) return 0;
  return o->GetCount();
}

int zuMenu_SelectOnReset(zuMenu* o, unsigned short position) {
  if (o == nullptr) return 0;
  o->SelectOnReset(position);
  return 0;
}

int zuMenu_SetItemsTransparency(zuMenu* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsTransparency(on);
  return 0;
}

int zuMenu_SetItemsBorder(zuMenu* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsBorder(on);
  return 0;
}

int zuMenu_SetItemsActiveTransparency(zuMenu* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsActiveTransparency(on);
  return 0;
}

int zuMenu_SetItemsActiveBorder(zuMenu* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsActiveBorder(on);
  return 0;
}

// Both arguments are unsigned short, not the zuPixel of zuWidget_SetPassiveColor, so only the low
// 16 bits of a wider value get through.
int zuMenu_SetItemsPassiveColor(zuMenu* o, unsigned short front, unsigned short back) {
  if (o == nullptr) return 0;
  o->SetItemsPassiveColor(front, back);
  return 0;
}

int zuMenu_SetItemsActiveColor(zuMenu* o, unsigned short front, unsigned short back) {
  if (o == nullptr) return 0;
  o->SetItemsActiveColor(front, back);
  return 0;
}

int zuMenu_SetAccelFont(zuMenu* o, unsigned short slot) {
  if (o == nullptr) return 0;
  o->SetAccelFont(slot);
  return 0;
}

int zuMenu_SetRowDelta(zuMenu* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetRowDelta(v);
  return 0;
}

int zuMenu_SetRowInterval(zuMenu* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetRowInterval(v);
  return 0;
}

int zuMenu_SetColumnInterval(zuMenu* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetColumnInterval(v);
  return 0;
}

// The number of columns is not checked here, so a 0 reaches SetColumns as it is.
int zuMenu_SetColumns(zuMenu* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetColumns(v);
  return 0;
}

int zuMenu_SetMaxLines(zuMenu* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetMaxLines(v);
  return 0;
}

// Previous comes first here, while in zuForm_SetControlCodes next comes before previous; copying a
// call from one to the other swaps the directions.
int zuMenu_SetControlCodes(zuMenu* o, unsigned char previous, unsigned char next, unsigned char pageUp, unsigned char pageDown) {
  if (o == nullptr) return 0;
  o->SetControlCodes(previous, next, pageUp, pageDown);
  return 0;
}

// Has a rectangle and options but no header. The item functions below match those of zuMenu one
// for one, so a change to one set usually belongs in the other.
zuMenuBox* zuMenuBox_Create(short x, short y, unsigned short width, unsigned short height, unsigned char kind, unsigned short options) {
  return new (std::nothrow) zuMenuBox(x, y, width, height, kind, options);
}

int zuMenuBox_AddItem(zuMenuBox* o, const char* text, zuImage* image, unsigned char accelCode) {
  if (o == nullptr) return -1;
  return o->AddItem(text, image, accelCode);
}

int zuMenuBox_AddItemExt(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image) {
  if (o == nullptr) return -1;
  return o->AddItemExt(ext, image);
}

// The font overload again, under its own name as in zuMenu_AddItemExt2.
int zuMenuBox_AddItemExt2(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font) {
  if (o == nullptr) return -1;
  return o->AddItemExt(ext, image, font);
}

int zuMenuBox_InsertItem(zuMenuBox* o, const char* text, zuImage* image, unsigned char accelCode) {
  if (o == nullptr) return -1;
  return o->InsertItem(text, image, accelCode);
}

int zuMenuBox_InsertItemExt(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image) {
  if (o == nullptr) return -1;
  return o->InsertItemExt(ext, image);
}

int zuMenuBox_InsertItemExt2(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font) {
  if (o == nullptr) return -1;
  return o->InsertItemExt(ext, image, font);
}

// As for the menu, -1 stands for a null box, because 0 can be an item.
int zuMenuBox_GetSelected(zuMenuBox* o) {
  if (o == nullptr) return -1;
  return o->GetSelected();
}

// The box's own pointer is returned, so changes made through it are not made to a private copy.
MENU_ITEM_EXT* zuMenuBox_GetSelectedExt(zuMenuBox* o) {
  if (o == nullptr) return nullptr;
  return o->GetSelectedExt();
}

int zuMenuBox_GetCount(zuMenuBox* o) {
  if (o == nullptr) return 0;
  return o->GetCount();
}

int zuMenuBox_SelectOnReset(zuMenuBox* o, unsigned short position) {
  if (o == nullptr) return 0;
  o->SelectOnReset(position);
  return 0;
}

int zuMenuBox_SetItemsTransparency(zuMenuBox* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsTransparency(on);
  return 0;
}

int zuMenuBox_SetItemsBorder(zuMenuBox* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsBorder(on);
  return 0;
}

int zuMenuBox_SetItemsActiveTransparency(zuMenuBox* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsActiveTransparency(on);
  return 0;
}

int zuMenuBox_SetItemsActiveBorder(zuMenuBox* o, unsigned char on) {
  if (o == nullptr) return 0;
  o->SetItemsActiveBorder(on);
  return 0;
}

int zuMenuBox_SetItemsPassiveColor(zuMenuBox* o, unsigned short front, unsigned short back) {
  if (o == nullptr) return 0;
  o->SetItemsPassiveColor(front, back);
  return 0;
}

// Takes 16-bit values like the menu's version, not zuPixel.
int zuMenuBox_SetItemsActiveColor(zuMenuBox* o, unsigned short front, unsigned short back) {
  if (o == nullptr) return 0;
  o->SetItemsActiveColor(front, back);
  return 0;
}

int zuMenuBox_SetAccelFont(zuMenuBox* o, unsigned short slot) {
  if (o == nullptr) return 0;
  o->SetAccelFont(slot);
  return 0;
}

int zuMenuBox_SetRowDelta(zuMenuBox* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetRowDelta(v);
  return 0;
}

int zuMenuBox_SetRowInterval(zuMenuBox* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetRowInterval(v);
  return 0;
}

int zuMenuBox_SetColumnInterval(zuMenuBox* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetColumnInterval(v);
  return 0;
}

int zuMenuBox_SetColumns(zuMenuBox* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetColumns(v);
  return 0;
}

int zuMenuBox_SetMaxLines(zuMenuBox* o, unsigned short v) {
  if (o == nullptr) return 0;
  o->SetMaxLines(v);
  return 0;
}

// The same order as zuMenu_SetControlCodes: previous, next, page up, page down.
int zuMenuBox_SetControlCodes(zuMenuBox* o, unsigned char previous, unsigned char next, unsigned char pageUp, unsigned char pageDown) {
  if (o == nullptr) return 0;
  o->SetControlCodes(previous, next, pageUp, pageDown);
  return 0;
}

zuPatternInput* zuPatternInput_Create(short x, short y, unsigned short width, unsigned short height, unsigned short options, const char* pattern) {
  return new (std::nothrow) zuPatternInput(x, y, width, height, options, pattern);
}

// The type is unsigned long, whose size depends on the platform (32 or 64 bits), and not zuPixel
// as in the general colour setters.
int zuPatternInput_SetPatternActiveColor(zuPatternInput* o, unsigned long front, unsigned long back) {
  if (o == nullptr) return 0;
  o->SetPatternActiveColor(front, back);
  return 0;
}

int zuPatternInput_SetPatternPassiveColor(zuPatternInput* o, unsigned long front, unsigned long back) {
  if (o == nullptr) return 0;
  o->SetPatternPassiveColor(front, back);
  return 0;
}

int zuPatternInput_SetFillSymbol(zuPatternInput* o, char c) {
  if (o == nullptr) return 0;
  o->SetFillSymbol(c);
  return 0;
}

int zuPatternInput_SetMaxLen(zuPatternInput* o, unsigned short n) {
  if (o == nullptr) return 0;
  o->SetMaxLen(n);
  return 0;
}

// Replaces the pattern given at creation, so an input can be reused for another format.
int zuPatternInput_SetPattern(zuPatternInput* o, const char* pattern) {
  if (o == nullptr) return 0;
  o->SetPattern(pattern);
  return 0;
}

zuIPInput* zuIPInput_Create(short x, short y, unsigned short width, unsigned short height, unsigned short options) {
  return new (std::nothrow) zuIPInput(x, y, width, height, options);
}

// No size is passed, so the caller must provide room for all the bytes GetIP writes. With a null
// object the buffer is left as it was and the answer is still 0, so set it beforehand if that
// matters.
int zuIPInput_GetIP(zuIPInput* o, unsigned char* bytes) {
  if (o == nullptr) return 0;
  o->GetIP(bytes);
  return 0;
}

// Here the size is passed and the result counts: -1 for a null object, with the buffer untouched,
// else what GetIPtext answers.
int zuIPInput_GetIPtext(zuIPInput* o, char* buffer, unsigned short size) {
  if (o == nullptr) return -1;
  return o->GetIPtext(buffer, size);
}

int zuIPInput_SetIP(zuIPInput* o, unsigned char* bytes) {
  if (o == nullptr) return 0;
  o->SetIP(bytes);
  return 0;
}

// Unlike zuIPInput_SetIP this returns the object's answer, so a caller can check how the text was
// received.
int zuIPInput_SetIPtext(zuIPInput* o, const char* text) {
  if (o == nullptr) return -1;
  return o->SetIPtext(text);
}

zuMultiLine* zuMultiLine_Create(short x, short y, unsigned short width, unsigned short height, unsigned short mode, const char* text) {
  return new (std::nothrow) zuMultiLine(x, y, width, height, mode, text);
}

// Null tells a missing object from an empty text.
const char* zuMultiLine_GetValue(zuMultiLine* o) {
  if (o == nullptr) return nullptr;
  return o->GetValue();
}

int zuMultiLine_SetValue(zuMultiLine* o, const char* text) {
  if (o == nullptr) return 0;
  o->SetValue(text);
  return 0;
}

int zuMultiLine_SetCursorLineShift(zuMultiLine* o, short shift) {
  if (o == nullptr) return 0;
  o->SetCursorLineShift(shift);
  return 0;
}

// The limit is unsigned long, where zuPatternInput_SetMaxLen takes unsigned short, so limits above
// 65535 arrive uncut.
int zuMultiLine_SetMaxLen(zuMultiLine* o, unsigned long n) {
  if (o == nullptr) return 0;
  o->SetMaxLen(n);
  return 0;
}

}  // extern "C"
