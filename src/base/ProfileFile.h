#pragma once
// The program's own settings files (torvane.conf, torvup.conf, Update.ini, ver.ini): "[section]"
// lines followed by "key=value" lines, read and written as UTF-8. One reader and writer serves
// them all, so every value is the text it is: a comma, a ';' or a '#' inside a value is part of
// it (a connection string with several hosts stays one value), and only a line that starts
// with ';' or '#' is a comment. Writing a value changes that value's line and keeps every other
// line as it was: the user's comments, blank lines, order and unknown keys.
//
// Files written before by the Qt settings class stay readable: a value wholly inside double
// quotes loses its quotes, backslash escapes ("\\", "\"", "\t", "\n", "\xhhhh", ...) stand for
// their characters, and a leading "@@" for one '@'. Where a key stands twice, the last one
// counts, as it did there.

#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace torvane {

class ProfileFile {
public:
    // How section and key names compare: torvane.conf and torvup.conf match case as they always
    // did, Update.ini and ver.ini ignore it.
    enum class Names { IgnoreCase, MatchCase };

    // Reads the file; a missing or unreadable file is an empty one.
    explicit ProfileFile(const QString& path, Names names = Names::IgnoreCase);

    QString path() const { return m_path; }
    bool exists() const { return m_exists; }
    bool contains(const QString& section, const QString& key) const;
    // The value of key in section; def when the section or the key is missing.
    QString value(const QString& section, const QString& key, const QString& def = QString()) const;
    // Sets key in section (every line of it, when it stands more than once): the line keeps its
    // place; a new key goes after the last entry of its section, a new section to the end.
    void setValue(const QString& section, const QString& key, const QString& value);
    // Removes every line of key in section.
    void remove(const QString& section, const QString& key);
    // Whether setValue or remove changed anything since the file was read or saved.
    bool changed() const { return m_changed; }
    // Line ends of a file that does not exist yet: "\r\n" when on, else "\n". An existing file
    // keeps its own.
    void setNewFileCrLf(bool on) { m_crlf = m_exists ? m_crlf : on; }

    // Writes the file beside itself and renames it over it, so a crash never leaves half a file.
    // permissions, when given, is the mode of the written file (set before any byte is written);
    // else an existing file keeps its own. False when it could not be written (also when the file
    // was too large to have been read whole).
    bool save(QFileDevice::Permissions permissions = {});

    // A value's text as it stands after '=' (blanks around it already removed), and back.
    static QString decodeValue(const QString& raw);
    static QString encodeValue(const QString& text);

private:
    struct Entry {
        QString section; // null for lines before the first section
        QString key;     // null for any line that is not "key=value"
    };
    bool sameName(const QString& a, const QString& b) const;
    bool matches(const Entry& e, const QString& section, const QString& key) const;

    QString m_path;
    Names m_names;
    bool m_exists = false;
    bool m_complete = true; // the whole file was read
    bool m_bom = false;
    bool m_crlf = false;
    bool m_changed = false;
    QStringList m_lines;
    QList<Entry> m_entries; // one per line
};

// The value of key in section of file (names compared without regard to case); def when the
// file, the section or the key is missing.
QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& def = QString());

// Sets key in section of file (names compared without regard to case), adding the section and
// the key when missing and creating the file when needed; every other line stays as it was.
bool WriteProfileString(const QString& file, const QString& section, const QString& key,
                        const QString& value);

} // namespace torvane
