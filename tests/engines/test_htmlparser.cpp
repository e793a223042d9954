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

TEST(HTMLParser, HostilePagesGiveTheSameTokens)
{
    // Pages a broken or hostile site serves: the tokens are those of the same markup written
    // once, however often it repeats.
    auto times = [](const QString& piece, int n) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    auto list = [](const QStringList& piece, int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const QString namelessTag = "<a" + times(" =x", 500) + " href=y>";
    const QStringList namelessErrors = list({"Key not defined in tag|" + namelessTag}, 500);
    struct Case {
        const char* what;
        QString doc;
        QStringList items;
        QStringList errors;
    };
    const Case cases[] = {
        // A comment without "-->" ends at the next ">" outside quotes, each time.
        {"unclosed comments", "<html>" + times("<!-- a > b ", 3000),
         QStringList{"<html>"} + list({"C: ", "T: b "}, 3000), {}},
        // A comment runs to the first "-->" after it, even one that another comment opened; a
        // later comment without one falls back to ">".
        {"closed after unclosed", "<html><!--x> <!--y--> <!--z> w",
         {"<html>", "C:x> <!--y", "T: ", "C:", "T: w"}, {}},
        {"unclosed comment with an open quote", "<html><!-- it's > <b>x</b>", {"<html>"},
         {"> not found|<!-- it's > <b>x</b>"}},
        // Every pair without a name is reported with the whole tag; the named pair stays.
        {"nameless pairs", "<body>" + namelessTag + "t", {"<body>", "<a href=y>", "T:t"}, namelessErrors},
        {"nameless pairs in every tag", "<body>" + times("<b =1 c=2>", 1000),
         QStringList{"<body>"} + list({"<b c=2>"}, 1000), list({"Key not defined in tag|<b =1 c=2>"}, 1000)},
        // Script and style bodies after earlier closed ones.
        {"script without its end", "<html>" + times("<script>a<b</script>", 200) + "<script>tail",
         QStringList{"<html>"} + list({"<script>", "T:a<b", "</script>"}, 200) + QStringList{"<script>"},
         {"</script> not match|tail"}},
        {"style without its end", "<html><style>p{}</style><style>q", {"<html>", "<style>", "T:p{}", "</style>", "<style>"},
         {"</style> not match|q"}},
        {"server script without its end", "<html>" + times("<%x%>", 100) + "<% y",
         QStringList{"<html>"} + list({"S:x"}, 100), {"> not found|<% y"}},
    };
    for (const Case& c : cases) {
        const Parsed r = parse(c.doc);
        EXPECT_EQ(r.items, c.items) << c.what;
        EXPECT_EQ(r.errors, c.errors) << c.what;
    }
}

TEST(HTMLParser, ReadsHugeTagsAndLines)
{
    // One tag with a hundred thousand attributes: each is read with its own name, value and raw
    // text, from the front, the back and the middle of the list.
    const int n = 100000;
    QString doc = "<html><div";
    for (int i = 0; i < n; ++i)
        doc += QString(" a%1='v %1'").arg(i);
    doc += " last>x</div>";
    THTMLParser p;
    p.setText(doc);
    p.parse();
    ASSERT_EQ(p.count(), 4);
    const THTMLItem div = p.item(1);
    EXPECT_EQ(div.name, "div");
    ASSERT_EQ(div.params.size(), n + 1);
    for (int i : {0, 1, n / 2, n - 1}) {
        EXPECT_EQ(div.params[i].name, QString("a%1").arg(i));
        EXPECT_EQ(div.params[i].value, QString("v %1").arg(i));
        EXPECT_EQ(div.params[i].rawText, QString("a%1='v %1'").arg(i));
    }
    EXPECT_EQ(div.params.last().name, "last");
    EXPECT_EQ(div.params.last().value, "");
    int read = 0;
    for (const THTMLParam& a : div.params)
        read += a.name.startsWith('a') ? 1 : 0;
    EXPECT_EQ(read, n);
    EXPECT_EQ(p.item(2).text, "x");

    // A page that is one line of rows without a line break reads like the same rows on lines.
    const QString row = "<tr><td class=c><a href=\"/c/%1.htm\">公司%1</a></td><!-- %1 --></tr>";
    QString oneLine = "<html><table>";
    QStringList expected = {"<html>", "<table>"};
    for (int i = 0; i < 20000; ++i) {
        oneLine += row.arg(i);
        expected << "<tr>" << "<td class=c>" << QString("<a href=/c/%1.htm>").arg(i) << QString("T:公司%1").arg(i)
                 << "</a>" << "</td>" << QString("C: %1 ").arg(i) << "</tr>";
    }
    const Parsed r = parse(oneLine);
    EXPECT_EQ(r.items, expected);
    EXPECT_TRUE(r.errors.isEmpty());
}

TEST(HTMLParser, ItemListsOutliveTheirParse)
{
    // Items and attributes read after the parser moved on to another page, or is gone, are those
    // of the page they came from.
    THTMLItemList first;
    THTMLParamList attributes;
    {
        THTMLParser p;
        p.setText("<html><a href=one.htm>一</a>");
        p.parse();
        first = p.items();
        attributes = p.item(1).params;
        p.setText("<html><b>two</b>");
        p.parse();
        EXPECT_EQ(render(p), QStringList({"<html>", "<b>", "T:two", "</b>"}));
        EXPECT_EQ(p.lastTag(), "/b");
    }
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first.at(1).name, "a");
    EXPECT_EQ(first.kindAt(2), THTMLItem::Text);
    EXPECT_EQ(first.at(2).text, "一");
    ASSERT_EQ(attributes.size(), 1);
    EXPECT_EQ(attributes.at(0).value, "one.htm");
}

TEST(HTMLParser, SlicesPointIntoTheDocument)
{
    const QString doc = "<html>\r\n<a  href = \"x.htm\"  id=7>公司名</a>";
    THTMLParser p;
    p.setText(doc);
    p.parse();
    ASSERT_EQ(p.count(), 5);
    EXPECT_EQ(p.item(1).text, "\r\n");
    const THTMLItem a = p.item(2);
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
