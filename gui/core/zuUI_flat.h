/* The UI manager and the colour tables as plain exported functions, for C
 * and C++: the manager object (from zuUI_Init, zuUI_InitExt or zuUI_GetUI)
 * is the handle; a null handle answers -1 and calls nothing (zuUI_BlockInput:
 * 0). */
#ifndef ZU_UI_FLAT_H
#define ZU_UI_FLAT_H

#include <stdint.h>

#ifdef __cplusplus
#include "zuUI.h"
extern "C" {
#else
/* C sees these structs as incomplete types: it can hold and pass pointers to them but cannot
   create one or read its fields. C++ takes the real classes from zuUI.h instead. */
typedef struct zuUI zuUI;
typedef struct zuForm zuForm;
typedef struct zuImage zuImage;
typedef struct zuStatusLine zuStatusLine;
typedef struct zuVirtualKeyboard zuVirtualKeyboard;
typedef struct zuEvent zuEvent;
/* This type and the next one cross the boundary by value, so their size and signedness must agree
   with the C++ definitions; no compiler compares the two branches. */
typedef uint32_t zuPixel;
typedef unsigned short _ZU_TypeObject; /* object kinds of the colour tables */
/* The callback types repeat those in zuUI.h and must change together with them, or a C callback
   would read its arguments wrongly. */
typedef void (*zuKeyCallback)(unsigned char kind, unsigned char key, unsigned int mask);
typedef void (*zuTouchCallback)(zuEvent* event);
/* The form arrives as an integer wide enough for a pointer, so a C callback casts it back to
   zuForm* before using it. */
typedef int (*zuShowCallback)(zuEvent* event, intptr_t form);
#endif

/* In C++ these prototypes stand inside the extern "C" block, so both languages link to the same
   unmangled names. */
int zuUI_Add(zuUI* ui, zuForm* form);
int zuUI_Register(zuUI* ui, zuForm* form);
int zuUI_WaitEndModal(zuUI* ui);
int zuUI_Activate(zuUI* ui);
int zuUI_Deactivate(zuUI* ui);
int zuUI_ClearOption(zuUI* ui, unsigned short bits);
int zuUI_SetOption(zuUI* ui, unsigned short bits);
int zuUI_SetTouchCallBack(zuUI* ui, zuTouchCallback callback);
int zuUI_SetKeyboard(zuUI* ui, zuKeyCallback callback);
int zuUI_SetVirtualKeyboard(zuUI* ui, zuVirtualKeyboard* keyboard);
int zuUI_EnableStatusLine(zuUI* ui, int on);
int zuUI_EndModal(zuUI* ui, zuForm* form);
int zuUI_Del(zuUI* ui, zuForm* form);
int zuUI_Flush(zuUI* ui);
int zuUI_FreeFont(zuUI* ui, unsigned short slot);
int zuUI_SetFileFont(zuUI* ui, unsigned short slot, const char* path);
int zuUI_SetKeyScheme(zuUI* ui, unsigned short index, const char** table);
int zuUI_ShowBild(zuUI* ui, zuImage* image);
int zuUI_SetBackgroundImage(zuUI* ui, zuImage* image);
int zuUI_SetStatusLine(zuUI* ui, zuStatusLine* line);
int zuUI_View(zuUI* ui, zuForm* form);
int zuUI_Refresh(zuUI* ui);
int zuUI_Show(zuUI* ui, zuForm* form);
int zuUI_ShowExt(zuUI* ui, zuForm* form, zuShowCallback callback);
int zuUI_Stop(zuUI* ui);
int zuUI_Start(zuUI* ui);
int zuUI_BlockInput(zuUI* ui, unsigned char on);
/* The void matters in C, where empty parentheses traditionally leave the arguments unchecked. */
int zuUI_GetLastError(void);
int zuUI_GetBuildInfo(unsigned short* major, unsigned short* minor, unsigned short* release, unsigned short* build);
zuUI* zuUI_GetUI(void);
zuStatusLine* zuUI_GetStatusLine(void);
int zuUI_IsModal(void);
int zuUI_GetWidth(void);
int zuUI_GetHeight(void);
int zuUI_GetClientWidth(void);
int zuUI_GetClientHeight(void);
int zuUI_GetOption(void);
int zuUI_GetVersion(char* buffer);
int zuUI_Done(void);
zuUI* zuUI_Init(unsigned short options);
zuUI* zuUI_InitExt(unsigned short options, int budget);
zuPixel zuColor_GetColor(_ZU_TypeObject kind, unsigned short index);
int zuColor_SetColor(_ZU_TypeObject kind, unsigned short index, zuPixel colour);

#ifdef __cplusplus
}
#endif

#endif
