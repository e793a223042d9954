/*
 * Runs one select statement and serves its rows to the export writers, with text made valid UTF-8
 * and cleared of characters that XML 1.0 forbids. The constructor prepares the statement and fixes
 * the column list; next() then steps through the rows, and the getters read the current row
 * straight from the query. When ids are tracked, next() also collects them in m_ids.
 */
#include "export/ExportRows.h"

#include "export/Excel.h"


namespace torvane {

namespace {

// The length of the well-formed UTF-8 sequence at p (1 to 4 bytes) and its code point, or 0 with
// *length set to the bytes that belong to the broken sequence (at least 1). A three-byte
// sequence of a surrogate is taken whole, so that one surrogate gives one replacement.
int decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t* code, int* length)
{
    const unsigned char c = *p;
    int n;
    char32_t cp;
    // Narrowed below for E0 and F0 to refuse overlong forms, and for F4 to stay within U+10FFFF.
    // ED is not narrowed: ED A0 80 decodes to U+D800 as one sequence, which xmlAllowed then
    // refuses.
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c < 0x80) {
        *code = c;
        *length = 1;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            low = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        *length = 1;
        return 0;
    }
    // i counts the bytes accepted so far. For E4 B8 41 it stops at 2, so the two broken bytes give
    // one replacement and 41 is read afresh as "A".
    int i = 1;
    for (; i < n && p + i < end; ++i) {
        const unsigned char b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            break;
        cp = (cp << 6) | (b & 0x3F);
    }
    *length = i;
    if (i < n)
        return 0;
    *code = cp;
    return n;
}

bool xmlAllowed(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    return !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

// The kind of a column from its declared type; an expression without one is text.
ExportColumn::Kind kindOf(const Query& q, int i)
{
    if (q.isAutoIdColumn(i))
        return ExportColumn::AutoId;
    switch (q.columnKind(i)) {
    case ColumnKind::Integer:
        return ExportColumn::Integer;
    case ColumnKind::Real:
        return ExportColumn::Number;
    default:
        return ExportColumn::Text;
    }
}

} // namespace

// The result points into either text or *scratch, so it holds only while both stay unchanged.
// Reusing the scratch string overwrites an earlier repaired result.
std::string_view ExportSafeUtf8(std::string_view text, std::string* scratch)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const unsigned char* p = begin;
    // Most texts need nothing: scan first and copy only from the first character to replace.
    char32_t code = 0;
    int length = 0;
    while (p < end) {
        // Control characters skip this shortcut, because xmlAllowed must judge them.
        if (*p >= 0x20 && *p < 0x80) {
            ++p;
            continue;
        }
        if (decodeUtf8(p, end, &code, &length) == 0 || !xmlAllowed(code))
            break;
        p += length;
    }
    if (p == end)
        return text;
    scratch->assign(text.data(), size_t(p - begin));
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    while (p < end) {
        if (*p >= 0x20 && *p < 0x80) {
            scratch->push_back(char(*p++));
            continue;
        }
        // length is at least 1 even for a broken sequence, so the loop always advances.
        if (decodeUtf8(p, end, &code, &length) == 0 || !xmlAllowed(code))
            scratch->append(replacement, 3);
        else
            scratch->append(reinterpret_cast<const char*>(p), size_t(length));
        p += length;
    }
    return *scratch;
}

ExportRows::ExportRows(Database& db, const QString& sql, bool trackIds) : m_db(&db)
{
    if (!db.isOpen()) {
        m_error = QStringLiteral("the database is not open");
        return;
    }
    m_query = std::make_unique<Query>(db, sql);
    if (!m_query->isValid() || !m_query->describe()) {
        m_error = db.lastError();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the statement failed");
        return;
    }
    int n = m_query->columnCount();
    // The id must be the last selected column. With five columns, m_idColumn becomes 4 and only
    // columns 0 to 3 are listed for export.
    if (trackIds && n > 0)
        m_idColumn = --n;
    for (int i = 0; i < n; ++i)
        m_columns.append({m_query->columnName(i), kindOf(*m_query, i), ExcelCaption(m_query->columnName(i))});
    // One buffer per column lets views of different columns in the same row be held together.
    m_scratch.resize(size_t(n));
}

ExportRows::~ExportRows() = default;

void ExportRows::setCaptions(const QHash<QString, QString>& captions)
{
    for (ExportColumn& c : m_columns) {
        const QString caption = captions.value(c.name.toLower());
        if (!caption.isEmpty())
            c.caption = caption;
    }
}

void ExportRows::rewind()
{
    if (m_query)
        m_query->rewind();
    // The ids are dropped too, or a second pass would collect them twice.
    m_failed = false;
    m_ids.clear();
}

bool ExportRows::next()
{
    if (!isValid())
        return false;
    if (m_query->next()) {
        if (m_idColumn >= 0)
            m_ids.append(m_query->integer(m_idColumn));
        return true;
    }
    // False means either the end of the rows or an error; m_failed tells them apart.
    if (m_query->failed()) {
        m_failed = true;
        m_error = m_db->lastError();
    }
    return false;
}

bool ExportRows::isNull(int i) const
{
    return m_query->isNull(i);
}

bool ExportRows::isNumber(int i) const
{
    return m_query->storedAsNumber(i);
}

qint64 ExportRows::integer(int i) const
{
    return m_query->integer(i);
}

double ExportRows::number(int i) const
{
    return m_query->number(i);
}

QByteArray ExportRows::utf8(int i) const
{
    // The copy outlives the row, unlike the result of view().
    const std::string_view v = view(i);
    return QByteArray(v.data(), qsizetype(v.size()));
}

std::string_view ExportRows::view(int i) const
{
    const std::string_view raw = m_query->rawText(i);
    if (raw.data() == nullptr)
        return {};
    return ExportSafeUtf8(raw, &m_scratch[size_t(i)]);
}

QString ExportRows::text(int i) const
{
    const std::string_view v = view(i);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

} // namespace torvane
