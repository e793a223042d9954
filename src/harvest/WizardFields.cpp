#include "harvest/WizardFields.h"

#include "base/HtmlText.h"
#include "base/TextUtil.h"
#include "engines/HTMLPars.h"
#include "harvest/Match.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace torvane {

namespace {

QStringList splitKeywords(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool containsAny(const QString& text, const QStringList& words)
{
    for (const QString& w : words)
        if (!w.isEmpty() && text.contains(w))
            return true;
    return false;
}

bool isLineBreakOnly(const QString& s)
{
    return s == QLatin1String("\r\n") || s == QLatin1String("\n") || s == QLatin1String("\r");
}

} // namespace

QStringList WizardKeywords::forField(const QString& fieldname) const
{
    if (fieldname.compare(QLatin1String("comname"), Qt::CaseInsensitive) == 0)
        return comname;
    if (fieldname.compare(QLatin1String("comlxr"), Qt::CaseInsensitive) == 0)
        return comlxr;
    if (fieldname.compare(QLatin1String("comzw"), Qt::CaseInsensitive) == 0)
        return comzw;
    return {};
}

// ---------------------------------------------------------------- text nodes

QStringList TextNodes(const QString& page, const WizardLog& debugLog)
{
    THTMLParser parser;
    parser.setText(page);
    parser.parse();
    QStringList out;
    for (const THTMLItem& item : parser.items()) {
        if (item.kind != THTMLItem::Text)
            continue;
        // A line break alone is the space between two tags, whatever the page's line ends.
        if (isLineBreakOnly(item.text) || item.text.contains(QLatin1String("function")))
            continue;
        if (debugLog)
            debugLog(item.text);
        out << item.text;
    }
    return out;
}

QString EscapeForExpression(const QString& text)
{
    static const QString special = QStringLiteral("\\.^$|?*+()[]{}");
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('#'))
            out += QStringLiteral("\\x23");
        else {
            if (special.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------- company pages

namespace {

constexpr int kValueLimit = 8000;
constexpr int kMaxWordNodes = 200;         // texts with a field's word tried as its unlabelled value
constexpr int kMaxLabelWidth = 18;         // a label is short: 9 Chinese characters, 18 letters
constexpr int kMaxTagsToValue = 8;         // tags between a label and its value
constexpr int kMaxWidening = 3;            // items added before a label to tell it apart
constexpr int kMaxPrefixRepeats = 200;     // a template's start found more often on a page

bool isBlankChar(QChar c)
{
    return c.isSpace() || c == QChar(0x3000) || c == QChar(0x00A0);
}

// How wide a text is shown: a wide (East Asian) character takes two columns, others one; a
// byte count would make "Telephone" longer than "联系电话" and a UTF-16 count the reverse.
int displayWidth(const QString& text)
{
    int width = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                          || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
                          || (u >= 0xFFE0 && u <= 0xFFE6) || c.isHighSurrogate();
        width += wide ? 2 : c.isLowSurrogate() ? 0 : 1;
    }
    return width;
}

bool isColon(QChar c)
{
    return c == QLatin1Char(':') || c == QChar(0xFF1A);
}

// A label as compared: its character references decoded, without blanks of any kind and colons
// at its end, lower case.
QString normalizedLabel(QString text)
{
    text.remove(QLatin1String("&nbsp;"), Qt::CaseInsensitive);
    text = DecodeCharRefs(text);
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isBlankChar(c))
            out += c;
    while (!out.isEmpty() && isColon(out.back()))
        out.chop(1);
    return out.toLower();
}

bool isBlankText(const QString& text)
{
    return normalizedLabel(text).isEmpty() && !text.contains(QLatin1Char(':')) && !text.contains(QChar(0xFF1A));
}

struct PageNode {
    qsizetype item = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

// A company page cut into items, with its text nodes outside scripts and styles.
struct CompanyPage {
    QString html;
    QString name;
    // How the page's text is matched (checked once: many templates run over it).
    QRegularExpression::MatchOptions matchOptions;
    THTMLItemList items;
    QList<PageNode> nodes;

    QString nodeText(qsizetype i) const
    {
        const PageNode& n = nodes.at(i);
        return html.mid(n.start, n.end - n.start);
    }
    // The tag's bytes from "<" to ">" (whatever the tokenizer counts into its slice).
    qsizetype tagStart(qsizetype item) const
    {
        const qsizetype at = html.lastIndexOf(QLatin1Char('<'), items.sliceAt(item).start);
        return at < 0 ? items.sliceAt(item).start : at;
    }
    qsizetype tagEnd(qsizetype item) const
    {
        const THTMLSlice s = items.sliceAt(item);
        const qsizetype at = html.indexOf(QLatin1Char('>'), std::max<qsizetype>(s.start + s.length - 1, s.start));
        return at < 0 ? s.start + s.length : at + 1;
    }
    qsizetype itemStart(qsizetype item) const
    {
        return items.kindAt(item) == THTMLItem::Text ? items.sliceAt(item).start : tagStart(item);
    }
};

CompanyPage readCompanyPage(const WizardSample& sample)
{
    CompanyPage page;
    page.html = sample.html;
    page.name = sample.name;
    page.matchOptions = SubjectMatchOptions(page.html);
    THTMLParser parser;
    parser.setText(sample.html);
    parser.parse();
    page.items = parser.items();
    QString lastTag;
    // The whole page: a long page may hold its contact table at its very end.
    for (qsizetype i = 0; i < page.items.size(); ++i) {
        const THTMLItem& item = page.items.at(i);
        if (item.kind == THTMLItem::Tag) {
            lastTag = item.name.toLower();
            continue;
        }
        if (item.kind != THTMLItem::Text || lastTag == QLatin1String("script") || lastTag == QLatin1String("style"))
            continue;
        if (isBlankText(item.text))
            continue;
        page.nodes.append({i, item.slice.start, item.slice.start + item.slice.length});
    }
    return page;
}

// A template with the page text its expression starts with.
struct Candidate {
    QString templ;
    QString prefix;
};

struct LabelHit {
    int field = -1;
    QString key;              // the label as compared
    qsizetype valueFrom = -1; // label and value in one node: where the value starts in the page
};

// One labelled value of a company page.
struct Occurrence {
    int field = -1;
    QString key;
    qsizetype node = 0;       // the label's node
    qsizetype valueNode = -1; // the value's node (the label's own for "电话：…"), -1 when empty
    qsizetype valueStart = -1;
    qsizetype valueEnd = -1;
    QString value;            // cleaned as the harvest cleans it
};

} // namespace

// ---------------------------------------------------------------- field derivation

namespace {

class FieldDeriver {
public:
    FieldDeriver(const QList<TCom>& rows, const WizardKeywords& keywords) : m_keywords(keywords)
    {
        for (const TCom& row : rows) {
            QStringList words;
            for (const QString& w : splitKeywords(row.keyword)) {
                const QString n = normalizedLabel(w);
                if (!n.isEmpty())
                    words << n;
            }
            m_words << words;
            m_fieldnames << row.fieldname;
        }
    }

    // The row whose label word fits best: an exact word, else the longest word inside the label.
    int matchLabel(const QString& key, bool exact) const
    {
        int best = -1;
        qsizetype bestLength = 0;
        for (qsizetype f = 0; f < m_words.size(); ++f) {
            for (const QString& w : m_words.at(f)) {
                const bool fits = exact ? key == w : key.contains(w);
                if (fits && w.size() > bestLength) {
                    best = int(f);
                    bestLength = w.size();
                }
            }
        }
        return best;
    }

    // The label a text starts: the words before a colon holding a label word, or a short text
    // of its own. A text without a colon is a label when it is a label word, or, when loose,
    // when it holds one ("办公电话", "本公司详细地址信息"); the text that follows a label is its
    // value and is read strictly, so a value holding a label word stays a value.
    LabelHit labelOf(const QString& text, qsizetype nodeStart, bool loose) const
    {
        LabelHit hit;
        qsizetype colon = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isColon(text.at(i))) {
                colon = i;
                break;
            }
        }
        if (colon >= 0) {
            const QString before = normalizedLabel(text.left(colon));
            if (before.isEmpty() || displayWidth(before) > kMaxLabelWidth)
                return hit;
            const int f = matchLabel(before, false);
            if (f < 0)
                return hit;
            hit.field = f;
            hit.key = before;
            if (!normalizedLabel(text.mid(colon + 1)).isEmpty())
                hit.valueFrom = nodeStart + colon + 1;
            return hit;
        }
        const QString key = normalizedLabel(text);
        if (key.isEmpty() || displayWidth(key) > kMaxLabelWidth || hasDigit(key))
            return hit;
        hit.field = matchLabel(key, true);
        // A short company name ("华盛手机厂") holds a label word too, but ends with a company word.
        if (hit.field < 0 && loose && !endsWithAny(key, m_keywords.comname))
            hit.field = matchLabel(key, false);
        if (hit.field >= 0)
            hit.key = key;
        return hit;
    }

    static bool endsWithAny(const QString& text, const QStringList& words)
    {
        for (const QString& w : words)
            if (!w.isEmpty() && text.endsWith(w))
                return true;
        return false;
    }

    static bool hasDigit(const QString& text)
    {
        for (QChar c : text)
            if (c.isDigit())
                return true;
        return false;
    }

    QList<Occurrence> occurrences(const CompanyPage& page) const
    {
        QList<Occurrence> out;
        qsizetype valueOfLabel = -1; // the node after a label of its own: its value, never a label
        for (qsizetype i = 0; i < page.nodes.size(); ++i) {
            const PageNode& node = page.nodes.at(i);
            const LabelHit hit = labelOf(page.nodeText(i), node.start, i != valueOfLabel);
            if (hit.field < 0)
                continue;
            if (hit.valueFrom < 0)
                valueOfLabel = i + 1;
            Occurrence o;
            o.field = hit.field;
            o.key = hit.key;
            o.node = i;
            if (hit.valueFrom >= 0) {
                o.valueNode = i;
                o.valueStart = hit.valueFrom;
                o.valueEnd = node.end;
            } else if (i + 1 < page.nodes.size()) {
                // The value is the next text when it follows closely and is no label itself; a
                // label followed by another label has an empty value on this page.
                const PageNode& next = page.nodes.at(i + 1);
                const QString text = page.nodeText(i + 1);
                if (next.item - node.item - 1 <= kMaxTagsToValue && labelOf(text, next.start, false).field < 0) {
                    qsizetype from = 0;
                    while (from < text.size() && isBlankChar(text.at(from)))
                        ++from;
                    if (from < text.size() && isColon(text.at(from)))
                        ++from;
                    else
                        from = 0;
                    o.valueNode = i + 1;
                    o.valueStart = next.start + from;
                    o.valueEnd = next.end;
                }
            }
            if (o.valueStart >= 0)
                o.value = CleanValue(page.html.mid(o.valueStart, o.valueEnd - o.valueStart), kValueLimit);
            if (o.valueNode > o.node) {
                // A value that goes on after a line break or an inline tag is the whole element.
                const auto [k, m] = cellOf(page, node.item, page.nodes.at(o.valueNode).item);
                if (k >= 0 && page.nodes.at(o.valueNode).item < m) {
                    const qsizetype from = page.tagEnd(k);
                    o.value = CleanValue(page.html.mid(from, page.tagStart(m) - from), kValueLimit);
                }
            }
            if (o.value.isEmpty())
                o.valueNode = o.valueStart = o.valueEnd = -1;
            out << o;
        }
        return out;
    }

    // The element that holds a label's value: the first element opened after the label (before
    // the value's text, when there is one) and its end tag; {-1, -1} when there is none.
    static QPair<qsizetype, qsizetype> cellOf(const CompanyPage& page, qsizetype labelItem, qsizetype valueItem)
    {
        for (qsizetype k = labelItem + 1; k < page.items.size() && k <= labelItem + kMaxTagsToValue; ++k) {
            const THTMLItem& t = page.items.at(k);
            if (t.kind == THTMLItem::Text && valueItem >= 0 && k >= valueItem)
                break;
            if (t.kind != THTMLItem::Tag || t.name.startsWith(QLatin1Char('/'))
                || t.name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0)
                continue;
            const QString close = QLatin1Char('/') + t.name;
            for (qsizetype m = k + 1; m < page.items.size() && m <= k + 64; ++m) {
                const THTMLItem& c = page.items.at(m);
                if (c.kind == THTMLItem::Tag && c.name.compare(close, Qt::CaseInsensitive) == 0)
                    return {k, m};
            }
            break;
        }
        return {-1, -1};
    }

    // Expression candidates that cut the value of an occurrence out of its page: the label with
    // the tag around it, then the value up to the tag after it; or, when the tags next to the
    // value belong to the one company (a mailto: link), the element that holds the value.
    QList<Candidate> candidates(const CompanyPage& page, const Occurrence& o) const
    {
        QList<Candidate> out;
        const PageNode& label = page.nodes.at(o.node);
        const QString labelText = page.nodeText(o.node);
        qsizetype labelStart = label.start;
        while (labelStart < label.end && isBlankChar(labelText.at(labelStart - label.start)))
            ++labelStart;
        QList<qsizetype> prefixStarts;
        qsizetype first = labelStart;
        qsizetype item = label.item - 1;
        if (item >= 0 && page.items.kindAt(item) == THTMLItem::Tag
            && page.html.mid(page.tagEnd(item), labelStart - page.tagEnd(item)).trimmed().isEmpty()) {
            first = page.tagStart(item);
            --item;
        }
        prefixStarts << first;
        for (int w = 0; w < kMaxWidening && item >= 0; ++w, --item)
            prefixStarts << page.itemStart(item);

        // The innermost form: the value's text up to the tag that follows it.
        QString inner;
        if (o.valueNode >= 0) {
            const qsizetype after = page.nodes.at(o.valueNode).item + 1;
            if (after < page.items.size() && page.items.kindAt(after) == THTMLItem::Tag) {
                const QString tag = page.html.mid(page.tagStart(after), page.tagEnd(after) - page.tagStart(after));
                inner = tag.startsWith(QLatin1String("</")) && page.items.at(after).params.isEmpty()
                            ? tag
                            : QStringLiteral("<");
            }
        }
        // The enclosing form: the first element opened after the label, up to its end tag.
        QString openTag, closeTag;
        if (o.valueNode != o.node) {
            const auto [k, m] = cellOf(page, label.item, o.valueNode >= 0 ? page.nodes.at(o.valueNode).item : -1);
            if (k >= 0) {
                openTag = page.html.left(page.tagEnd(k));
                closeTag = page.html.mid(page.tagStart(m), page.tagEnd(m) - page.tagStart(m));
            }
        }
        for (qsizetype start : prefixStarts) {
            if (!inner.isEmpty()) {
                const QString prefix = page.html.mid(start, o.valueStart - start);
                out.append({EscapeForExpression(prefix) + QStringLiteral("([^<]*)") + EscapeForExpression(inner), prefix});
            }
            if (!closeTag.isEmpty() && openTag.size() > start) {
                const QString prefix = openTag.mid(start);
                out.append({EscapeForExpression(prefix) + QStringLiteral("(.*?)") + EscapeForExpression(closeTag), prefix});
            }
        }
        return out;
    }

    // Templates for the unlabelled text of one node: the tag before it (and more items before
    // that when needed), the text, the tag after it.
    QList<Candidate> nodeCandidates(const CompanyPage& page, qsizetype node) const
    {
        QList<Candidate> out;
        const PageNode& n = page.nodes.at(node);
        const qsizetype after = n.item + 1;
        if (after >= page.items.size() || page.items.kindAt(after) != THTMLItem::Tag)
            return out;
        const QString tag = page.html.mid(page.tagStart(after), page.tagEnd(after) - page.tagStart(after));
        const QString suffix = tag.startsWith(QLatin1String("</")) && page.items.at(after).params.isEmpty()
                                   ? tag
                                   : QStringLiteral("<");
        qsizetype item = n.item - 1;
        for (int w = 0; w <= kMaxWidening && item >= 0; ++w, --item) {
            const qsizetype start = page.itemStart(item);
            const QString prefix = page.html.mid(start, n.start - start);
            out.append({EscapeForExpression(prefix) + QStringLiteral("([^<]*)") + EscapeForExpression(suffix), prefix});
        }
        return out;
    }

    QStringList m_fieldnames;
    QList<QStringList> m_words;
    WizardKeywords m_keywords;
};

QString constantKey(const Occurrence& o)
{
    return o.key + QChar(1) + o.value;
}

// A template passes when it cuts from every page exactly the values expected there (joined with
// "^" as the harvest joins the values of several companies of one page) and finds something on
// at least one of them.
bool cutsExactly(const Candidate& candidate, const QList<CompanyPage>& pages, const QList<QStringList>& expected)
{
    const QString& templ = candidate.templ;
    if (!RegexCache::get(templ).isValid())
        return false;
    // A start that a page repeats without end (a hostile page) would make every try scan on to
    // the end of the page: such a template is no company's anyway.
    for (const CompanyPage& p : pages)
        if (p.html.count(candidate.prefix) > kMaxPrefixRepeats)
            return false;
    bool any = false;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString want = expected.at(i).join(QLatin1Char('^'));
        if (GetMatch(pages.at(i).html, templ, kValueLimit, pages.at(i).matchOptions) != want)
            return false;
        any = any || !want.isEmpty();
    }
    return any;
}

