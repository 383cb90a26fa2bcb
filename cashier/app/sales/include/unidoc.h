// The universal fiscal document (0x73): the whole receipt in one frame,
// laid out by a template of the settings (`unidoc` children of
// cortalyfn/shift, chosen by `opertype`): the seven fixed fields the service
// fills or is given, then free fields of the document and of each position.
#pragma once

#include <string>
#include <vector>

#include <mxml.h>

#include "fiscal.h"
#include "receipt_record.h"

struct UniDocField {
  std::string name;  // sn num date time inn id sum, text cash change; name code price quantity total comment
  int row = 0, col = 0, font = 0;
  std::string text;  // CP1251
};

struct UniDocTemplate {
  unsigned before = 0, after = 0, rows = 0;
  std::vector<UniDocField> common, item;  // "!" fields left out
};

// Limits of the service's layout table.
#define UNIDOC_MAX_RECORDS 240
#define UNIDOC_MAX_TEXT 150

#define UNIDOC_E_NONE (-1)     // no template for the kind, or no field
#define UNIDOC_E_FIXED (-2)    // the seven fixed fields are not the first, in order
#define UNIDOC_E_RECORDS (-3)  // more than 240 records
#define UNIDOC_E_ROWS (-4)     // the rows do not fit a byte, or a field lands outside rows 1..255
#define UNIDOC_E_TEXT (-5)     // a text longer than 150 characters, or one that would end its field
#define UNIDOC_E_FIELD (-6)    // an unknown field, a column beyond 40, a text field without text

// The template of receipt kind: the first `unidoc` whose opertype is the
// kind, or one without opertype met before it.  0 found, UNIDOC_E_NONE.
int UniDoc_Template(mxml_node_t* shift, unsigned kind, UniDocTemplate* out);
// Every check the frame needs, made before money is taken: 0 or UNIDOC_E_*.
int UniDoc_Check(const UniDocTemplate& t, const ReceiptRecord& r);
// The frame into c: its length (positive), or a negative UNIDOC_E_* / builder
// result.  The record's payment index, total, tendered and change are sent.
int UniDoc_Build(FrNotifier* ui, KxCommand& c, const ReceiptRecord& r, mxml_node_t* shift);
// The row of a field: common fields from the end of the position block
// (negative rows count back from it), position k's fields from its block
// (negative rows absolute).
int UniDoc_Row(const UniDocTemplate& t, unsigned positions, const UniDocField& f, bool common, unsigned k);
// The text of a free field for the record (position p for item fields).
std::string UniDoc_Text(const UniDocField& f, const ReceiptRecord& r, const ReceiptPosition* p);
