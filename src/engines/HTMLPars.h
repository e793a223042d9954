#pragma once
// A flat HTML tokenizer: cuts a document held in memory into an ordered list of texts, tags
// (with their attributes), comments and server-script blocks. It builds no tree, decodes no
// entities and checks no nesting. The engine wizard lists the links and the text nodes of
// downloaded pages with it.
//
// Offsets and lengths count characters of the document text. Every search stops at the end of
// the document (or of the tag being read), so a malformed page can never make it read further.

#include <QList>
#include <QString>

#include <functional>

namespace torvane {

// A piece of the document: start offset and length.
struct THTMLSlice {
    qsizetype start = 0;
    qsizetype length = 0;
};

// One attribute of a tag: the raw attribute text, its name and its value (without the quotes).
struct THTMLParam {
    THTMLSlice raw, nameSlice, valueSlice;
    QString rawText, name, value;
};

struct THTMLItem {
    enum Kind { Text, Tag, Comment, ServerScript };
    Kind kind = Text;
    THTMLSlice slice;
    QString text;                 // a copy of the slice (empty when its length is 0 or less)
    // Tags only: the name and the attributes in document order.
    THTMLSlice nameSlice;
    QString name;
    QList<THTMLParam> params;
};

class THTMLParser {
public:
    // Called with "> not found", "</script> not match", "</style> not match" or
    // "Key not defined in tag" and the text that caused it.
    using ErrorFn = std::function<void(const QString& message, const QString& text)>;

    // The document to parse; the item list is cleared.
    void setText(const QString& text);
    // Reads a file (GB18030, the local code page of pages) as the document; false when it
    // cannot be read.
    bool loadFromFile(const QString& path);
    const QString& document() const { return m_doc; }

    // Clears the item list and fills it. Parsing stops at the first "> not found",
    // "</script> not match" or "</style> not match", keeping the items found until then.
    void parse();
    void clear();

    qsizetype count() const { return m_items.size(); }
    const THTMLItem& item(qsizetype index) const { return m_items.at(index); }
    const QList<THTMLItem>& items() const { return m_items; }
    // The name of the last tag read.
    const QString& lastTag() const { return m_lastTag; }

    void setErrorCallback(ErrorFn fn) { m_onError = std::move(fn); }

    // Searches over text[from, end) (end -1: the end of the text); each returns an offset or -1.
    // Letters A-Z are compared without case, every other character exactly.
    static qsizetype findNoCase(const QString& text, const QString& what, qsizetype from, qsizetype end = -1);
    static qsizetype findChar(const QString& text, QChar c, qsizetype from, qsizetype end = -1);
    // Skips quoted runs: a double quote or an apostrophe starts a run that ends at the next
    // identical quote; a run that does not end makes the search fail.
    static qsizetype findCharQuoted(const QString& text, QChar c, qsizetype from, qsizetype end = -1);
    // The first tab, LF, CR or space, skipping quoted runs the same way.
    static qsizetype findSpaceQuoted(const QString& text, qsizetype from, qsizetype end = -1);
    static qsizetype findNonSpace(const QString& text, qsizetype from, qsizetype end = -1);
    // The last non-whitespace at or before `at`, not before `floor`.
    static qsizetype lastNonSpace(const QString& text, qsizetype at, qsizetype floor = 0);

private:
    void addItem(THTMLItem::Kind kind, qsizetype start, qsizetype length);
    void addMarkup(qsizetype s, qsizetype e);
    void parseTag(qsizetype start, qsizetype end);
    void error(const QString& message, const QString& text);
    QString slice(qsizetype start, qsizetype length) const;

    QString m_doc;
    QList<THTMLItem> m_items;
    QString m_lastTag;
    ErrorFn m_onError;
};

} // namespace torvane
