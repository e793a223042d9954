// Splitting and GBK byte counting.
#include "base/TextUtil.h"

#include <gtest/gtest.h>

using namespace torvane;

TEST(SplitStr, Pieces)
{
    struct Case {
        const char* text;
        const char* sep;
        QStringList pieces;
    };
    const Case cases[] = {
        {"a^b^", "^", {"a", "b"}},
        {"^b", "^", {"", "b"}},
        {"a^^b", "^", {"a", "", "b"}},
        {"", "^", {}},
        {"a||b||c", "||", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
        {"abc", "^", {"abc"}},
        {"^", "^", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitStr(QString::fromUtf8(c.text), QString::fromUtf8(c.sep)), c.pieces) << c.text;
    EXPECT_EQ(SplitStrPart("a^b^c", "^", 2), "c");
    EXPECT_EQ(SplitStrPart("a^b", "^", 2), "");
    EXPECT_EQ(SplitStrPart("a^b", "^", -1), "");
}

TEST(Gbk, CountsAndCutsWithoutSplittingACharacter)
{
    EXPECT_EQ(GbkLength("abc"), 3);
    EXPECT_EQ(GbkLength("公司abc"), 7);
    EXPECT_EQ(GbkLeft("公司abc", 3), "公");
    EXPECT_EQ(GbkLeft("公司abc", 4), "公司");
    EXPECT_EQ(GbkLeft("a公司", 2), "a");
    EXPECT_EQ(GbkLeft("abc", 10), "abc");
    EXPECT_EQ(GbkLeft("abc", 0), "");
    EXPECT_EQ(ToGbk("公"), QByteArray("\xb9\xab"));
    EXPECT_EQ(FromGbk(QByteArray("\xb9\xab\xcb\xbe")), "公司");
    // A character outside GBK is one "?" byte.
    EXPECT_EQ(ToGbk(QString::fromUtf8("a\xF0\x9F\x98\x80")), QByteArray("a?"));
    EXPECT_EQ(ToGbk(QString::fromUtf8("公\xC2\xA5司\xF0\x9F\x98\x80" "b")), QByteArray("\xb9\xab?\xcb\xbe?b"));
    EXPECT_EQ(GbkLength(QString::fromUtf8("\xF0\x9F\x98\x80")), 1);
}

TEST(Gbk, AnUnpairedSurrogateDoesNotChangeTheNextText)
{
    // Broken pages can leave half of a surrogate pair at the end of a value; the encoders are
    // reused per thread, so the next value must come out as if it were the first.
    const QString half(QChar(char16_t(0xD800)));
    ToGbk(QStringLiteral("公") + half);
    EXPECT_EQ(ToGbk("公司"), QByteArray("\xb9\xab\xcb\xbe"));
    GbkLength(half);
    EXPECT_EQ(GbkLength(QString(QChar(char16_t(0x00B7)))), 2);
}

TEST(DecodePage, Gb18030AndUtf8)
{
    EXPECT_EQ(DecodePage(QByteArray("\xb9\xab\xcb\xbe"), false), "公司");
    EXPECT_EQ(DecodePage(QStringLiteral("公司").toUtf8(), true), "公司");
}
