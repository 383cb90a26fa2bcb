// Text helpers of the widgets: private copies of CP1251 texts and the label
// layout that static texts and buttons share.
#pragma once

#include "zuTypes.h"

class zuFrameBuffer;
class zuImage;
struct zuViewPort;

// A private copy of a NUL-ended text (null for null or without memory).
char* zu_copyText(const char* text);
// Replaces an owned text by a copy of another; the copy is made before the
// old text is freed, so the new text may be the old one.
void zu_replaceText(char*& slot, const char* text);

// Lays out an image and a one-line text in the box (bx, by, bw, bh) by the
// justification fields h and v (0 centre, 1 left/top, 2 right/bottom) and
// draws them in colour.  The text is drawn only when the font slot holds a
// font.  Answers the last drawing answer, 0 when nothing was drawn.
int zu_drawLabel(zuFrameBuffer* fb, zuViewPort* port, unsigned short fontIndex, const char* text, zuImage* image,
                 int bx, int by, int bw, int bh, unsigned char h, unsigned char v, zuPixel colour);
