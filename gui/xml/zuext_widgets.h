// Widget elements of form descriptions, and form values moved between a
// built form and an XML tree (one element per named widget, named after it,
// with TEXT, SELECTED, VALUE... children).
#pragma once

#include <mxml.h>

class zuButton;
class zuCheckBox;
class zuForm;
class zuInput;
class zuIPInput;
class zuMenuBox;
class zuMultiLine;
class zuPatternInput;
class zuRadio;
class zuStatic;
class zuWidget;

// Each builder needs a `frame` attribute; null for a null element or none.
zuStatic* zuextStatic(mxml_node_t* element);
// form: the form the button will join (its `slave` is looked up there);
// null ignores `slave`.
zuButton* zuextButton(mxml_node_t* element, zuForm* form);
zuInput* zuextInput(mxml_node_t* element);
zuPatternInput* zuextPatternInput(mxml_node_t* element);
zuIPInput* zuextIPInput(mxml_node_t* element);
zuMultiLine* zuextMultiLine(mxml_node_t* element);
zuMenuBox* zuextMenuBox(mxml_node_t* element);
zuCheckBox* zuextCheckBox(mxml_node_t* element);
zuRadio* zuextRadio(mxml_node_t* element);

// The attributes every widget shares, then its content elements.
void SetWidgetAttributes(zuWidget* widget, mxml_node_t* element);

// Appends the widget's value children to element.
void zuextWidgetGetValue(zuWidget* widget, mxml_node_t* element);
// Applies the content children of element to the widget.
void zuextWidgetSetValue(zuWidget* widget, mxml_node_t* element);
// Appends one child per named widget (not buttons) to parent; for a menu,
// its SELECTED, TEXT and VALUE.
void zuextFormGetValues(zuForm* form, mxml_node_t* parent);
// For each child of element, the value of the widget of that name.
void zuextFormSetValues(zuForm* form, mxml_node_t* element);
