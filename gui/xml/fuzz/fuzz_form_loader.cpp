// The form loader on any bytes: a description held in memory is parsed and
// built without a UI manager, its values are read into a tree and applied
// back, and everything is released.
#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

#include "zuForm.h"
#include "zuext_form.h"
#include "zuext_widgets.h"

int* __argc = nullptr;
char*** __argv = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zuextUI(nullptr);  // the default resource path ("./data/")
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int err = 0;
  zuForm* form = zuextFormFromMemory(reinterpret_cast<const char*>(data), size, &err);
  if (form == nullptr) return 0;
  mxml_node_t* top = mxmlNewXML("1.0");
  mxml_node_t* values = mxmlNewElement(top, "VALUES");
  zuextFormGetValues(form, values);
  zuextFormSetValues(form, values);
  mxmlDelete(top);
  delete form;
  return 0;
}
