// Private helpers of the loader's builders: attribute reading in the value
// syntaxes and text conversion into bounded buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

class zuForm;
class zuImage;

namespace zuext {

// Text buffers of the element language (bytes with the terminator).
constexpr size_t kTextSize = 512;      // headers, widget and status texts
constexpr size_t kItemTextSize = 128;  // menu and list items
constexpr size_t kPathSize = 1024;     // resource path + file name

// The attribute's value, or null when the element has none.
const char* attr(mxml_node_t* element, const char* name);
// Number syntax; false (v untouched) when absent.
bool number(mxml_node_t* element, const char* name, uint32_t& v);
// Colour syntax; false when absent.
bool colour(mxml_node_t* element, const char* name, uint32_t& v);
// Frame syntax, x and y signed; false when absent.
bool frame(mxml_node_t* element, short& x, short& y, unsigned short& w, unsigned short& h);
// Up to n numbers separated by commas, each modulo 256, 0 where missing.
void codes(const char* list, unsigned char* out, int n);

// The element's content text (its first opaque child), null when none.
const char* content(mxml_node_t* element);
// The content converted to CP1251 into buf (size bytes); false when the
// element has no content.
bool text(mxml_node_t* element, char* buf, size_t size);
// A CP1251 text written as a new opaque child of a new element name under
// parent; texts are cut at kTextSize - 1 characters, as text() reads them.
void putText(mxml_node_t* parent, const char* name, const char* cp1251);
// A number written as a new element name under parent.
void putNumber(mxml_node_t* parent, const char* name, long long v);

// An element named name is it.
bool is(mxml_node_t* node, const char* name);

// The common form attributes (options ... virtkb) on a form or menu.
void setFormAttributes(zuForm* form, mxml_node_t* element);

}  // namespace zuext