// ---------------------------------------------------------------- structured markup

// The engine column a piece of structured markup names: a microdata or JSON-LD property of an
// organisation, or the kind of link or element that holds a value.
QString columnOfProperty(const QString& property)
{
    static const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("name"), QStringLiteral("comname")},         {QStringLiteral("legalname"), QStringLiteral("comname")},
        {QStringLiteral("telephone"), QStringLiteral("comtel")},     {QStringLiteral("faxnumber"), QStringLiteral("comfax")},
        {QStringLiteral("email"), QStringLiteral("comemail")},       {QStringLiteral("address"), QStringLiteral("comaddress")},
        {QStringLiteral("streetaddress"), QStringLiteral("comaddress")}, {QStringLiteral("tel:"), QStringLiteral("comtel")},
        {QStringLiteral("mailto:"), QStringLiteral("comemail")},
    };
    for (const auto& [name, column] : columns)
        if (name == property)
            return column;
    return {};
}

// A value the markup of a page gives a column: the text after the tag that names it (a node),
// or a JSON-LD property with its value.
struct MarkedValue {
    QString column;
    qsizetype node = -1;   // the text node after the naming tag, -1 for JSON-LD
    QString jsonKey;       // JSON-LD: the property
    QString value;         // cleaned as the harvest cleans it
};

