/*
 * Forwards plain C calls to static methods of the UI manager and the colour class. Where a handle
 * is taken it is only compared with null and never dereferenced or passed on, so the static method
 * itself finds the manager it acts on. Results come back unchanged, except where the C++ method
 * returns nothing and a fixed 0 stands in. C linkage gives each function one unmangled name, so
 * overloaded methods need separate names here.
 */
#include "zuUI_flat.h"

extern "C" {

// A -1 from the null test looks the same as a -1 returned by the method itself, so callers that
// need to tell them apart must check the handle first. The same holds for the other functions that
// take a handle and return the method's result.
int zuUI_Add(zuUI* ui, zuForm* form) {
  if (ui == nullptr) return -1;
  return (zuUI::Add(form));
}

int zuUI_Register(zuUI* ui, zuForm* form) {
  if (ui == nullptr) return -1;
  return (zuUI::Register(form));
}

int zuUI_WaitEndModal(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::WaitEndModal());
}

int zuUI_Activate(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::Activate());
}

int zuUI_Deactivate(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::Deactivate());
}

int zuUI_ClearOption(zuUI* ui, unsigned short bits) {
  if (ui == nullptr) return -1;
  return (zuUI::ClearOption(bits));
}

int zuUI_SetOption(zuUI* ui, unsigned short bits) {
  if (ui == nullptr) return -1;
  return (zuUI::SetOption(bits));
}

int zuUI_SetTouchCallBack(zuUI* ui, zuTouchCallback callback) {
  if (ui == nullptr) return -1;
  return (zuUI::SetTouchCallBack(callback));
}

int zuUI_SetKeyboard(zuUI* ui, zuKeyCallback callback) {
  if (ui == nullptr) return -1;
  return (zuUI::SetKeyboard(callback));
}

int zuUI_SetVirtualKeyboard(zuUI* ui, zuVirtualKeyboard* keyboard) {
  if (ui == nullptr) return -1;
  return (zuUI::SetVirtualKeyboard(keyboard));
}

int zuUI_EnableStatusLine(zuUI* ui, int on) {
  if (ui == nullptr) return -1;
  return (zuUI::EnableStatusLine(on));
}

int zuUI_EndModal(zuUI* ui, zuForm* form) {
  if (ui == nullptr) return -1;
  return (zuUI::EndModal(form));
}

int zuUI_Del(zuUI* ui, zuForm* form) {
  if (ui == nullptr) return -1;
  return (zuUI::Del(form));
}

int zuUI_Flush(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::Flush());
}

int zuUI_FreeFont(zuUI* ui, unsigned short slot) {
  if (ui == nullptr) return -1;
  return (zuUI::FreeFont(slot));
}

int zuUI_SetFileFont(zuUI* ui, unsigned short slot, const char* path) {
  if (ui == nullptr) return -1;
  return (zuUI::SetFileFont(slot, path));
}

// SetKeyScheme returns nothing, so 0 says only that the handle was not null, not that the index or
// table was accepted.
int zuUI_SetKeyScheme(zuUI* ui, unsigned short index, const char** table) {
  if (ui == nullptr) return -1;
  zuUI::SetKeyScheme(index, table);
  return 0;
}

int zuUI_ShowBild(zuUI* ui, zuImage* image) {
  if (ui == nullptr) return -1;
  return (zuUI::ShowBild(image));
}

int zuUI_SetBackgroundImage(zuUI* ui, zuImage* image) {
  if (ui == nullptr) return -1;
  return (zuUI::SetBackgroundImage(image));
}

int zuUI_SetStatusLine(zuUI* ui, zuStatusLine* line) {
  if (ui == nullptr) return -1;
  return (zuUI::SetStatusLine(line));
}

int zuUI_View(zuUI* ui, zuForm* form) {
  if (ui == nullptr) return -1;
  return (zuUI::View(form));
}

int zuUI_Refresh(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::Refresh());
}

// The one-argument Show passes a null callback on, so this equals zuUI_ShowExt with a null
// callback.
int zuUI_Show(zuUI* ui, zuForm* form) {
  if (ui == nullptr) return -1;
  return (zuUI::Show(form));
}

int zuUI_ShowExt(zuUI* ui, zuForm* form, zuShowCallback callback) {
  if (ui == nullptr) return -1;
  return (zuUI::Show(form, callback));
}

int zuUI_Stop(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::Stop());
}

int zuUI_Start(zuUI* ui) {
  if (ui == nullptr) return -1;
  return (zuUI::Start());
}

// Gives 0 on both paths, so the result does not tell a caller whether the request was passed on.
int zuUI_BlockInput(zuUI* ui, unsigned char on) {
  if (ui != nullptr) zuUI::BlockInput(on);
  return 0;
}

// Reads the static error field, which needs no manager object, so it can still be asked when
// zuUI_Init has returned null.
int zuUI_GetLastError() { return zuUI::GetLastError(); }

// GetBuildInfo returns nothing; the comma operator runs it first and then yields 0 as the result.
int zuUI_GetBuildInfo(unsigned short* major, unsigned short* minor, unsigned short* release, unsigned short* build) { return (zuUI::GetBuildInfo(major, minor, release, build), 0); }

// The result is a snapshot of an atomic pointer that the GUI thread clears when the UI ends. A
// non-null answer can therefore be out of date by the time it is used.
zuUI* zuUI_GetUI() { return zuUI::GetUI(); }

zuStatusLine* zuUI_GetStatusLine() { return zuUI::GetStatusLine(); }

int zuUI_IsModal() { return zuUI::IsModal(); }

int zuUI_GetWidth() { return zuUI::GetWidth(); }

int zuUI_GetHeight() { return zuUI::GetHeight(); }

int zuUI_GetClientWidth() { return zuUI::GetClientWidth(); }

int zuUI_GetClientHeight() { return zuUI::GetClientHeight(); }

int zuUI_GetOption() { return zuUI::GetOption(); }

int zuUI_GetVersion(char* buffer) { return zuUI::GetVersion(buffer); }

int zuUI_Done() { return zuUI::Done(); }

zuUI* zuUI_Init(unsigned short options) { return zuUI::Init(options); }

zuUI* zuUI_InitExt(unsigned short options, int budget) { return zuUI::InitExt(options, budget); }

// The colour functions take no handle, so nothing is tested here: kind and index reach the colour
// class as given.
zuPixel zuColor_GetColor(_ZU_TypeObject kind, unsigned short index) { return zuColor::GetColor(kind, index); }

int zuColor_SetColor(_ZU_TypeObject kind, unsigned short index, zuPixel colour) {
  return zuColor::SetColor(kind, index, colour);
}

}  // extern "C"
