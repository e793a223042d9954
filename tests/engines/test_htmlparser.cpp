// The HTML tokenizer: items, attributes, errors, and documents that end in the middle of markup.
#include "engines/HTMLPars.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace torvane;

namespace {

// One line per item: "T:text", "C:comment", "S:server script", "<name a=1|b=2>" for a tag.
QStringList render(const THTMLParser& p)
{
    QStringList out;
    for (const THTMLItem& i : p.items()) {
        switch (i.kind) {
        case THTMLItem::Text: out << "T:" + i.text; break;
        case THTMLItem::Comment: out << "C:" + i.text; break;
        case THTMLItem::ServerScript: out << "S:" + i.text; break;
        case THTMLItem::Tag: {
            QStringList params;
            for (const THTMLParam& a : i.params)
                params << a.name + "=" + a.value;
            out << "<" + i.name + (params.isEmpty() ? QString() : " " + params.join('|')) + ">";
            break;
        }
        }
    }
    return out;
}

struct Parsed {
    QStringList items;
    QStringList errors;
};

Parsed parse(const QString& doc)
{
    THTMLParser p;
    Parsed r;
    p.setErrorCallback([&r](const QString& message, const QString& text) { r.errors << message + "|" + text; });
    p.setText(doc);
    p.parse();
    r.items = render(p);
    return r;
}

} // namespace

TEST(HTMLParser, CutsDocumentsIntoItems)
{
    struct Case {
        const char* doc;
        QStringList items;
        QStringList errors;
    };
    const Case cases[] = {
        // Without <html, <script or <body the whole document is one text.
        {"<p>plain <b>x</b></p>", {"T:<p>plain <b>x</b></p>"}, {}},
        {"<HTML><a href=\"x y.htm\" class=big>公司</a></HTML>",
         {"<HTML>", "<a href=x y.htm|class=big>", "T:公司", "</a>", "</HTML>"}, {}},
        // A ">" inside a quoted value does not end the tag; apostrophes quote as well.
        {"<body><img alt=\"a>b\" title='c>d'>t</body>", {"<body>", "<img alt=a>b|title=c>d>", "T:t", "</body>"}, {}},
        // Words without "=" after the last pair: one attribute, all the words its name.
        {"<body><input type=checkbox checked disabled>", {"<body>", "<input type=checkbox|checked disabled=>"}, {}},
        {"<body><option selected>", {"<body>", "<option selected=>"}, {}},
        // Script and style bodies are one text each, "<" and quotes included.
        {"<html><script>if (a < b) x = '</p>';</SCRIPT><style>p>a{}</style>",
         {"<html>", "<script>", "T:if (a < b) x = '</p>';", "</SCRIPT>", "<style>", "T:p>a{}", "</style>"}, {}},
        // Adjacent tags give no empty text; "<>" gives no item.
        {"<html><b></b><>x", {"<html>", "<b>", "</b>", "T:x"}, {}},
        {"<html><!--note--><%= v %><!---->", {"<html>", "C:note", "S:= v ", "C:"}, {}},
        // An apostrophe in a comment does not swallow the rest of the page.
        {"<html><!-- it's here --><a href=x>y</a>", {"<html>", "C: it's here ", "<a href=x>", "T:y", "</a>"}, {}},
        // Malformed ends: parsing stops, the items before stay.
        {"<html><b>x</b><a href=\"y", {"<html>", "<b>", "T:x", "</b>"}, {"> not found|<a href=\"y"}},
        {"<html>t<a title='x>", {"<html>", "T:t"}, {"> not found|<a title='x>"}},
        {"<html><script>var a;", {"<html>", "<script>"}, {"</script> not match|var a;"}},
        {"<html><style>p{}", {"<html>", "<style>"}, {"</style> not match|p{}"}},
        {"<html><% x", {"<html>"}, {"> not found|<% x"}},
        // A pair without a name is reported and left out; the rest of the tag is read on.
        {"<body><a =\"x\" href=y>", {"<body>", "<a href=y>"}, {"Key not defined in tag|<a =\"x\" href=y>"}},
        {"<body>tail", {"<body>", "T:tail"}, {}},
    };
    for (const Case& c : cases) {
        const Parsed r = parse(QString::fromUtf8(c.doc));
        EXPECT_EQ(r.items, c.items) << c.doc;
        EXPECT_EQ(r.errors, c.errors) << c.doc;
    }
}