// The objects of a JSON-LD text that describe an organisation (at its top, in a list or in
// "@graph").
void organisations(const QJsonValue& v, QList<QJsonObject>& out)
{
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            organisations(e, out);
        return;
    }
    if (!v.isObject())
        return;
    const QJsonObject o = v.toObject();
    QStringList types;
    if (o.value(QStringLiteral("@type")).isArray())
        for (const QJsonValue& t : o.value(QStringLiteral("@type")).toArray())
            types << t.toString();
    else
        types << o.value(QStringLiteral("@type")).toString();
    for (const QString& t : types)
        if (t == QLatin1String("Organization") || t == QLatin1String("LocalBusiness") || t == QLatin1String("Corporation")) {
            out << o;
            break;
        }
    if (o.contains(QStringLiteral("@graph")))
        organisations(o.value(QStringLiteral("@graph")), out);
}

QList<MarkedValue> markedValues(const CompanyPage& page)
{
    QList<MarkedValue> out;
    // Microdata, tel: and mailto: links, <address>: the tag right before a text names it.
    for (qsizetype i = 0; i < page.nodes.size(); ++i) {
        const qsizetype before = page.nodes.at(i).item - 1;
        if (before < 0 || page.items.kindAt(before) != THTMLItem::Tag)
            continue;
        const THTMLItem tag = page.items.at(before);
        const QString name = tag.name.toLower();
        QString column;
        if (name == QLatin1String("address"))
            column = columnOfProperty(QStringLiteral("address"));
        for (const THTMLParam& p : tag.params) {
            const QString param = p.name.trimmed().toLower();
            if (param == QLatin1String("itemprop"))
                column = columnOfProperty(p.value.trimmed().toLower());
            else if (param == QLatin1String("href") && name == QLatin1String("a")) {
                const QString href = p.value.trimmed().toLower();
                if (href.startsWith(QLatin1String("tel:")))
                    column = columnOfProperty(QStringLiteral("tel:"));
                else if (href.startsWith(QLatin1String("mailto:")))
                    column = columnOfProperty(QStringLiteral("mailto:"));
            }
        }
        if (column.isEmpty())
            continue;
        const QString value = CleanValue(page.nodeText(i), kValueLimit);
        if (!value.isEmpty())
            out.append({column, i, {}, value});
    }
    // JSON-LD blocks.
    bool inJson = false;
    for (qsizetype i = 0; i < page.items.size(); ++i) {
        const THTMLItem& item = page.items.at(i);
        if (item.kind == THTMLItem::Tag) {
            inJson = false;
            if (item.name.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0)
                for (const THTMLParam& p : item.params)
                    if (p.name.trimmed().compare(QLatin1String("type"), Qt::CaseInsensitive) == 0
                        && p.value.trimmed().compare(QLatin1String("application/ld+json"), Qt::CaseInsensitive) == 0)
                        inJson = true;
            continue;
        }
        if (!inJson || item.kind != THTMLItem::Text)
            continue;
        QList<QJsonObject> found;
        organisations(QJsonDocument::fromJson(item.text.toUtf8()).isArray()
                          ? QJsonValue(QJsonDocument::fromJson(item.text.toUtf8()).array())
                          : QJsonValue(QJsonDocument::fromJson(item.text.toUtf8()).object()),
                      found);
        for (const QJsonObject& o : found) {
            for (auto it = o.begin(); it != o.end(); ++it) {
                QString key = it.key();
                QString value = it.value().toString();
                if (it.value().isObject() && key == QLatin1String("address")) {
                    key = QStringLiteral("streetAddress");
                    value = it.value().toObject().value(key).toString();
                }
                const QString column = columnOfProperty(key.toLower());
                if (!column.isEmpty() && !value.trimmed().isEmpty())
                    out.append({column, -1, key, CleanValue(value, kValueLimit)});
            }
        }
    }
    return out;
}

