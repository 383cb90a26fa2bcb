// The seam between the UI manager (and the forms) and the classes of the
// on-screen keyboard and the status line.
//
// Until those modules are linked in, the weak defaults in
// zuUISeamsPending.cpp stand in (no on-screen keyboard, a hidden status
// line).
#pragma once

struct zuEvent;
class zuStatusLine;
class zuViewContainerObject;
class zuViewObject;
class zuVirtualKeyboard;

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
