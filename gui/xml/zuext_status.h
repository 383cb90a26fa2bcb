// Image elements (a file of the resource folder, Base64 data or a built-in
// icon) and the STATUSLINE element with its status objects, and the values
// of named status objects changed at run time from an XML tree.
#pragma once

#include <mxml.h>

class zuBatLevel;
class zuClock;
class zuImage;
class zuImagesObject;
class zuNetLevel;
class zuProgressObject;
class zuStatusLine;
class zuStatusObject;
class zuTextObject;

// The image of an image element, or null (release it with zuImage::Destroy).
zuImage* zuextImage(mxml_node_t* element);
zuStatusLine* zuextStatusLine(mxml_node_t* element);
// Status objects (a `frame` attribute is required).
zuClock* zuextClock(mxml_node_t* element);
zuTextObject* zuextTextObject(mxml_node_t* element);
zuImagesObject* zuextImagesObject(mxml_node_t* element);
zuProgressObject* zuextProgressObject(mxml_node_t* element);
zuBatLevel* zuextBatLevel(mxml_node_t* element);
zuNetLevel* zuextNetLevel(mxml_node_t* element);
// The content children of element applied to the object.
void zuextStatusObjectSetValue(zuStatusObject* object, mxml_node_t* element);
// Each child of element applied to the status object of its name.
void zuextStatusLineSetValues(zuStatusLine* line, mxml_node_t* element);
