#pragma once
// A flat HTML tokenizer: cuts a document held in memory into an ordered list of texts, tags
// (with their attributes), comments and server-script blocks. It builds no tree, decodes no
// entities and checks no nesting. The engine wizard lists the links and the text nodes of
// downloaded pages with it.
//
// Offsets and lengths count characters of the document text. Every search stops at the end of
// the document (or of the tag being read), so a malformed page can never make it read further,
// and no part of the document is searched twice: tokenizing takes time in proportion to the
// page, whatever the page holds.
//
// The token list is compact: each item and each attribute is kept as offsets into the document
// (12 and 24 bytes). The texts of an item are copied out only when the item is read, one item at
// a time; an attribute's texts only when that attribute is read.

#include <QList>
#include <QString>

#include <functional>
#include <iterator>
#include <memory>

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

namespace detail {
struct THTMLTokens;

// Walks a list whose entries are built when read (List::at): each entry is built once, however
// often it is dereferenced, and lives in the iterator until the next step.
template <typename List, typename Value>
class LazyIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = qsizetype;
    using pointer = const Value*;
    using reference = const Value&;

    LazyIterator() = default;
    LazyIterator(const List* list, qsizetype index) : m_list(list), m_index(index) {}
    reference operator*() const
    {
        if (m_read != m_index) {
            m_value = m_list->at(m_index);
            m_read = m_index;
        }
        return m_value;
    }
    pointer operator->() const { return &**this; }
    LazyIterator& operator++()
    {
        ++m_index;
        return *this;
    }
    LazyIterator operator++(int)
    {
        LazyIterator old = *this;
        ++m_index;
        return old;
    }
    bool operator==(const LazyIterator& o) const { return m_index == o.m_index; }

private:
    const List* m_list = nullptr;
    qsizetype m_index = 0;
    mutable Value m_value;
    mutable qsizetype m_read = -1;
};
} // namespace detail

// The attributes of one tag in document order. Reading an attribute copies its texts out of the
// document; the list stays valid after its parser is gone or parses again.
class THTMLParamList {
public:
    using const_iterator = detail::LazyIterator<THTMLParamList, THTMLParam>;
    using iterator = const_iterator;

    THTMLParamList() = default;
    THTMLParamList(std::shared_ptr<const detail::THTMLTokens> tokens, qsizetype first, qsizetype count)
        : m_tokens(std::move(tokens)), m_first(first), m_count(count)
    {
    }

    qsizetype size() const { return m_count; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool empty() const { return m_count == 0; }
    // The attribute at index (0 <= index < size()).
    THTMLParam at(qsizetype index) const;
    THTMLParam operator[](qsizetype index) const { return at(index); }
    // The attribute at index, or an empty one when index is out of range.
    THTMLParam value(qsizetype index) const { return index >= 0 && index < m_count ? at(index) : THTMLParam(); }
    THTMLParam first() const { return at(0); }
    THTMLParam last() const { return at(m_count - 1); }
    THTMLParam constFirst() const { return first(); }
    THTMLParam constLast() const { return last(); }
    QList<THTMLParam> toList() const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

private:
    std::shared_ptr<const detail::THTMLTokens> m_tokens;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
};

struct THTMLItem {
    enum Kind { Text, Tag, Comment, ServerScript };
    Kind kind = Text;
    THTMLSlice slice;
    QString text;                 // a copy of the slice (empty when its length is 0 or less)
    // Tags only: the name and the attributes in document order.
    THTMLSlice nameSlice;
    QString name;
    THTMLParamList params;
};

// The items of one parse in document order. Reading an item copies its texts out of the
// document (a range-for reads each item once); the list stays valid after its parser is gone or
// parses again.
class THTMLItemList {
public:
    using const_iterator = detail::LazyIterator<THTMLItemList, THTMLItem>;
    using iterator = const_iterator;

    THTMLItemList() = default;
    explicit THTMLItemList(std::shared_ptr<const detail::THTMLTokens> tokens) : m_tokens(std::move(tokens)) {}

    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return size() == 0; }
    // The item at index (0 <= index < size()).
    THTMLItem at(qsizetype index) const;
    THTMLItem operator[](qsizetype index) const { return at(index); }
    THTMLItem value(qsizetype index) const { return index >= 0 && index < size() ? at(index) : THTMLItem(); }
    THTMLItem first() const { return at(0); }
    THTMLItem last() const { return at(size() - 1); }
    THTMLItem constFirst() const { return first(); }
    THTMLItem constLast() const { return last(); }
    // Without copying any text: the kind and the slice of the item at index.
    THTMLItem::Kind kindAt(qsizetype index) const;
    THTMLSlice sliceAt(qsizetype index) const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

private:
    std::shared_ptr<const detail::THTMLTokens> m_tokens;
};

class THTMLParser {
public:
    // Called with "> not found", "</script> not match", "</style> not match" or
    // "Key not defined in tag" and the text that caused it.
    using ErrorFn = std::function<void(const QString& message, const QString& text)>;

    // The longest document read: a longer text is cut to this many characters.
    static constexpr qsizetype kMaxDocument = (qsizetype(1) << 30) - 1;

    THTMLParser();
    ~THTMLParser();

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

    qsizetype count() const;
    // A copy of the item at index (0 <= index < count()).
    THTMLItem item(qsizetype index) const;
    THTMLItemList items() const;
    // The name of the last tag read.
    QString lastTag() const;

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
    class Run;
    detail::THTMLTokens& writable();

    QString m_doc;
    std::shared_ptr<detail::THTMLTokens> m_tokens;
    ErrorFn m_onError;
};

} // namespace torvane
