/* The toolkit's classes as plain exported functions for C and other
 * languages.  Each function is named after a class and an operation; the
 * first argument is the object, used as a handle.  A null handle calls
 * nothing and answers a fixed value: 0, or -1 / 255 where the operation's
 * class says so.  Operations that answer nothing answer 0.  The Create
 * functions construct a new object, which belongs to the caller until it is
 * given to its owner (a form owns the widgets added to it). */
#ifndef ZU_FLAT_H
#define ZU_FLAT_H

#include <stdint.h>

#include "zuUI_flat.h"

#ifdef __cplusplus
#include "zuImage.h"
#include "zuInput.h"
#include "zuMenuItem.h"
#include "zuProgressObject.h"
// Names that appear below only as pointers need no more than a forward declaration. The callback
// types and _ZU_TypeMemIcon cannot be introduced that way, so the C++ branch takes them from the
// four includes above.
class zuWidget;
class zuStatic;
class zuButton;
class zuProgress;
class zuSignBox;
class zuForm;
class zuChildForm;
class zuPanel;
class zuMultiPanel;
class zuMultiForm;
class zuStatusLine;
class zuStatusObject;
class zuTextObject;
class zuImagesObject;
class zuClock;
class zuNetLevel;
class zuBatLevel;
class zuVirtualKeyboard;
class zuVirtualKeyboardItem;
class zuViewObject;
class zuCheckBox;
class zuRadio;
class zuMenu;
class zuMenuBox;
class zuPatternInput;
class zuIPInput;
class zuMultiLine;
extern "C" {
#else
// These tags stay incomplete, so C code can hold and pass the pointers but cannot allocate the
// objects or read their fields. C also sees no inheritance between them: handing a zuButton* to
// zuForm_Add or a zuWidget_ function needs an explicit cast to zuWidget*.
typedef struct zuViewObject zuViewObject;
typedef struct zuWidget zuWidget;
typedef struct zuStatic zuStatic;
typedef struct zuButton zuButton;
typedef struct zuProgress zuProgress;
typedef struct zuSignBox zuSignBox;
// Apart from its Create function this type has no operations of its own here; the form operations
// take zuForm*, so C code casts. Its x and y are unsigned, unlike the signed short positions of
// widgets: -1 would arrive as 65535.
typedef struct zuChildForm zuChildForm;
typedef struct zuPanel zuPanel;
typedef struct zuMultiPanel zuMultiPanel;
typedef struct zuMultiForm zuMultiForm;
typedef struct zuStatusObject zuStatusObject;
typedef struct zuTextObject zuTextObject;
typedef struct zuImagesObject zuImagesObject;
typedef struct zuClock zuClock;
typedef struct zuProgressObject zuProgressObject;
// Like zuBatLevel, this has only a Create function. The setters for steps, colours, images and
// text are declared for zuProgressObject*, and C callers reach them through a cast.
typedef struct zuNetLevel zuNetLevel;
typedef struct zuBatLevel zuBatLevel;
typedef struct zuVirtualKeyboardItem zuVirtualKeyboardItem;
typedef struct zuInput zuInput;
typedef struct zuCheckBox zuCheckBox;
typedef struct zuRadio zuRadio;
typedef struct zuMenu zuMenu;
typedef struct zuMenuBox zuMenuBox;
typedef struct zuPatternInput zuPatternInput;
typedef struct zuIPInput zuIPInput;
typedef struct zuMultiLine zuMultiLine;
// Only the tag is declared here. Code that fills one in needs the full layout, and it must agree
// with the one the C++ side was built with, since only a pointer crosses the call.
typedef struct MENU_ITEM_EXT MENU_ITEM_EXT; /* a menu item's description, see zuMenuItem.h */
// C sees these four callback types, while C++ takes them from the toolkit's own headers. The
// exported names carry no parameter types, so a mismatch between the two would still link; change
// both sides together. The handle is an intptr_t, an integer wide enough to hold an object
// pointer.
typedef unsigned char (*zuInputAddFunc)(intptr_t handle, unsigned char ch);
typedef void (*zuInputExchangeFunc)(intptr_t handle, unsigned char ch);
typedef void (*zuInputDeleteFunc)(intptr_t handle);
typedef void (*zuInputEndFunc)(intptr_t handle);
// A plain int on the C side. It must be passed the same way as the type of this name that C++
// uses, or zuImage_CreateMemIcon receives a wrong argument.
typedef int _ZU_TypeMemIcon;           /* built-in icon kinds, 0 to 16 */
// The callback answers the level as an unsigned short, so a negative result wraps: returning -1
// delivers 65535.
typedef unsigned short (*zuLevelFunc)(intptr_t indicator);

/* Images (static, no handle, but SetTransparentColor). */
zuImage* zuImage_CreateFromFile(const char* name);
// The length is passed separately, so the data may contain zero bytes; type is an ordinary string.
zuImage* zuImage_CreateFromData(const unsigned char* data, unsigned int size, const char* type);
zuImage* zuImage_CreateMemIcon(_ZU_TypeMemIcon kind);
// Works from a name and not from a zuImage*, so a caller that needs this later has to keep the
// name as well as the pointer.
int zuImage_Remove(const char* name);
void zuImage_SetTransparentColor(zuImage* image, zuPixel colour);
#endif

// zuWidget
int zuWidget_GetType(zuWidget* o);
int zuWidget_Reset(zuWidget* o);
// A setter whose class method answers nothing gives 0 for a live handle and for a null one alike.
// The result therefore cannot reveal a failed Create; test the created pointer itself. Flags are
// one byte wide, so pass 0 or 1: 256 would arrive as 0.
int zuWidget_SetVisible(zuWidget* o, unsigned char v);
int zuWidget_SetTransparency(zuWidget* o, unsigned char v);
int zuWidget_SetBorder(zuWidget* o, unsigned char v);
int zuWidget_SetActiveTransparency(zuWidget* o, unsigned char v);
int zuWidget_SetActiveBorder(zuWidget* o, unsigned char v);
int zuWidget_SetJustify(zuWidget* o, unsigned char v);
int zuWidget_SetFont(zuWidget* o, unsigned short v);
int zuWidget_SetKeyScheme(zuWidget* o, unsigned short v);
// Both colours have the same type, so the compiler cannot notice a swap. The order is front, then
// back, in all the paired colour setters here.
int zuWidget_SetPassiveColor(zuWidget* o, zuPixel front, zuPixel back);
int zuWidget_SetActiveColor(zuWidget* o, zuPixel front, zuPixel back);
int zuWidget_SetActiveBackImage(zuWidget* o, zuImage* image);
int zuWidget_SetPassiveBackImage(zuWidget* o, zuImage* image);
int zuWidget_SetName(zuWidget* o, const char* name);
// The result is signed, so negative distances survive. The fixed answer for a null handle is also
// a possible distance, so check the handle before relying on it.
int32_t zuWidget_GetDeltaX(zuWidget* o, unsigned char rest);
int32_t zuWidget_GetDeltaY(zuWidget* o, unsigned char rest);

// zuStatic
zuStatic* zuStatic_Create(short x, short y, unsigned short width, unsigned short height, const char* text, zuImage* image);
int zuStatic_SetText(zuStatic* o, const char* text);
int zuStatic_SetImage(zuStatic* o, zuImage* image);
// A null handle answers a null pointer, so test the result before giving it to a string function.
// The text is const and is not the caller's to change or free.
const char* zuStatic_GetText(zuStatic* o);

// zuButton
zuButton* zuButton_Create(short x, short y, unsigned short width, unsigned short height, const char* text, zuImage* image, unsigned char code);
// The options travel in 16 bits. A wider constant loses its upper part: 0x10001 arrives as 0x0001.
int zuButton_SetOption(zuButton* o, unsigned short bits);
int zuButton_ClearOption(zuButton* o, unsigned short bits);
// The code is a plain char here but an unsigned char in zuButton_Create. Where char is signed, 200
// becomes -56, so codes above 127 need care when the two are compared.
int zuButton_SetAccelCode(zuButton* o, char code);
int zuButton_SetSlaveWidget(zuButton* o, zuWidget* widget);
int zuButton_SetSlaveValue(zuButton* o, const char* text);
int zuButton_SetText(zuButton* o, const char* text);
int zuButton_SetImage(zuButton* o, zuImage* image);

// zuProgress
zuProgress* zuProgress_Create(short x, short y, unsigned short width, unsigned short height);
int zuProgress_SetValue(zuProgress* o, unsigned short value);

// zuSignBox
zuSignBox* zuSignBox_Create(short x, short y, unsigned short width, unsigned short height);
int zuSignBox_IsSigned(zuSignBox* o);
int zuSignBox_SaveData(zuSignBox* o, const char* path);
int zuSignBox_SetLineWidth(zuSignBox* o, unsigned short width);

// zuForm
zuForm* zuForm_Create(const char* headerText, zuImage* headerImage);
int zuForm_GetType(zuForm* o);
int zuForm_Reset(zuForm* o);
// Ownership passes to the form with this call. The caller must not free the widget afterwards or
// add it to a second form, which would give one object two owners.
int zuForm_Add(zuForm* o, zuWidget* widget);
// The answer is the general zuViewObject*, for which there are no operations here. Convert it to
// the class that was really added under that name, after checking for null.
zuViewObject* zuForm_GetByName(zuForm* o, const char* name);
int zuForm_GetState(zuForm* o);
int zuForm_SetOption(zuForm* o, unsigned short bits);
int zuForm_ClearOption(zuForm* o, unsigned short bits);
int zuForm_IsOption(zuForm* o, unsigned short bits);
int zuForm_SetColors(zuForm* o, zuPixel front, zuPixel back);
int zuForm_SetHeaderText(zuForm* o, const char* text);
int zuForm_SetHeaderImage(zuForm* o, zuImage* image);
int zuForm_SetHeaderColors(zuForm* o, zuPixel front, zuPixel back);
int zuForm_SetHeaderFont(zuForm* o, unsigned short slot);
int zuForm_SetHeaderHeight(zuForm* o, unsigned short height);
int zuForm_SetHeaderJustify(zuForm* o, unsigned char justify);
zuPixel zuForm_GetFrontColor(zuForm* o);
zuPixel zuForm_GetBackColor(zuForm* o);
int zuForm_GetHeaderHeight(zuForm* o);
zuWidget* zuForm_GetFocused(zuForm* o);
int zuForm_SetFocused(zuForm* o, zuWidget* widget);
int zuForm_GetClientWidth(zuForm* o);
int zuForm_GetClientHeight(zuForm* o);
int zuForm_ResetTime(zuForm* o);
// The time is in milliseconds: 30 seconds is 30000. The 32-bit range ends at 4294967295, a little
// under 50 days.
int zuForm_SetTimeOut(zuForm* o, uint32_t ms);
uint32_t zuForm_GetTimeOut(zuForm* o);
// Here next comes before previous, while zuMenu_SetControlCodes and zuMenuBox_SetControlCodes take
// previous first. All the arguments are unsigned char, so a call copied from one to the other
// compiles with the two directions exchanged.
int zuForm_SetControlCodes(zuForm* o, unsigned char ok, unsigned char cancel, unsigned char next, unsigned char previous);

// zuChildForm
zuChildForm* zuChildForm_Create(unsigned short x, unsigned short y, unsigned short width, unsigned short height, const char* headerText, zuImage* headerImage);

// zuPanel
zuPanel* zuPanel_Create(short x, short y, unsigned short width, unsigned short height, unsigned short options);
int zuPanel_Reset(zuPanel* o);
// Widgets go into a panel here, and finished panels go into a zuMultiPanel through
// zuMultiPanel_Add, which accepts nothing but panels.
int zuPanel_Add(zuPanel* o, zuWidget* widget);
int zuPanel_Hide(zuPanel* o);
int zuPanel_Open(zuPanel* o);
int zuPanel_SetCommandCode(zuPanel* o, unsigned char hideCode, unsigned char openCode);

// zuMultiPanel
zuMultiPanel* zuMultiPanel_Create(void);
int zuMultiPanel_Reset(zuMultiPanel* o);
// Add takes panels only, so this is the call through which a multi-panel is told of its form.
int zuMultiPanel_SetMainForm(zuMultiPanel* o, zuForm* form);
int zuMultiPanel_Add(zuMultiPanel* o, zuPanel* panel);

// zuMultiForm
zuMultiForm* zuMultiForm_Create(void);
int zuMultiForm_Reset(zuMultiForm* o);
int zuMultiForm_Add(zuMultiForm* o, zuForm* form);

// zuStatusLine
zuStatusLine* zuStatusLine_Create(unsigned short height, unsigned short options);
int zuStatusLine_SetOption(zuStatusLine* o, unsigned short bits);
int zuStatusLine_ClearOption(zuStatusLine* o, unsigned short bits);
int zuStatusLine_IsOption(zuStatusLine* o, unsigned short bits);
// Status objects are a family apart from widgets, with their own name, colour and font setters. A
// zuWidget* does not belong here, and a C cast would hide the mistake.
int zuStatusLine_Add(zuStatusLine* o, zuStatusObject* object);
zuStatusObject* zuStatusLine_GetByName(zuStatusLine* o, const char* name);
int zuStatusLine_SetColor(zuStatusLine* o, zuPixel colour);

// zuStatusObject
int zuStatusObject_GetType(zuStatusObject* o);
int zuStatusObject_SetColor(zuStatusObject* o, zuPixel front, zuPixel back);
int zuStatusObject_SetFont(zuStatusObject* o, unsigned short slot);
int zuStatusObject_SetBackImage(zuStatusObject* o, zuImage* image);
int zuStatusObject_SetVisible(zuStatusObject* o, unsigned char v);
int zuStatusObject_SetTransparency(zuStatusObject* o, unsigned char v);
int zuStatusObject_SetBorder(zuStatusObject* o, unsigned char v);
int zuStatusObject_SetJustify(zuStatusObject* o, unsigned char v);
int zuStatusObject_SetName(zuStatusObject* o, const char* name);

// zuTextObject
zuTextObject* zuTextObject_Create(short x, short y, unsigned short width, unsigned short height, const char* text);
int zuTextObject_SetText(zuTextObject* o, const char* text);

// zuImagesObject
zuImagesObject* zuImagesObject_Create(short x, short y, unsigned short width, unsigned short height);
int zuImagesObject_Add(zuImagesObject* o, zuImage* image);
int zuImagesObject_SetCurrent(zuImagesObject* o, unsigned short index);

// zuClock
zuClock* zuClock_Create(short x, short y, unsigned short width, unsigned short height, unsigned short font);

// zuProgressObject
zuProgressObject* zuProgressObject_Create(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc);

// zuNetLevel
zuNetLevel* zuNetLevel_Create(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc);

// zuBatLevel
zuBatLevel* zuBatLevel_Create(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc);

// zuProgressObject
int zuProgressObject_SetStep(zuProgressObject* o, unsigned short step);
// Three colours of one type in the order mask, warn, add; the text colour has its own call. A
// swapped pair compiles without complaint.
int zuProgressObject_SetAddColors(zuProgressObject* o, zuPixel mask, zuPixel warn, zuPixel add);
int zuProgressObject_SetTextColor(zuProgressObject* o, zuPixel colour);
int zuProgressObject_SetImage(zuProgressObject* o, zuImage* image);
int zuProgressObject_SetMaskImage(zuProgressObject* o, zuImage* image);
int zuProgressObject_SetWarningImage(zuProgressObject* o, zuImage* image);
int zuProgressObject_SetAdditionImage(zuProgressObject* o, zuImage* image);
int zuProgressObject_SetText(zuProgressObject* o, const char* text);
// Takes the same callback type as the Create functions of the progress, network and battery
// indicators. The function must stay callable for as long as the indicator may use it, which
// matters for callbacks made by another language's runtime.
int zuProgressObject_SetUserFunc(zuProgressObject* o, zuLevelFunc userFunc);

// zuVirtualKeyboard
zuVirtualKeyboard* zuVirtualKeyboard_Create(void);
// A keyboard is put together from parts: create an item, give it rows with
// zuVirtualKeyboardItem_AddRow, then add it here.
int zuVirtualKeyboard_AddItem(zuVirtualKeyboard* o, zuVirtualKeyboardItem* item);
int zuVirtualKeyboard_SetImage(zuVirtualKeyboard* o, unsigned char code, zuImage* image);
int zuVirtualKeyboard_SetActiveColor(zuVirtualKeyboard* o, zuPixel front, zuPixel back);

// zuVirtualKeyboardItem
zuVirtualKeyboardItem* zuVirtualKeyboardItem_Create(unsigned short fontIndex, const char* name);
// No lengths are passed, so each string ends at its first zero byte and code 0 cannot be part of a
// row.
int zuVirtualKeyboardItem_AddRow(zuVirtualKeyboardItem* o, const char* codes, const char* capsCodes, const char* shiftCodes);

// zuInput
zuInput* zuInput_Create(short x, short y, unsigned short width, unsigned short height, unsigned short maxLen, unsigned short options);
int zuInput_GetMaxLen(zuInput* o);
int zuInput_GetRadix(zuInput* o);
int zuInput_SetRadix(zuInput* o, unsigned short radix);
int zuInput_GetCurPos(zuInput* o);
// The position is an unsigned short while zuInput_GetCurPos answers an int. A negative answer
// handed straight back would change: -1 becomes 65535.
int zuInput_SetCurPos(zuInput* o, unsigned short pos);
const char* zuInput_GetValue(zuInput* o);
int zuInput_SetValue(zuInput* o, const char* text);
// The answer is a plain char, so the byte 255 reads as -1 where char is signed. Cast to unsigned
// char before comparing with 255.
char zuInput_GetHideSymbol(zuInput* o);
int zuInput_SetHideSymbol(zuInput* o, char c);
char zuInput_GetMinusSymbol(zuInput* o);
int zuInput_SetMinusSymbol(zuInput* o, char c);
int zuInput_SetDotMark(zuInput* o, zuImage* mark);
int zuInput_SetControlCodes(zuInput* o, unsigned char point, unsigned char hex, unsigned char sign, unsigned char next);
// The order is add, exchange, delete, end. The last two have the same signature, so exchanging
// them is not caught by the compiler. Only the add callback returns a value.
int zuInput_SetUserFunc(zuInput* o, zuInputAddFunc add, zuInputExchangeFunc exchange, zuInputDeleteFunc del, zuInputEndFunc end);
int zuInput_SetFonts(zuInput* o, unsigned short font, unsigned short ext);
int zuInput_SetCursorLineShift(zuInput* o, short shift);

// zuCheckBox
zuCheckBox* zuCheckBox_Create(short x, short y, unsigned short width, unsigned short height);
int zuCheckBox_AddItem(zuCheckBox* o, const char* text, zuImage* image);
int zuCheckBox_SetCheckImage(zuCheckBox* o, zuImage* image);
int zuCheckBox_SetUncheckImage(zuCheckBox* o, zuImage* image);
unsigned int zuCheckBox_GetSelected(zuCheckBox* o);
// Takes the same unsigned int type that zuCheckBox_GetSelected answers, so a value can be saved
// and given back without conversion. The radio pair works alike.
int zuCheckBox_SetValue(zuCheckBox* o, unsigned int value);

// zuRadio
zuRadio* zuRadio_Create(short x, short y, unsigned short width, unsigned short height);
int zuRadio_AddItem(zuRadio* o, const char* text, zuImage* image);
int zuRadio_SetCheckImage(zuRadio* o, zuImage* image);
int zuRadio_SetUncheckImage(zuRadio* o, zuImage* image);
unsigned int zuRadio_GetSelected(zuRadio* o);
int zuRadio_SetValue(zuRadio* o, unsigned int value);

// zuMenu
zuMenu* zuMenu_Create(const char* headerText, zuImage* headerImage, unsigned char kind);
// The accelerator is an unsigned char here, whereas zuButton_SetAccelCode takes a plain char.
int zuMenu_AddItem(zuMenu* o, const char* text, zuImage* image, unsigned char accelCode);
int zuMenu_AddItemExt(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image);
int zuMenu_AddItemExt2(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
int zuMenu_InsertItem(zuMenu* o, const char* text, zuImage* image, unsigned char accelCode);
int zuMenu_InsertItemExt(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image);
int zuMenu_InsertItemExt2(zuMenu* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
int zuMenu_GetSelected(zuMenu* o);
MENU_ITEM_EXT* zuMenu_GetSelectedExt(zuMenu* o);
int zuMenu_GetCount(zuMenu* o);
// The position is unsigned, so do not feed it a negative result of zuMenu_GetSelected unchecked:
// -1 would arrive as 65535.
int zuMenu_SelectOnReset(zuMenu* o, unsigned short position);
int zuMenu_SetItemsTransparency(zuMenu* o, unsigned char on);
int zuMenu_SetItemsBorder(zuMenu* o, unsigned char on);
int zuMenu_SetItemsActiveTransparency(zuMenu* o, unsigned char on);
int zuMenu_SetItemsActiveBorder(zuMenu* o, unsigned char on);
// Item colours are unsigned short and not zuPixel as in most colour setters. A value wider than 16
// bits keeps only its low part: 0x123456 arrives as 0x3456.
int zuMenu_SetItemsPassiveColor(zuMenu* o, unsigned short front, unsigned short back);
int zuMenu_SetItemsActiveColor(zuMenu* o, unsigned short front, unsigned short back);
int zuMenu_SetAccelFont(zuMenu* o, unsigned short slot);
int zuMenu_SetRowDelta(zuMenu* o, unsigned short v);
int zuMenu_SetRowInterval(zuMenu* o, unsigned short v);
int zuMenu_SetColumnInterval(zuMenu* o, unsigned short v);
int zuMenu_SetColumns(zuMenu* o, unsigned short v);
int zuMenu_SetMaxLines(zuMenu* o, unsigned short v);
int zuMenu_SetControlCodes(zuMenu* o, unsigned char previous, unsigned char next, unsigned char pageUp, unsigned char pageDown);

// zuMenuBox
zuMenuBox* zuMenuBox_Create(short x, short y, unsigned short width, unsigned short height, unsigned char kind, unsigned short options);
// These operations repeat the zuMenu set name for name with another handle type, so a change to
// one set usually has to be made in the other. The menu is created with a header like a form, the
// box with a position and size like a widget.
int zuMenuBox_AddItem(zuMenuBox* o, const char* text, zuImage* image, unsigned char accelCode);
int zuMenuBox_AddItemExt(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image);
int zuMenuBox_AddItemExt2(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
int zuMenuBox_InsertItem(zuMenuBox* o, const char* text, zuImage* image, unsigned char accelCode);
int zuMenuBox_InsertItemExt(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image);
int zuMenuBox_InsertItemExt2(zuMenuBox* o, MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
int zuMenuBox_GetSelected(zuMenuBox* o);
MENU_ITEM_EXT* zuMenuBox_GetSelectedExt(zuMenuBox* o);
int zuMenuBox_GetCount(zuMenuBox* o);
int zuMenuBox_SelectOnReset(zuMenuBox* o, unsigned short position);
int zuMenuBox_SetItemsTransparency(zuMenuBox* o, unsigned char on);
int zuMenuBox_SetItemsBorder(zuMenuBox* o, unsigned char on);
int zuMenuBox_SetItemsActiveTransparency(zuMenuBox* o, unsigned char on);
int zuMenuBox_SetItemsActiveBorder(zuMenuBox* o, unsigned char on);
int zuMenuBox_SetItemsPassiveColor(zuMenuBox* o, unsigned short front, unsigned short back);
int zuMenuBox_SetItemsActiveColor(zuMenuBox* o, unsigned short front, unsigned short back);
int zuMenuBox_SetAccelFont(zuMenuBox* o, unsigned short slot);
int zuMenuBox_SetRowDelta(zuMenuBox* o, unsigned short v);
int zuMenuBox_SetRowInterval(zuMenuBox* o, unsigned short v);
int zuMenuBox_SetColumnInterval(zuMenuBox* o, unsigned short v);
int zuMenuBox_SetColumns(zuMenuBox* o, unsigned short v);
int zuMenuBox_SetMaxLines(zuMenuBox* o, unsigned short v);
int zuMenuBox_SetControlCodes(zuMenuBox* o, unsigned char previous, unsigned char next, unsigned char pageUp, unsigned char pageDown);

// zuPatternInput
zuPatternInput* zuPatternInput_Create(short x, short y, unsigned short width, unsigned short height, unsigned short options, const char* pattern);
// Colours are unsigned long here, whose size depends on the platform: 32 bits on 64-bit Windows,
// 64 bits on 64-bit Linux. Bindings from other languages must declare the matching width.
int zuPatternInput_SetPatternActiveColor(zuPatternInput* o, unsigned long front, unsigned long back);
int zuPatternInput_SetPatternPassiveColor(zuPatternInput* o, unsigned long front, unsigned long back);
int zuPatternInput_SetFillSymbol(zuPatternInput* o, char c);
int zuPatternInput_SetMaxLen(zuPatternInput* o, unsigned short n);
int zuPatternInput_SetPattern(zuPatternInput* o, const char* pattern);

// zuIPInput
zuIPInput* zuIPInput_Create(short x, short y, unsigned short width, unsigned short height, unsigned short options);
// No size is passed, so the caller must supply room for the whole address. Only the text variant
// below is told how large its buffer is.
int zuIPInput_GetIP(zuIPInput* o, unsigned char* bytes);
int zuIPInput_GetIPtext(zuIPInput* o, char* buffer, unsigned short size);
// The array is not declared const, so a caller holding constant bytes has to copy or cast them.
int zuIPInput_SetIP(zuIPInput* o, unsigned char* bytes);
int zuIPInput_SetIPtext(zuIPInput* o, const char* text);

// zuMultiLine
zuMultiLine* zuMultiLine_Create(short x, short y, unsigned short width, unsigned short height, unsigned short mode, const char* text);
const char* zuMultiLine_GetValue(zuMultiLine* o);
int zuMultiLine_SetValue(zuMultiLine* o, const char* text);
int zuMultiLine_SetCursorLineShift(zuMultiLine* o, short shift);
// The limit is an unsigned long, while zuInput_Create and zuPatternInput_SetMaxLen take an
// unsigned short and stop at 65535.
int zuMultiLine_SetMaxLen(zuMultiLine* o, unsigned long n);

#ifdef __cplusplus
}
#endif

#endif