TEST(HTMLParser, SlicesPointIntoTheDocument)
{
    const QString doc = "<html>\r\n<a  href = \"x.htm\"  id=7>公司名</a>";
    THTMLParser p;
    p.setText(doc);
    p.parse();
    ASSERT_EQ(p.count(), 5);
    EXPECT_EQ(p.item(1).text, "\r\n");
    const THTMLItem& a = p.item(2);
    EXPECT_EQ(a.text, "a  href = \"x.htm\"  id=7");
    EXPECT_EQ(doc.mid(a.slice.start, a.slice.length), a.text);
    ASSERT_EQ(a.params.size(), 2);
    EXPECT_EQ(a.params[0].name, "href");
    EXPECT_EQ(a.params[0].value, "x.htm");
    EXPECT_EQ(a.params[0].rawText, " href = \"x.htm\"");
    EXPECT_EQ(doc.mid(a.params[0].valueSlice.start, a.params[0].valueSlice.length), "x.htm");
    EXPECT_EQ(a.params[1].rawText, " id=7");
    EXPECT_EQ(p.lastTag(), "/a");

    // Parsing again starts from an empty list; clearing empties it.
    p.parse();
    EXPECT_EQ(p.count(), 5);
    p.clear();
    EXPECT_EQ(p.count(), 0);
}

TEST(HTMLParser, SearchesStayInsideTheirRange)
{
    const QString t = "ab 'c d' \"e\tf\" G>";
    EXPECT_EQ(THTMLParser::findNoCase(t, "g>", 0), 15);
    EXPECT_EQ(THTMLParser::findNoCase(t, "g>", 0, 16), -1);
    EXPECT_EQ(THTMLParser::findChar(t, 'd', 0), 6);
    EXPECT_EQ(THTMLParser::findCharQuoted(t, 'd', 0), -1);
    EXPECT_EQ(THTMLParser::findCharQuoted(t, '>', 0), 16);
    EXPECT_EQ(THTMLParser::findSpaceQuoted(t, 3), 8);
    EXPECT_EQ(THTMLParser::findSpaceQuoted(t, 9), 14);
    EXPECT_EQ(THTMLParser::findCharQuoted("x 'open", '>', 0), -1);
    EXPECT_EQ(THTMLParser::findNonSpace(t, 2), 3);
    EXPECT_EQ(THTMLParser::findNonSpace("   ", 0), -1);
    EXPECT_EQ(THTMLParser::lastNonSpace("ab  ", 3), 1);
    EXPECT_EQ(THTMLParser::lastNonSpace("  ", 1), -1);
    EXPECT_EQ(THTMLParser::lastNonSpace("ab", 99), 1);
}

TEST(HTMLParser, LoadsAFileInTheLocalCodePage)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("p.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("<html>\xb9\xab\xcb\xbe</html>")); // 公司 in GBK
    f.close();
    THTMLParser p;
    ASSERT_TRUE(p.loadFromFile(f.fileName()));
    p.parse();
    ASSERT_EQ(p.count(), 3);
    EXPECT_EQ(p.item(1).text, QString::fromUtf8("公司"));
    EXPECT_FALSE(p.loadFromFile(dir.filePath("none.htm")));
}

TEST(HTMLParser, MalformedDocumentsNeverLeadOutsideTheText)
{
    // Short documents of markup characters in every order the generator gives: each item and
    // each attribute is a piece of the document, and parsing always ends.
    const QString alphabet = QStringLiteral("<<>>\"'= /!-%ab\r\nscript/style");
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    auto within = [](const QString& doc, const THTMLSlice& s, const QString& text) {
        if (s.length <= 0)
            return text.isEmpty();
        return s.start >= 0 && s.start + s.length <= doc.size() && doc.mid(s.start, s.length) == text;
    };
    for (int round = 0; round < 3000; ++round) {
        QString doc = QStringLiteral("<html>");
        const int n = int(next() % 40);
        for (int i = 0; i < n; ++i)
            doc += alphabet.at(int(next() % alphabet.size()));
        THTMLParser p;
        p.setErrorCallback([](const QString&, const QString&) {});
        p.setText(doc);
        p.parse();
        for (const THTMLItem& item : p.items()) {
            ASSERT_TRUE(within(doc, item.slice, item.text)) << doc.toStdString();
            for (const THTMLParam& a : item.params) {
                ASSERT_TRUE(within(doc, a.nameSlice, a.name)) << doc.toStdString();
                ASSERT_TRUE(within(doc, a.valueSlice, a.value)) << doc.toStdString();
                ASSERT_TRUE(within(doc, a.raw, a.rawText)) << doc.toStdString();
            }
        }
    }
}
