// The reply reader's rules, one table: root = first child element whatever its name,
// text = value of the first child node, numbers as atoi reads them.

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/XmlReader.h"

namespace {

// One document, the path to walk in it, and what must be read at its end. Text and number are
// given separately because a number of 0 does not tell whether there was any text.
struct ReadCase {
    const char* name;
    const char* xml;                     // null: no text at all
    std::vector<const char*> path;       // element names from the root down
    std::optional<std::string> text;     // XmlText of the last element (nullopt: null)
    int number;                          // XmlInt of it
};

// Goes on after a missing name, as XmlChild takes a null parent and gives null again. An empty
// path returns the root itself, which is how the cases without a root are checked.
const tinyxml2::XMLElement* Walk(const XmlReply& reply, const std::vector<const char*>& path)
{
    const tinyxml2::XMLElement* element = reply.Root();
    for (const char* name : path)
        element = XmlChild(element, name);
    return element;
}

// Text is kept exactly as written while the number follows its own rules: "  -12abc" keeps its
// blanks and letters as text and reads as -12. Values outside int stop at INT_MAX or INT_MIN.
const ReadCase kCases[] = {
    {"plain_number", "<R><MsgHead><ReturnCode>0</ReturnCode></MsgHead></R>", {"MsgHead", "ReturnCode"}, "0", 0},
    {"root_name_not_checked", "<Anything><A>7</A></Anything>", {"A"}, "7", 7},
    {"declaration_and_comment_skipped", "<?xml version=\"1.0\"?><!-- c --><R><A>5</A></R>", {"A"}, "5", 5},
    {"leading_blanks_and_sign", "<R><A>  -12abc</A></R>", {"A"}, "  -12abc", -12},
    {"plus_sign", "<R><A>+3</A></R>", {"A"}, "+3", 3},
    {"no_digits_reads_zero", "<R><A>abc</A></R>", {"A"}, "abc", 0},
    {"empty_element_has_no_text", "<R><A></A></R>", {"A"}, std::nullopt, 0},
    {"self_closed_has_no_text", "<R><A/></R>", {"A"}, std::nullopt, 0},
    // The first child node is an element: its value (the name) is the text.
    {"first_child_element_is_the_text", "<R><A><B>1</B></A></R>", {"A"}, "B", 0},
    {"entities_decoded", "<R><U>a&amp;b&lt;c</U></R>", {"U"}, "a&b<c", 0},
    {"utf8_kept", "<R><N>张伟</N></R>", {"N"}, "张伟", 0},
    {"first_of_repeated", "<R><A>1</A><A>2</A></R>", {"A"}, "1", 1},
    // atoi would wrap 2^32 to 0, which a ReturnCode check takes for success.
    {"overflow_clamps_high", "<R><A>4294967296</A></R>", {"A"}, "4294967296", INT_MAX},
    {"overflow_clamps_low", "<R><A>-99999999999</A></R>", {"A"}, "-99999999999", INT_MIN},
    {"missing_child", "<R><A>1</A></R>", {"B"}, std::nullopt, 0},
    {"missing_parent", "<R><A>1</A></R>", {"X", "A"}, std::nullopt, 0},
    {"malformed_has_no_root", "<R><A>1</A", {}, std::nullopt, 0},
    {"empty_text_has_no_root", "", {}, std::nullopt, 0},
    {"null_text_has_no_root", nullptr, {}, std::nullopt, 0},
    {"text_only_has_no_root", "hello", {}, std::nullopt, 0},
};

class XmlReadTable : public testing::TestWithParam<ReadCase>
{
};

TEST_P(XmlReadTable, ReadsAsSpecified)
{
    const ReadCase& c = GetParam();
    // c.xml is a null pointer in one case, which the reader must take like an empty document.
    XmlReply reply(c.xml);
    const tinyxml2::XMLElement* element = Walk(reply, c.path);
    const char* text = XmlText(element);
    if (c.text) {
        // Must be fatal: the next line compares a std::string with this pointer, which is
        // undefined for null.
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(*c.text, text);
    } else {
        EXPECT_EQ(nullptr, text);
    }
    // Checked in the null cases as well, where a missing element must read as 0.
    EXPECT_EQ(c.number, XmlInt(element));
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlReadTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The Other element stands between two users, so a walk that took the next sibling of any name
// would give "x" or stop early.
TEST(XmlReader, WalksRepeatedElementsInDocumentOrderSkippingOthers)
{
    XmlReply reply("<R><MsgBody><User>a</User><Other>x</Other><User>b</User><User>c</User></MsgBody></R>");
    std::vector<std::string> users;
    for (auto* u = XmlChild(XmlChild(reply.Root(), "MsgBody"), "User"); u; u = XmlNext(u, "User"))
        users.push_back(XmlText(u));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), users);
    // A null element is the end of the walk, so a loop may start from a child that was not found.
    EXPECT_EQ(nullptr, XmlNext(nullptr, "User"));
}

// An absent attribute and a null element both read as 0, so IsKey needs to be present only on the
// options that are keys.
TEST(XmlReader, ReadsAttributesAsNumbers)
{
    XmlReply reply("<R><Item IsKey=\"1\">A</Item><Item>B</Item><Item IsKey=\" 256\">C</Item></R>");
    auto* first = XmlChild(reply.Root(), "Item");
    auto* second = XmlNext(first, "Item");
    EXPECT_EQ(1, XmlAttrInt(first, "IsKey"));
    EXPECT_EQ(0, XmlAttrInt(second, "IsKey")); // absent
    // The blank before the digits is skipped, as it is for element text.
    EXPECT_EQ(256, XmlAttrInt(XmlNext(second, "Item"), "IsKey"));
    EXPECT_EQ(0, XmlAttrInt(nullptr, "IsKey"));
}

// The value holds all five characters that XML reserves. Put in raw, its & and < would break the
// document.
TEST(XmlReader, EscapedValuesReadBackUnchanged)
{
    const std::string value = "rtmp://h/live?token=a&b=c<\"'>";
    EXPECT_EQ("rtmp://h/live?token=a&amp;b=c&lt;&quot;&apos;&gt;", XmlEscape(value));
    // The joined string is gone once this statement ends, so the reads below also rely on the
    // reply keeping its own copy.
    XmlReply reply(("<R><U>" + XmlEscape(value) + "</U></R>").c_str());
    ASSERT_NE(nullptr, XmlText(XmlChild(reply.Root(), "U")));
    EXPECT_EQ(value, XmlText(XmlChild(reply.Root(), "U")));
}

} // namespace
