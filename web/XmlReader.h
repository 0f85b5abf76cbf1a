#pragma once
// The one reader for every XML reply the console receives (live-server control, room
// control, course web service). Its rules: the root is the document's first child
// element, whatever its name; an element's text is the value of its first child node;
// numbers read as C atoi reads them (clamped where atoi would overflow).

#include <string>
#include <string_view>

#include <tinyxml2.h>

// XmlEscape, for the values of the requests, comes with this header.
#include "base/TextValues.h"

class XmlReply
{
public:
    // Parses text (null or malformed gives a reply without root).
    explicit XmlReply(const char* text);
    XmlReply(const XmlReply&) = delete;
    XmlReply& operator=(const XmlReply&) = delete;

    const tinyxml2::XMLElement* Root() const { return m_pRoot; }

private:
    tinyxml2::XMLDocument m_doc;
    const tinyxml2::XMLElement* m_pRoot = nullptr;
};

// First child element of that name; null parent gives null.
const tinyxml2::XMLElement* XmlChild(const tinyxml2::XMLElement* parent, const char* name);
// Next sibling element of that name (walks repeated elements such as User or Item);
// null element gives null.
const tinyxml2::XMLElement* XmlNext(const tinyxml2::XMLElement* element, const char* name);
// Value of the element's first child node, or null when it has none.
const char* XmlText(const tinyxml2::XMLElement* element);
// ParseDecimal (base/TextValues.h) of a zero-terminated text: atoi's reading, clamped
// to the int range; 0 for null.
int XmlDecimal(const char* text);
// XmlDecimal of the element's text; 0 without text.
int XmlInt(const tinyxml2::XMLElement* element);
// XmlDecimal of the attribute's value; 0 when the element or the attribute is absent.
int XmlAttrInt(const tinyxml2::XMLElement* element, const char* name);