// A tel: or mailto: link holds the company's own number in its address: the template of its
// text reads the link tag with any such address, then the text up to the tag after it.
std::optional<Candidate> linkTagCandidate(const CompanyPage& page, qsizetype node)
{
    const qsizetype tagItem = page.nodes.at(node).item - 1;
    const qsizetype after = page.nodes.at(node).item + 1;
    if (tagItem < 0 || after >= page.items.size() || page.items.kindAt(after) != THTMLItem::Tag)
        return std::nullopt;
    const QString tag = page.html.mid(page.tagStart(tagItem), page.tagEnd(tagItem) - page.tagStart(tagItem));
    static const QRegularExpression href(QStringLiteral("(tel|mailto):[^\"'\\s>]*"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = href.match(tag);
    if (!m.hasMatch())
        return std::nullopt;
    const QString closing = page.html.mid(page.tagStart(after), page.tagEnd(after) - page.tagStart(after));
    const QString suffix = closing.startsWith(QLatin1String("</")) && page.items.at(after).params.isEmpty() ? closing
                                                                                                           : QStringLiteral("<");
    const QString prefix = tag.left(m.capturedStart(0));
    return Candidate{EscapeForExpression(prefix) + m.captured(1) + QStringLiteral(":[^\"'\\s>]*")
                         + EscapeForExpression(tag.mid(m.capturedEnd(0)) + page.html.mid(page.tagEnd(tagItem), page.nodes.at(node).start - page.tagEnd(tagItem)))
                         + QStringLiteral("([^<]*)") + EscapeForExpression(suffix),
                     prefix};
}

} // namespace

void DeriveFieldTemplates(const QList<TCom>& rows, const WizardKeywords& keywords, const QList<WizardSample>& samples,
                          QStringList& fields, const WizardLog& log, const std::function<bool()>& cancelled, bool debug)
{
    auto say = [&log](const QString& line) {
        if (log)
            log(line);
    };
    FieldDeriver deriver(rows, keywords);
    QList<CompanyPage> pages;
    for (const WizardSample& s : samples) {
        if (s.html.isEmpty())
            continue;
        pages << readCompanyPage(s);
        if (debug)
            for (qsizetype i = 0; i < pages.last().nodes.size(); ++i)
                say(pages.last().nodeText(i));
    }

    // Labelled values. A label with the same value on every page (the directory's own telephone
    // and address in its header or footer) is no company's.
    QList<QList<Occurrence>> occurrences;
    for (const CompanyPage& p : pages)
        occurrences << deriver.occurrences(p);
    QSet<QString> constant;
    if (pages.size() >= 2) {
        for (const Occurrence& o : occurrences.first())
            if (!o.value.isEmpty())
                constant.insert(constantKey(o));
        for (qsizetype i = 1; i < occurrences.size(); ++i) {
            QSet<QString> here;
            for (const Occurrence& o : occurrences.at(i))
                if (!o.value.isEmpty())
                    here.insert(constantKey(o));
            constant.intersect(here);
        }
    }
    auto expectedFor = [&](const QString& key) {
        QList<QStringList> expected;
        for (const QList<Occurrence>& list : occurrences) {
            QStringList values;
            for (const Occurrence& o : list)
                if (o.key == key && !constant.contains(constantKey(o)))
                    values << o.value;
            expected << values;
        }
        return expected;
    };

    for (qsizetype f = 0; f < fields.size(); ++f) {
        if ((cancelled && cancelled()))
            return;
        if (!fields.at(f).isEmpty())
            continue;
        // The labels of this field in page order, each tried from the first page where it holds
        // a value of the company.
        QStringList keys;
        for (const QList<Occurrence>& list : occurrences)
            for (const Occurrence& o : list)
                if (o.field == f && !keys.contains(o.key) && keys.size() < 4)
                    keys << o.key;
        for (const QString& key : keys) {
            const QList<QStringList> expected = expectedFor(key);
            QStringList tried;
            for (qsizetype p = 0; p < pages.size() && fields.at(f).isEmpty(); ++p) {
                for (const Occurrence& o : occurrences.at(p)) {
                    if (o.key != key || o.value.isEmpty() || constant.contains(constantKey(o)))
                        continue;
                    for (const Candidate& c : deriver.candidates(pages.at(p), o)) {
                        if (tried.contains(c.templ))
                            continue;
                        tried << c.templ;
                        if (cutsExactly(c, pages, expected)) {
                            fields[f] = c.templ;
                            break;
                        }
                    }
                    break; // the first value of the company on this page
                }
            }
            if (!fields.at(f).isEmpty()) {
                say(QStringLiteral("模板%1匹配成功!").arg(f));
                break;
            }
        }
    }
    // Structured markup gives the fields no label names: microdata, JSON-LD, tel: and mailto:
    // links, <address>. The company's own value is the first the page gives the field.
    if (pages.size() >= 2) {
        QList<QList<MarkedValue>> marked;
        for (const CompanyPage& p : pages)
            marked << markedValues(p);
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if ((cancelled && cancelled()) || !fields.at(f).isEmpty())
                continue;
            const QString column = rows.at(f).fieldname.toLower();
            auto firstOf = [&column](const QList<MarkedValue>& list, bool json) -> const MarkedValue* {
                for (const MarkedValue& m : list)
                    if (m.column == column && (m.node < 0) == json)
                        return &m;
                return nullptr;
            };
            for (bool json : {false, true}) {
                QList<QStringList> expected;
                bool everyPage = true;
                for (const QList<MarkedValue>& list : marked) {
                    const MarkedValue* m = firstOf(list, json);
                    everyPage = everyPage && m;
                    expected << (m ? QStringList{m->value} : QStringList{});
                }
                const MarkedValue* own = firstOf(marked.first(), json);
                if (!everyPage || !own)
                    continue;
                QList<Candidate> tries;
                if (json) {
                    const QString key = QRegularExpression::escape(own->jsonKey);
                    tries.append({QLatin1Char('"') + key + QStringLiteral("\"\\s*:\\s*\"([^\"]*)\""), QLatin1Char('"') + own->jsonKey});
                } else {
                    if (const std::optional<Candidate> link = linkTagCandidate(pages.first(), own->node))
                        tries.append(*link);
                    tries += deriver.nodeCandidates(pages.first(), own->node);
                }
                for (const Candidate& c : tries)
                    if (cutsExactly(c, pages, expected)) {
                        fields[f] = c.templ;
                        break;
                    }
                if (!fields.at(f).isEmpty()) {
                    say(QStringLiteral("模板%1匹配成功!").arg(f));
                    break;
                }
            }
        }
    }
    say(QStringLiteral("模板匹配完成!"));

    // Unlabelled names, contact persons and positions (the first three rows): a text of the
    // page that holds one of the field's words and differs on every page; a name is first looked
    // for as the text of the company's link on the list page.
    for (int index = 0; index < 3 && index < fields.size(); ++index) {
        if (!fields.at(index).isEmpty())
            continue;
        say(QStringLiteral("正在修补匹配模板%1!").arg(index));
        const QStringList words = keywords.forField(rows.at(index).fieldname);
        const bool isName = rows.at(index).fieldname.compare(QLatin1String("comname"), Qt::CaseInsensitive) == 0;
        QString found;
        if (!pages.isEmpty() && pages.size() >= 2) {
            const CompanyPage& a = pages.first();
            QStringList tried;
            auto attempt = [&](qsizetype node, const std::function<bool(const QString&)>& accepts) {
                for (const Candidate& c : deriver.nodeCandidates(a, node)) {
                    if (tried.contains(c.templ))
                        continue;
                    tried << c.templ;
                    bool repeated = false;
                    for (const CompanyPage& p : pages)
                        repeated = repeated || p.html.count(c.prefix) > kMaxPrefixRepeats;
                    if (!repeated && accepts(c.templ))
                        return c.templ;
                }
                return QString();
            };
            // By the link texts of the list pages.
            bool named = isName;
            for (const CompanyPage& p : pages)
                named = named && !CleanValue(p.name, kValueLimit).isEmpty();
            if (named) {
                const QString want = CleanValue(a.name, kValueLimit);
                for (qsizetype j = 0; j < a.nodes.size() && found.isEmpty(); ++j) {
                    if (CleanValue(a.nodeText(j), kValueLimit) != want)
                        continue;
                    found = attempt(j, [&](const QString& t) {
                        for (const CompanyPage& p : pages)
                            if (GetMatch(p.html, t, kValueLimit, p.matchOptions) != CleanValue(p.name, kValueLimit))
                                return false;
                        return true;
                    });
                }
            }
            // By the field's words: one value on every page, each with a word, all different. The
            // labels and values of the other fields are theirs: a business scope that mentions
            // "销售" is no position.
            QSet<qsizetype> taken;
            for (const Occurrence& o : occurrences.first()) {
                if (o.field == index)
                    continue;
                taken.insert(o.node);
                if (o.valueNode >= 0)
                    taken.insert(o.valueNode);
            }
            // Each text is tried over every sample page: a page full of such texts is tried in
            // its first ones only.
            int tries = 0;
            for (qsizetype j = 0; j < a.nodes.size() && found.isEmpty() && tries < kMaxWordNodes; ++j) {
                const QString text = DecodeCharRefs(a.nodeText(j)).trimmed();
                if (taken.contains(j) || !containsAny(text, words) || (isName && GbkLength(text) <= 5) || text.size() > 40)
                    continue;
                ++tries;
                found = attempt(j, [&](const QString& t) {
                    QSet<QString> values;
                    for (const CompanyPage& p : pages) {
                        const QString v = GetMatch(p.html, t, kValueLimit, p.matchOptions);
                        if (v.isEmpty() || v.contains(QLatin1Char('^')) || !containsAny(v, words) || values.contains(v))
                            return false;
                        values.insert(v);
                    }
                    return true;
                });
            }
        }
        if (!found.isEmpty()) {
            fields[index] = found;
            say(QStringLiteral("模板%1匹配成功!").arg(index));
        } else {
            say(QStringLiteral("模板%1匹配失败!").arg(index));
        }
    }
}

} // namespace torvane
