// The raster printer engine as the server uses it.
#pragma once

#if __has_include("prn_engine.h")
#include "prn_engine.h"
#else
// The engine's calls (the engine is used by the queue thread only).
int PrnInit();
int PrnReset();
int PrnReopen();
int PrnGetStatus();
int PrnGetLastError();
int PrnGetLastDetail();
int PrnString(const char* text);
int PrnEndDocument();
int PrnSetDirectPrint(int flag);
int PrnSetCopyMark();
int PrnSetFeedAfter(int flag);
int PrnSetDensity(int value);
int PrnSetLineSpacing(int dots);
int PrnSetQrModule(int dots);
int PrnIgnoreParam(int value);
int PrnMarkup(const char* data, unsigned len);
int PrnTextFile(const char* path);
int PrnBitmapFile(const char* path, unsigned short x, unsigned char mode);
#endif
