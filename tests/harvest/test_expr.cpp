// The expression language: values of expressions, the hash tables behind it, and the limits.
#include "harvest/ExprParser.h"
#include "harvest/Hashes2.h"
#include "harvest/UrlExpand.h"

#include <gtest/gtest.h>

using namespace torvane;

namespace {

// Expressions go through a parser in three steps, SetExpression, Compile and Evaluate, and the
// tests compare the resulting value's text and kind. This helper takes a fresh parser per call, so
// variables assigned in one expression cannot reach the next. Tests about reuse after an error, or
// about variables that persist, hold one parser of their own instead. The last test checks the
// hash tables directly, without a parser.
ExprValue eval(const QString& text)
{
    TExprParser p;
    p.SetExpression(text);
    p.Compile();
    return p.Evaluate();
}

using K = ExprValue::Kind;

} // namespace

// Malformed input belongs in this table too: an incomplete or unknown piece yields a value or
// Empty, while the errors that raise are tested separately.
TEST(ExprParser, ValuesOfExpressions)
{
    struct Case {
        const char* expr;
        const char* text; // the value as text
        // The kind is compared because text alone is ambiguous: 357\20+1 and int(357/20)+1 both
        // print 18, but the first stays Int32 and the second is Real. Likewise Empty and an empty
        // text both print nothing.
        K kind;
    };
    // Some rows differ only in a detail that matters. A semicolon ends the expression, so x := 5;
    // x * 2 gives 5, while a comma inside parentheses continues and yields the last value, 10. The
    // ?: operator takes 0.4 as false, but if() takes it as true. Text indexes start at 1, so s[0]
    // and s[4] of 'abc' are both Empty. Int32 overflow widens to Int64, and int(-2.7) cuts towards
    // zero to -2.
    const Case cases[] = {
        // arithmetic and precedence
        {"(3-1)*20", "40", K::Int32},
        {"7\\2", "3", K::Int32},
        {"7/2", "3.5", K::Real},
        {"7%3", "1", K::Int32},
        {"2+3*4", "14", K::Int32},
        {"10-2-3", "5", K::Int32},
        {"357\\20+1", "18", K::Int32},
        {"int(357/20)+1", "18", K::Real},
        {"frac(2.25)", "0.25", K::Real},
        {"-2*3", "-6", K::Int32},
        {"2*-3", "-6", K::Int32},
        {"--4", "4", K::Int32},
        {"+5", "5", K::Int32},
        {"2147483647+1", "2147483648", K::Int64},
        {"12345678901", "12345678901", K::Int64},
        {"$10", "16", K::Int32},
        {"1.5e-6*2", "3E-6", K::Real},
        {"1e20", "1E20", K::Real},
        {"0.1+0.2", "0.3", K::Real},
        {"'12'+1", "13", K::Int32},
        // comparisons and logic
        {"1<2", "1", K::Byte},
        {"'ab'='ab'", "1", K::Byte},
        {"'ab'=='ac'", "0", K::Byte},
        {"3 <> -1", "1", K::Byte},
        {"2>=2", "1", K::Byte},
        {"!0", "1", K::Byte},
        {"Not 3", "0", K::Byte},
        {"2 And 3", "1", K::Byte},
        {"2 And 0", "0", K::Byte},
        {"0 Or 0", "0", K::Byte},
        {"0 Or 4", "1", K::Byte},
        {"1 Xor 1", "0", K::Byte},
        {"1 Xor 0", "1", K::Byte},
        {"3 大于 2", "1", K::Byte},
        {"3 小于等于 2", "0", K::Byte},
        {"2 Add 3 Mul 4", "14", K::Int32},
        {"IsNull y", "1", K::Byte},
        {"IsNull 0", "0", K::Byte},
        // variables, sequences and the end mark
        {"x := 5; x * 2", "5", K::Int32},
        {"(x := 5, x * 2)", "10", K::Int32},
        {"(a := 2, b := 3, a * b)", "6", K::Int32},
        {"(x := 'n', [x])", "n", K::Text},
        {"(s := 'abc', s[2])", "b", K::Text},
        {"s := 'abc'; s[2]", "abc", K::Text},
        {"(s := 'abc', s[0])", "", K::Empty},
        {"(s := 'abc', s[4])", "", K::Empty},
        {"1 End 2", "1", K::Int32},
        // conditional operator and functions
        {"0.4 ? 1 : 2", "2", K::Int32},
        {"if(0.4, 1, 2)", "1", K::Int32},
        {"1 ? 'yes' : 'no'", "yes", K::Text},
        {"0 ? 'yes' , 'no'", "no", K::Text},
        {"0 ? 'yes'", "", K::Empty},
        {"if(0, 1)", "", K::Empty},
        {"if(1)", "", K::Empty},
        {"ifthen(1, 'a', 'b')", "a", K::Text},
        {"str(y, 'none')", "none", K::Text},
        {"str(12)", "12", K::Text},
        {"(x := 2, case(x = 1 : 'a', x = 2 : 'b', 'c'))", "b", K::Text},
        {"(x := 9, switch(x = 1 : 'a', x = 2 : 'b', 'c'))", "c", K::Text},
        {"x := (1 ? 7 : 8)", "7", K::Int32},
        {"int(-2.7)", "-2", K::Real},
        {"int()", "", K::Empty},
        // texts
        {"'it''s'", "it's", K::Text},
        {"'a'#65'b'", "aAb", K::Text},
        {"#$41", "A", K::Text},
        {"\"dq\"", "dq", K::Text},
        {"'a' || 2", "a2", K::Text},
        {"'a' + 'b'", "ab", K::Text},
        {"'open", "open", K::Text},
        // names, words and malformed text
        {"a大于b", "", K::Empty},
        {"Add", "", K::Empty},
        {"unknown", "", K::Empty},
        {"nofunc(1)", "", K::Empty},
        {"2 + * 3", "6", K::Int32},
        {"(2 + )", "2", K::Int32},
        {"(1 + 2", "3", K::Int32},
        {"1 + 2)", "3", K::Int32},
        {"2 ~ 3", "3", K::Int32},
        {"1, 2", "2", K::Int32},
        {"4 /* note */ + 1 { more } // rest", "5", K::Int32},
        {"", "", K::Empty},
        {"   ", "", K::Empty},
        {"/* only */", "", K::Empty},
        {"'", "", K::Empty},
    };
    for (const Case& c : cases) {
        const QString expr = QString::fromUtf8(c.expr);
        ExprValue v;
        // A throw ends the whole table here, since v would hold no result to compare; the two
        // checks below let the remaining rows run.
        ASSERT_NO_THROW(v = eval(expr)) << c.expr;
        EXPECT_EQ(v.toText(), QString::fromUtf8(c.text)) << c.expr;
        EXPECT_EQ(int(v.kind()), int(c.kind)) << c.expr;
    }
}

