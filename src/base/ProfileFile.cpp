/*
 * Reads a settings file of sections and "key=value" lines, changes single values and writes it
 * back with its other lines, comments included, in place. The constructor splits the text into
 * m_lines and builds m_entries beside it, one entry per line at the same index; lookups search the
 * entries and then parse the raw value from the line again. An insertion or removal must therefore
 * change both lists together. Changes stay in memory until save. The two free functions at the end
 * load the file anew on each call.
 */
#include "base/ProfileFile.h"

#include "base/TextUtil.h"

#include <QFile>
#include <QSaveFile>

namespace torvane {

namespace {

// Settings files are a few lines; a larger file is not one of ours and is read no further.
constexpr qint64 kMaxProfileBytes = 1024 * 1024;

// The section name of a "[name]" line; a null string for any other line.
QString sectionOf(const QString& line)
{
    // Callers test the result with isNull, not isEmpty, to tell a header from other lines.
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

// The key and the raw value of a "key=value" line; false for comments and any other line.
bool keyOf(const QString& line, QString* key, QString* raw)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    // The first "=" splits the line, so a value may contain more of them: "a=b=c" gives key "a"
    // and raw value "b=c". A line that starts with "=" has no key and is refused.
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (raw)
        *raw = t.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

// Backslash escapes to their characters; an escape of no known kind stays as it stands.
QString unescape(const QString& s)
{
    if (!s.contains(QLatin1Char('\\')))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A backslash at the very end has nothing to escape and is copied like any other
        // character.
        if (c != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        // In each branch that decodes something, i ends on the last character used, and the loop's
        // own step moves past it.
        const char16_t n = s.at(i + 1).unicode();
        switch (n) {
        case '\\': case '"': case '\'': case '?': out += QChar(n); ++i; continue;
        case 'a': out += QChar(7); ++i; continue;
        case 'b': out += QChar(8); ++i; continue;
        case 'f': out += QChar(12); ++i; continue;
        case 'n': out += QChar(10); ++i; continue;
        case 'r': out += QChar(13); ++i; continue;
        case 't': out += QChar(9); ++i; continue;
        case 'v': out += QChar(11); ++i; continue;
        default: break;
        }
        if (n == 'x') {
            // Up to four hex digits.
            qsizetype j = i + 2;
            uint code = 0;
            while (j < s.size() && j < i + 6 && HexDigit(s.at(j)) >= 0)
                code = code * 16 + uint(HexDigit(s.at(j++)));
            // With no hex digit after "\x" the code falls through to the end of the loop body,
            // where the backslash is kept as text.
            if (j > i + 2) {
                out += QChar(char16_t(code));
                i = j - 1;
                continue;
            }
        } else if (n >= '0' && n <= '7') {
            // Up to three octal digits.
            qsizetype j = i + 1;
            // "\101" gives 1 * 64 + 0 * 8 + 1 = 65, the letter "A".
            uint code = 0;
            while (j < s.size() && j < i + 4 && s.at(j) >= QLatin1Char('0') && s.at(j) <= QLatin1Char('7'))
                code = code * 8 + uint(s.at(j++).unicode() - '0');
            out += QChar(char16_t(code));
            i = j - 1;
            continue;
        }
        out += c; // not an escape: the backslash is text
    }
    return out;
}

} // namespace

// Outer quotes are removed only as a pair, and before unescaping, so an escaped quote inside the
// value cannot be taken for the closing one. The marks are looked at afterwards. For
// "@ByteArray(abc)" the prefix has 11 characters and the whole 15, so mid(11, 3) leaves "abc".
QString ProfileFile::decodeValue(const QString& raw)
{
    QString text = raw.size() >= 2 && raw.startsWith(QLatin1Char('"')) && raw.endsWith(QLatin1Char('"'))
                       ? unescape(raw.mid(1, raw.size() - 2))
                       : unescape(raw);
    // Marks of the Qt settings class for values of other types, and its "@@" for a leading '@'.
    if (text.startsWith(QLatin1String("@@")))
        text.remove(0, 1);
    else if (text == QLatin1String("@Invalid()"))
        text.clear();
    else if (text.startsWith(QLatin1String("@ByteArray(")) && text.endsWith(QLatin1Char(')')))
        text = text.mid(11, text.size() - 12);
    return text;
}

// The counterpart of decodeValue. A leading "@" is doubled so that text which happens to look like
// a mark, such as "@Invalid()", is read back as text and not as an empty value.
QString ProfileFile::encodeValue(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    if (text.startsWith(QLatin1Char('@')))
        out += QLatin1Char('@');
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            // Four digits, always, because the reader takes up to four: character 1 followed by
            // "f" is written "\x0001f", whereas "\x1f" would be read as one character.
            if (u < 0x20 || u == 0x7f)
                out += QStringLiteral("\\x%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    // Blanks at either end would be trimmed away when read: quotes keep them.
    if (!out.isEmpty() && (out.front().isSpace() || out.back().isSpace()))
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}

ProfileFile::ProfileFile(const QString& path, Names names) : m_path(path), m_names(names)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    m_exists = true;
    const QByteArray bytes = f.read(kMaxProfileBytes);
    // False when the file goes on past the size limit. save then refuses, since writing only the
    // lines read would cut off the rest.
    m_complete = f.atEnd();
    m_bom = bytes.startsWith("\xEF\xBB\xBF");
    QString text = QString::fromUtf8(m_bom ? bytes.mid(3) : bytes);
    // One CR LF anywhere makes save write the whole file with CR LF; the lines themselves are held
    // without their endings.
    m_crlf = text.contains(QLatin1String("\r\n"));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece. save ends each line with a break, so keeping
    // the piece would add a blank line on every save.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    // Stays null until the first header, and matches refuses a null section: keys above any header
    // are kept in the file but cannot be found.
    QString section;
    for (const QString& line : m_lines) {
        Entry e;
        if (const QString s = sectionOf(line); !s.isNull()) {
            section = s;
        } else if (QString k; keyOf(line, &k, nullptr)) {
            e.key = k;
        }
        e.section = section;
        m_entries << e;
    }
}

bool ProfileFile::sameName(const QString& a, const QString& b) const
{
    return a.compare(b, m_names == Names::IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

bool ProfileFile::matches(const Entry& e, const QString& section, const QString& key) const
{
    return !e.key.isNull() && !e.section.isNull() && sameName(e.section, section) && sameName(e.key, key);
}

bool ProfileFile::contains(const QString& section, const QString& key) const
{
    for (const Entry& e : m_entries)
        if (matches(e, section, key))
            return true;
    return false;
}

QString ProfileFile::value(const QString& section, const QString& key, const QString& def) const
{
    // Searched from the end, so the last of several equal keys wins.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (!matches(m_entries.at(i), section, key))
            continue;
        QString k, raw;
        keyOf(m_lines.at(i), &k, &raw);
        return decodeValue(raw);
    }
    return def;
}

// All duplicates of the key get the value, so a reader that takes the first one sees the same as
// value, which takes the last. Only when there is none is a line added.
void ProfileFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString encoded = encodeValue(value);
    bool found = false;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries.at(i);
        if (!matches(e, section, key))
            continue;
        found = true;
        QString k, raw;
        keyOf(m_lines.at(i), &k, &raw);
        // Compares decoded values: a line that already means the same keeps its spelling and does
        // not count as a change.
        if (decodeValue(raw) == value)
            continue;
        m_lines[i] = e.key + QLatin1Char('=') + encoded;
        m_changed = true;
    }
    if (found)
        return;
    m_changed = true;
    const Entry entry{section, key};
    const QString line = key + QLatin1Char('=') + encoded;
    // After the last entry of the section's last block: a later block wins when read.
    qsizetype header = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (!sectionOf(m_lines.at(i)).isNull() && sameName(m_entries.at(i).section, section))
            header = i;
    // No such section yet: it goes to the end of the file, set off by a blank line. That blank
    // line gets an entry too, or the indexes of the two lists would drift apart.
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty()) {
            m_lines << QString();
            m_entries << Entry{m_entries.last().section, QString()};
        }
        m_lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
        m_entries << Entry{section, QString()} << entry;
        return;
    }
    // Ends up behind the last non-blank line of the block. With the header at 0, "a=1" at 1, a
    // blank at 2 and the next header at 3, at is 2, so the blank line still separates the
    // sections.
    qsizetype at = header + 1;
    for (qsizetype i = header + 1; i < m_lines.size() && sectionOf(m_lines.at(i)).isNull(); ++i)
        if (!m_lines.at(i).trimmed().isEmpty())
            at = i + 1;
    m_lines.insert(at, line);
    m_entries.insert(at, entry);
}

void ProfileFile::remove(const QString& section, const QString& key)
{
    // Runs backwards, so that a removal does not shift the lines still to be visited.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (matches(m_entries.at(i), section, key)) {
            m_lines.removeAt(i);
            m_entries.removeAt(i);
            m_changed = true;
        }
    }
}

bool ProfileFile::save(QFileDevice::Permissions permissions)
{
    if (!m_complete)
        return false;
    // QSaveFile writes to a temporary file and replaces the old one only in commit; each early
    // return leaves the old file as it was.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before the first byte is written, so the contents never stand in a file with wider
    // permissions than asked for. An empty set leaves them alone.
    if (permissions && !out.setPermissions(permissions))
        return false;
    const QString eol = m_crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : m_lines)
        text += line + eol;
    const QByteArray bytes = (m_bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return false;
    m_exists = true;
    m_changed = false;
    return true;
}

QString ReadProfileString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    return ProfileFile(file).value(section, key, def);
}

bool WriteProfileString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    ProfileFile f(file);
    f.setNewFileCrLf(true);
    f.setValue(section, key, value);
    // A value that is already there counts as success without touching the file.
    return !f.changed() || f.save();
}

} // namespace torvane
