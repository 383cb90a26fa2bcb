// The seam between the frame buffer's font slots and the font classes.
//
// The frame buffer creates, measures and deletes fonts only through these
// functions, so that it needs nothing but the name of the font class.  The
// font module (zuFont.cpp) defines them; until it is linked in, the defaults
// in zu_pending.cpp leave every slot empty.
#pragma once

class zuFont;

// A new built-in font of type 0..5 (null when there is none).
zuFont* zuFontSlot_NewBuiltin(unsigned char type);
// A new font loaded from a font file (null when no memory); a font whose
// cell size is 0 could not be loaded.
zuFont* zuFontSlot_NewFile(const char* path);
void zuFontSlot_Delete(zuFont* font);
int zuFontSlot_CellWidth(const zuFont* font);
int zuFontSlot_CellHeight(const zuFont* font);