TEST(ExprParser, PiNowAndTick)
{
    EXPECT_DOUBLE_EQ(eval("pi").toReal(), 3.1415926535897932385);
    EXPECT_DOUBLE_EQ(eval("pi()").toReal(), 3.1415926535897932385);
    // Built-in names are found whatever their case, with or without parentheses.
    EXPECT_EQ(eval("NOW").kind(), K::DateTime);
    EXPECT_EQ(eval("now()").kind(), K::DateTime);
    EXPECT_GT(eval("now").toReal(), 40000.0); // days since 1899-12-30: after 2009
    // Only the kind is checked, because the value changes from run to run.
    EXPECT_EQ(eval("tick").kind(), K::UInt32);
}

TEST(ExprParser, ConversionFailuresRaiseAndTheEvaluatorStaysUsable)
{
    TExprParser p;
    // The list covers non-numeric text under a binary operator, a sign and a comparison, and a
    // zero divisor for each of the three division operators.
    for (const char* bad : {"'abc' * 2", "1 \\ 0", "1 % 0", "1 / 0", "-'x'", "'x' < 1"}) {
        p.SetExpression(QString::fromUtf8(bad));
        // Compile stands outside the throw check: these expressions are well formed, and the error
        // has to come from Evaluate.
        p.Compile();
        EXPECT_THROW(p.Evaluate(), ExprError) << bad;
    }
    // The same parser is used again, so a state left behind by the last failed evaluation would
    // show up here.
    p.SetExpression("6 * 7");
    p.Compile();
    EXPECT_EQ(p.Evaluate().toText(), "42");
    EXPECT_THROW(EvaluateExpression("'abc' * 2"), ExprError);
}

TEST(ExprParser, OverlongTextsAndDeepNestingGiveEmpty)
{
    // 255 bytes are fine, 256 are not.
    const QString ok = QString(253, QLatin1Char(' ')) + "42";
    // 253 spaces and two digits make exactly 255 bytes; the next check adds one space.
    EXPECT_EQ(eval(ok).toText(), "42");
    EXPECT_TRUE(eval(ok + " ").isEmpty());
    // Chinese characters count two bytes each.
    EXPECT_TRUE(eval("'" + QString(127, QChar(0x4E00)) + "'").isEmpty());

    // 99 levels take only 199 bytes and still evaluate.
    EXPECT_EQ(eval(QString(99, '(') + "1" + QString(99, ')')).toText(), "1");
    // At 241 bytes this is within the length limit, so it is the depth of 120 that makes it Empty.
    EXPECT_TRUE(eval(QString(120, '(') + "1" + QString(120, ')')).isEmpty());
    // Signs nest as parentheses do: 201 bytes are short enough, but 200 stacked minus signs are
    // too deep.
    EXPECT_TRUE(eval(QString(200, '-') + "1").isEmpty());
    // A long left-deep chain within the length limit evaluates.
    QString chain = "1";
    for (int i = 0; i < 60; ++i)
        chain += "/1";
    EXPECT_EQ(eval(chain).toText(), "1");

    TExprParser p;
    p.SetExpression(QString(300, '('));
    // 300 bytes exceed the length limit. Compile reports that by returning 0, and a following
    // Evaluate gives Empty instead of throwing.
    EXPECT_EQ(p.Compile(), 0);
    EXPECT_TRUE(p.Evaluate().isEmpty());
}

