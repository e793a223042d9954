// How page text is read before templates run over it: character references, JSON answers and
// the address a page's relative links lead from.
#include "base/HtmlText.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace torvane;

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

TEST(DecodeCharRefs, NumericAndNamedReferences)
{
    const std::pair<const char*, const char*> cases[] = {
        // Numeric references, decimal and hexadecimal, with and without their ";".
        {"&#21512;&#32933;", "合肥"},
        {"&#x5408;&#X80a5;市", "合肥市"},
        {"&#x1F600;", "😀"},
        {"&#65 &#66;", "A B"},
        {"tel&#58;0551", "tel:0551"},
        // Named references of the common set.
        {"A&nbsp;B", "A\u00a0B"},
        {"a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f"},
        {"&copy;&reg;&middot;&mdash;&ndash;&hellip;&yen;", "©®·—–…¥"},
        {"&AMP;", "&"},
        // Decoded once: "&amp;lt;" is the text "&lt;", not "<".
        {"&amp;lt;", "&lt;"},
        // What is no reference stays as written.
        {"AT&T", "AT&T"},
        {"&", "&"},
        {"a & b", "a & b"},
        {"&unknown;", "&unknown;"},
        {"&nbsp", "&nbsp"},
        {"&Amp;", "&Amp;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#12ab;", "&#12ab;"},
        // References to no character give the replacement character.
        {"&#0;", "\ufffd"},
        {"&#xD800;", "\ufffd"},
        {"&#x110000;", "\ufffd"},
        {"&#99999999999999999999;x", "\ufffdx"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DecodeCharRefs(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(JsonAnswer, DecidedByContentTypeOrFirstCharacter)
{
    struct Case {
        const char* contentType;
        const char* text;
        bool json;
    };
    const Case cases[] = {
        {"application/json", "callback({})", true},
        {"application/json; charset=utf-8", "", true},
        {"TEXT/JSON", "x", true},
        {"application/ld+json", "x", true},
        {"application/vnd.site.list+json;v=2", "x", true},
        {"text/html", " \r\n\t{\"list\":[]}", true},
        {"", "[1,2]", true},
        {"", "\xEF\xBB\xBF{}", true}, // after a byte-order mark
        {"text/html", "<html>{\"a\":1}</html>", false},
        {"text/plain", "callback({})", false},
        {"application/jsonp", "x", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsJsonAnswer(c.contentType, QString::fromUtf8(c.text)), c.json) << c.contentType << " " << c.text;
}

TEST(JsonAnswer, StringEscapesAreDecoded)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"url":"http:\/\/a.example\/co\/1.htm"})", R"({"url":"http://a.example/co/1.htm"})"},
        {R"("<a href=\"\/co\/1.htm\">")", R"("<a href="/co/1.htm">")"},
        {R"(a\\b \\u5408)", R"(a\b \u5408)"},
        {R"(\u5408\u80A5\u5e02)", "合肥市"},
        {R"(line\nnext\ttab\r\b\f)", "line\nnext\ttab\r\b\f"},
        // A surrogate pair written as two escapes is one character; a lone half is none.
        {R"(\ud83d\ude00!)", "😀!"},
        {R"(\ud83dx)", "\ufffdx"},
        {R"(\ude00)", "\ufffd"},
        {R"(\ud83d\u0041)", "\ufffdA"},
        // What is no escape of JSON stays as written.
        {R"(\x41 \u12 \uZZZZ \)", R"(\x41 \u12 \uZZZZ \)"},
        {"no escapes", "no escapes"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DecodeJsonEscapes(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(PageTextForTemplates(R"({"a":"\/x"})"), R"({"a":"/x"})");
    EXPECT_EQ(PageTextForTemplates(R"(<p>\/x</p>)"), R"(<p>\/x</p>)");
    EXPECT_EQ(PageTextForTemplates(R"(cb({"a":"\/x"}))", "application/json"), R"(cb({"a":"/x"}))");
}
