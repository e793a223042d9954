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
