#include "web/XmlReader.h"

#include <climits>
#include <cstdlib>

XmlReply::XmlReply(const char* text)
{
    if (!text)
        return;
    if (m_doc.Parse(text) != tinyxml2::XML_SUCCESS)
        return;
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
    return first ? first->Value() : nullptr;
}

int XmlDecimal(const char* text)
{
    if (!text)
        return 0;
    // atoi's reading (leading blanks, sign, leading digits, 0 without digits), but an
    // out-of-range number clamps instead of wrapping: glibc's atoi would read
    // "4294967296" as 0, which a ReturnCode check takes for success.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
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

std::string XmlEscape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}
