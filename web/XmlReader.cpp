/*
 * Parses a reply into a tinyxml2 tree and walks it with helpers that pass null along, so lookups
 * can be nested without checking each step.
 */
#include "web/XmlReader.h"

#include <climits>
#include <cstring>

#include "base/TextValues.h"

XmlReply::XmlReply(const char* text)
{
    if (!text)
        return;
    if (m_doc.Parse(text) != tinyxml2::XML_SUCCESS)
        return;
    // Skips a leading declaration or comment; the element belongs to m_doc, so it is valid only
    // while this reply lives.
    m_pRoot = m_doc.FirstChildElement();
}

const tinyxml2::XMLElement* XmlChild(const tinyxml2::XMLElement* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

const tinyxml2::XMLElement* XmlNext(const tinyxml2::XMLElement* element, const char* name)
{
    return element ? element->NextSiblingElement(name) : nullptr;
}

const char* XmlText(const tinyxml2::XMLElement* element)
{
    if (!element)
        return nullptr;
    const tinyxml2::XMLNode* first = element->FirstChild();
    // Value() depends on the node kind: for text it is the characters, for a nested element its
    // tag name.
    return first ? first->Value() : nullptr;
}

int XmlDecimal(const char* text)
{
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    // Capping the length first keeps the narrowing cast within int.
    return ParseDecimal(text, n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
}

int XmlInt(const tinyxml2::XMLElement* element)
{
    return XmlDecimal(XmlText(element));
}

int XmlAttrInt(const tinyxml2::XMLElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return XmlDecimal(value);
}
