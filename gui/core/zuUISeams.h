// The seam between the UI manager's loops and composition and the classes
// of the forms, the on-screen keyboard and the status line.
//
// The manager reaches those classes only through these functions, so that it
// needs nothing but their names.  The form, keyboard and status-line modules
// define them; until they are linked in, the weak defaults in
// zuUISeamsPending.cpp stand in (a form that draws nothing and answers 0,
// no on-screen keyboard, a hidden status line).
#pragma once

struct zuEvent;
class zuForm;
class zuStatusLine;
class zuViewContainerObject;
class zuViewObject;
class zuVirtualKeyboard;

// Forms.
zuViewContainerObject* zuFormSeam_AsContainer(zuForm* form);
int zuFormSeam_Draw(zuForm* form);
int zuFormSeam_HandleEvent(zuForm* form, zuEvent* event);
int zuFormSeam_IsAnimate(zuForm* form);
void zuFormSeam_SetState(zuForm* form, int state);
int zuFormSeam_IsSign(zuForm* form);
void zuFormSeam_ResetTime(zuForm* form);
// The form's own on-screen keyboard (it keeps owning it), or null.
zuVirtualKeyboard* zuFormSeam_GetVirtualKeyboard(zuForm* form);
zuViewObject* zuFormSeam_GetFocused(zuForm* form);
int zuFormSeam_IsUseVirtualKeyboard(zuViewObject* widget);
// Option 0x0080: the form flips only its own rectangle.
int zuFormSeam_IsPartial(zuForm* form);
int zuFormSeam_ToScreen(zuForm* form);

// The on-screen keyboard.
int zuKeyboardSeam_Draw(zuVirtualKeyboard* keyboard);
int zuKeyboardSeam_HandleEvent(zuVirtualKeyboard* keyboard, zuEvent* event);
void zuKeyboardSeam_Activate(zuVirtualKeyboard* keyboard, zuViewObject* widget);
void zuKeyboardSeam_Reset(zuVirtualKeyboard* keyboard);
void zuKeyboardSeam_SetParent(zuVirtualKeyboard* keyboard, zuViewContainerObject* parent);
void zuKeyboardSeam_Delete(zuVirtualKeyboard* keyboard);

// The status line: option 0x0001 at the bottom, 0x0004 hidden.
int zuStatusSeam_Draw(zuStatusLine* line);
int zuStatusSeam_IsAnimate(zuStatusLine* line);
unsigned short zuStatusSeam_GetOption(zuStatusLine* line);
void zuStatusSeam_SetOption(zuStatusLine* line, unsigned short bits);
void zuStatusSeam_ClearOption(zuStatusLine* line, unsigned short bits);
int zuStatusSeam_GetHeight(zuStatusLine* line);
void zuStatusSeam_Delete(zuStatusLine* line);
