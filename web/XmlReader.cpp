#include "web/XmlReader.h"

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

const char* XmlText(const tinyxml2::XMLElement* element)
{
    if (!element)
        return nullptr;
    const tinyxml2::XMLNode* first = element->FirstChild();
    return first ? first->Value() : nullptr;
}

int XmlInt(const tinyxml2::XMLElement* element)
{
    const char* text = XmlText(element);
    return text ? std::atoi(text) : 0;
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
