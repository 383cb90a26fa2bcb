// Helpers shared by the device room's sources.
#pragma once

#include <string>

#include <mxml.h>

#include "device.h"
#include "kx_cp1251.h"

#define T(literal) KX_CP1251(literal)

namespace dev {

// The element at a path of names ("cortalyfn/extdisk") below the tree, or null.
mxml_node_t* Section(mxml_node_t* root, const char* path);
// The element's text (its text and opaque children joined; "" none).
std::string Text(mxml_node_t* element);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int Box(DevPorts* ui, const char* title, const char* text, int flags);

}  // namespace dev