TEST(ExprParser, IdentifiersAndVariables)
{
    TExprParser p;
    int kind = -1, code = -1;
    // Lookup ignores surrounding spaces and case.
    p.LookupIdentifier(" add ", &kind, &code);
    EXPECT_EQ(kind, kIdentOperator);
    EXPECT_EQ(code, int(opAdd));
    p.LookupIdentifier("IfThen", &kind, &code); // a function name wins over the operator word
    EXPECT_EQ(kind, kIdentFunction);
    EXPECT_EQ(code, int(fnIf));
    p.LookupIdentifier("nothing", &kind, &code);
    // An unknown name is reported through kind 0, so code has no meaning then.
    EXPECT_EQ(kind, 0);

    p.SetVariable(" count ", ExprValue::int32(4));
    p.SetVariable("", ExprValue::int32(1)); // ignored
    // Names are trimmed and compared without case on both sides, so " count " is found as COUNT.
    EXPECT_EQ(p.GetVariable("COUNT").toText(), "4");
    EXPECT_DOUBLE_EQ(p.GetVariable("Pi").toReal(), 3.1415926535897932385);
    EXPECT_TRUE(p.GetVariable("absent").isEmpty());
    // Setting a new expression keeps the variables: count is still 4, which gives 40.
    p.SetExpression("count * 10");
    p.Compile();
    EXPECT_EQ(p.Evaluate().toText(), "40");

    // Operator nodes of a run of one operator carry all operands.
    p.SetExpression("1+2+3+4");
    p.Compile();
    const TExprNodes& nodes = p.Nodes();
    // Node 0 is the root, and its first child is the operator on top of the expression. Links are
    // indexes into the node list, and since the root is nobody's child, the loop below can take 0
    // as the end.
    const TExprNode& top = nodes[size_t(nodes[0].firstChild)];
    EXPECT_EQ(top.op, opAdd);
    int n = 0;
    for (int c = top.firstChild; c > 0; c = nodes[size_t(c)].nextSibling)
        ++n;
    EXPECT_EQ(n, 4);
}

TEST(Hashes, KeysSlotsAndErrors)
{
    TVariantHash h;
    EXPECT_THROW(h.SetItem("", ExprValue()), EHashInvalidKeyError);
    EXPECT_THROW(h.Item("MISSING"), EHashFindError);
    try {
        h.Item("K");
    } catch (const EHashFindError& e) {
        EXPECT_STREQ(e.what(), "Key \"K\" not found");
    }
    h.SetItem("A", ExprValue::int32(1));
    h.SetItem("B", ExprValue::text("b"));
    h.SetItem("A", ExprValue::int32(2)); // overwrite
    // Overwriting A replaces its value without adding an entry, so three calls leave two keys.
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.Item("A").toText(), "2");
    EXPECT_TRUE(h.Remove("A"));
    EXPECT_FALSE(h.Exists("A"));
    h.SetItem("C", ExprValue::int32(3)); // reuses A's slot
    EXPECT_EQ(h.Item("C").toText(), "3");
    // B must survive both the removal of its neighbour and the reuse of that slot.
    EXPECT_EQ(h.Item("B").toText(), "b");

    // Many keys share the 128 buckets without losing any.
    TIntegerHash ints;
    // 1000 keys over 128 buckets average nearly eight per bucket, so lookups have to get past
    // colliding keys.
    for (int i = 0; i < 1000; ++i)
        ints.SetItem(QStringLiteral("K%1").arg(i), i);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ints.Item(QStringLiteral("K%1").arg(i)), i);
    // In 32 bits the shift drops the leading digit and gives 0x23456700; adding 'A' (0x41) makes
    // 0x23456741. The top four bits, 0x20000000, move down 24 places to 0x20 and are or-ed in,
    // giving 0x23456761. The shift right binds tighter than the or, so it applies to the masked
    // part alone.
    EXPECT_EQ(THash::HashOf("A"), ((0x12345670u << 4) + 'A') | (((0x12345670u << 4) + 'A') & 0xF0000000u) >> 24);
}
