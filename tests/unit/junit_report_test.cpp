// The escaping of the JUnit file: every byte of a script name or a failure
// text arrives as something any XML reader accepts, and the UTF-8 that XML
// can hold arrives unchanged.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "main/junit_report.h"

namespace {

// One input with the two results it must give: as element text, where quotes, tabs and line feeds
// stay as they are, and as an attribute value, where they become references.
struct escape_case {
    const char* what;
    // Held with its length, since an input may contain a zero byte; the expected strings never do,
    // because that byte comes out as the four characters \x00.
    std::string in;
    const char* as_text;
    const char* as_attribute;
};

// The control bytes literal is split before "b", which would otherwise be read as another hex
// digit of \x7f, and its length of 7 counts the embedded zero. Bytes that form no accepted
// character are escaped one by one, so e2 82 z gives \xe2\x82z with the z intact.
const escape_case cases[] = {
    {"plain", "script.xml", "script.xml", "script.xml"},
    {"markup", "a<b>&\"c\"", "a&lt;b&gt;&amp;\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
    {"line breaks and tab", "a\tb\r\nc", "a\tb&#13;\nc", "a&#9;b&#13;&#10;c"},
    {"control bytes", std::string("a\x01\x1f\x7f" "b\0c", 7), "a\\x01\\x1f\\x7fb\\x00c", "a\\x01\\x1f\\x7fb\\x00c"},
    {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"a stray continuation byte", "a\x80z", "a\\x80z", "a\\x80z"},
    {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
    {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},
    {"U+FFFD", "\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    {"a sequence cut by the end", "ab\xe2\x82", "ab\\xe2\\x82", "ab\\xe2\\x82"},
    {"a sequence cut by an ASCII byte", "\xe2\x82z", "\\xe2\\x82z", "\\xe2\\x82z"},
};

class JunitEscape : public testing::TestWithParam<escape_case> {};

TEST_P(JunitEscape, AsTextAndAsAttribute) {
    const escape_case& c = GetParam();
    std::string text, attribute;
    append_xml_escaped(text, c.in.data(), c.in.size(), false);
    append_xml_escaped(attribute, c.in.data(), c.in.size(), true);
    EXPECT_EQ(text, c.as_text) << c.what;
    EXPECT_EQ(attribute, c.as_attribute) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Bytes, JunitEscape, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<escape_case>& case_info) {
                             // Test names must be unique and hold no spaces or punctuation:
                             // "U+FFFD" becomes "U_FFFD", so two labels may not differ in
                             // punctuation alone.
                             std::string name;
                             for (const char* p = case_info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
