// The reader and writer of the program's settings files: values as the text they are, files the
// Qt settings class wrote before still read the same, and a rewrite that keeps the user's lines.
#include "base/ProfileFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace torvane;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

unsigned mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST(ProfileFile, ReadsEveryValueAsTheTextItIs)
{
    struct Case {
        const char* line;   // a line of [Store], as users and older versions wrote it
        const char* value;  // what is read
    };
    const Case cases[] = {
        // Typed by hand: commas, ';' and '#' inside a value are part of it.
        {"Url=postgresql://u@h1:5432,h2:5432/db?target_session_attrs=read-write",
         "postgresql://u@h1:5432,h2:5432/db?target_session_attrs=read-write"},
        {"Url = postgresql://u@h/db?options=-c%20a=b ", "postgresql://u@h/db?options=-c%20a=b"},
        {"Url=pass;word#1", "pass;word#1"},
        {"Url=mail.lan # the office server", "mail.lan # the office server"},
        {"Url=", ""},
        {"Url=中文主机", "中文主机"},
        {"Url=C:/certs/ca.pem", "C:/certs/ca.pem"},
        {"Url=x\"y\"z", "x\"y\"z"},
        // Written by the Qt settings class: quotes around a value with ',' ';' '=' or outer
        // blanks, backslash escapes, "@@" for a leading '@'.
        {"Url=\"postgresql://u@h1,h2/db\"", "postgresql://u@h1,h2/db"},
        {"Url=\"a;b\"", "a;b"},
        {"Url=\"  padded  \"", "  padded  "},
        {"Url=say \\\"hi\\\"", "say \"hi\""},
        {"Url=back\\\\slash", "back\\slash"},
        {"Url=tab\\there", "tab\there"},
        {"Url=\\x4e2d\\x6587", "中文"},
        {"Url=@@home", "@home"},
        {"Url=@Invalid()", ""},
        {"Url=unknown\\qescape", "unknown\\qescape"},
    };
    QTemporaryDir tmp;
    const QString path = tmp.filePath("torvane.conf");
    for (const Case& c : cases) {
        writeFile(path, QByteArray("; a comment\n[Store]\n") + c.line + "\n");
        const ProfileFile f(path, ProfileFile::Names::MatchCase);
        EXPECT_TRUE(f.contains("Store", "Url")) << c.line;
        EXPECT_EQ(f.value("Store", "Url", "absent"), QString::fromUtf8(c.value)) << c.line;
    }

    // Comments are whole lines only; the last of a repeated key counts; names match case in
    // torvane.conf and torvup.conf and not in Update.ini and ver.ini.
    writeFile(path, "[Store]\n; Url=commented\n#Key=hidden\nUrl=first\n[Other]\nUrl=other\n[Store]\nUrl=second\r\n");
    const ProfileFile matchCase(path, ProfileFile::Names::MatchCase);
    EXPECT_EQ(matchCase.value("Store", "Url"), "second");
    EXPECT_FALSE(matchCase.contains("Store", "#Key"));
    EXPECT_FALSE(matchCase.contains("store", "url"));
    EXPECT_EQ(ProfileFile(path).value("store", "URL"), "second");
    EXPECT_EQ(ProfileFile(path).value("other", "url"), "other");
    EXPECT_EQ(ProfileFile(tmp.filePath("none.ini")).value("Store", "Url", "absent"), "absent");
}

TEST(ProfileFile, WrittenValuesReadBackHereAndByTheQtSettingsClass)
{
    const QString values[] = {
        "plain", "", "  padded  ", "say \"hi\"", "\"quoted\"", "back\\slash", "two\r\nlines", "tab\there",
        "@home", "中文", "a=b", "#hash", "bell\a", "C:\\new\\table",
        "postgresql://u@h1:5432,h2:5432/db?target_session_attrs=read-write", "a;b",
    };
    QTemporaryDir tmp;
    int n = 0;
    for (const QString& v : values) {
        // A file of its own for each value: the Qt settings class keeps what it read of a path
        // while the file's size and time look unchanged.
        const QString path = tmp.filePath(QString("torvane%1.conf").arg(++n));
        {
            ProfileFile f(path, ProfileFile::Names::MatchCase);
            f.setValue("Store", "Url", v);
            ASSERT_TRUE(f.save());
        }
        EXPECT_EQ(ProfileFile(path, ProfileFile::Names::MatchCase).value("Store", "Url"), v) << v.toStdString();
        // The line stays one line.
        EXPECT_EQ(readFile(path).count('\n'), 2) << v.toStdString();
        // An older version reading the file finds the same text, except where a ',' or ';'
        // was what it could never read.
        if (!v.contains(',') && !v.contains(';')) {
            EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Store/Url").toString(), v) << v.toStdString();
        }
    }
}

TEST(ProfileFile, ARewriteKeepsCommentsOrderAndOtherLines)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("torvane.conf");
    writeFile(path,
              "; installation values, edited by hand\n"
              "[Database]\n"
              "MainPassword=secret\n"
              "# old key, kept for reference\n"
              "Unknown = something, else\n"
              "\n"
              "[Store]\n"
              "; two hosts\n"
              "Url=postgresql://u@h1,h2/db\n"
              "\n"
              "[Mail]\n"
              "SecretKey=abc\n"
              "BuiltinHost=old.lan\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ProfileFile f(path, ProfileFile::Names::MatchCase);
    f.setValue("Store", "Url", "postgresql://u@h1,h2/db"); // the same text: nothing changes
    EXPECT_FALSE(f.changed());
    f.setValue("Database", "CompanyPassword", "other");   // a new key goes after its section's last line
    f.setValue("Mail", "BuiltinHost", "new.lan");         // in its place
    f.remove("Mail", "SecretKey");
    f.setValue("Update", "VersionHost", "h.example");     // a new section at the end
    EXPECT_TRUE(f.changed());
    ASSERT_TRUE(f.save());
    EXPECT_EQ(readFile(path),
              "; installation values, edited by hand\n"
              "[Database]\n"
              "MainPassword=secret\n"
              "# old key, kept for reference\n"
              "Unknown = something, else\n"
              "CompanyPassword=other\n"
              "\n"
              "[Store]\n"
              "; two hosts\n"
              "Url=postgresql://u@h1,h2/db\n"
              "\n"
              "[Mail]\n"
              "BuiltinHost=new.lan\n"
              "\n"
              "[Update]\n"
              "VersionHost=h.example\n");
    // The file keeps its mode unless the writer names one.
    EXPECT_EQ(mode(path), 0640);
    f.setValue("Update", "VersionHost", "k.example");
    ASSERT_TRUE(f.save(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(mode(path), 0600);

    // A Windows file keeps its line ends and its byte order mark.
    writeFile(path, "\xEF\xBB\xBF[main]\r\nLastCheck=1\r\n");
    ProfileFile w(path);
    w.setValue("MAIN", "lastcheck", "2");
    ASSERT_TRUE(w.save());
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF[main]\r\nLastCheck=2\r\n");
}
