// `cmake --install` of this build into a temporary prefix: the program directory it lays out,
// the desktop entry (checked by desktop-file-validate) and the first start of the installed
// programs, which makes the databases.
#include "base/ProfileFile.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int code = -1;
    QString output;
};

Outcome runProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(240000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

QString buildRoot()
{
    return QDir::cleanPath(QStringLiteral(TORVANE_BIN_DIR) + QStringLiteral("/.."));
}

// The values of the [Desktop Entry] group, read as plain lines (QSettings would take the ';'
// lists apart).
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = new QTemporaryDir;
        s_install = new Outcome(runProgram(QStringLiteral("cmake"), {"--install", buildRoot(), "--prefix", prefix()}));
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        delete s_prefix;
    }
    static QString prefix() { return s_prefix->path(); }
    static QString path(const QString& relative) { return prefix() + QLatin1Char('/') + relative; }
    void SetUp() override { ASSERT_EQ(s_install->code, 0) << s_install->output.toStdString(); }

    static QTemporaryDir* s_prefix;
    static Outcome* s_install;
};

QTemporaryDir* Install::s_prefix = nullptr;
Outcome* Install::s_install = nullptr;

TEST_F(Install, LaysOutTheProgramDirectory)
{
    const struct {
        const char* file;
        bool executable;
    } files[] = {
        {"bin/torvane", true},
        {"bin/torvane-cli", true},
        {"bin/torvup", true},
        {"bin/update.sh", true},
        {"bin/ver.ini", false},
        {"share/torvane/data/schema-main.sql", false},
        {"share/torvane/data/seed-main.sql", false},
        {"share/torvane/data/schema-cominfo.sql", false},
        {"share/torvane/data/seed-cominfo.sql", false},
        {"share/torvane/translations/qtbase_zh_CN.qm", false},
        {"share/applications/torvane.desktop", false},
        {"share/icons/hicolor/scalable/apps/torvane.svg", false},
        {"share/icons/hicolor/48x48/apps/torvane.png", false},
        {"share/icons/hicolor/256x256/apps/torvane.png", false},
    };
    for (const auto& f : files) {
        const QFileInfo info(path(QLatin1String(f.file)));
        EXPECT_TRUE(info.isFile()) << f.file;
        EXPECT_EQ(info.isExecutable(), f.executable) << f.file;
    }
    // The installation names its version and release, so its updater never takes an older
    // release for a newer one.
    const QString ver = path(QStringLiteral("bin/ver.ini"));
    EXPECT_EQ(torvane::ReadProfileString(ver, QStringLiteral("版本"), QStringLiteral("版本")), QStringLiteral(TORVANE_VERSION));
    EXPECT_EQ(torvane::ReadProfileString(ver, QStringLiteral("版本"), QStringLiteral("Release")),
              QString::number(TORVANE_RELEASE));
    // User data is never part of the installation: it is made on the first start.
    for (const char* made : {"bin/main.jdb", "bin/cominfo.jdb", "bin/torvane.conf"})
        EXPECT_FALSE(QFileInfo::exists(path(QLatin1String(made)))) << made;

    // The copied catalogue is one Qt can load, where the program looks for it first.
    QTranslator t;
    EXPECT_TRUE(t.load(QStringLiteral("qtbase_zh_CN"), path(QStringLiteral("share/torvane/translations"))));
    EXPECT_FALSE(t.isEmpty());
}

TEST_F(Install, DesktopEntryIsValidAndStartsTheInstalledProgram)
{
    const QString entry = path(QStringLiteral("share/applications/torvane.desktop"));
    const Outcome check = runProgram(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(check.code, 0) << check.output.toStdString();
    // Hints are allowed (two main categories, as asked for); errors and warnings are not.
    EXPECT_FALSE(check.output.contains("error:")) << check.output.toStdString();
    EXPECT_FALSE(check.output.contains("warning:")) << check.output.toStdString();

    const QMap<QString, QString> e = desktopEntry(entry);
    EXPECT_EQ(e.value("Type"), "Application");
    EXPECT_EQ(e.value("Name"), "企业名录采集");
    EXPECT_EQ(e.value("Icon"), "torvane");
    EXPECT_EQ(e.value("Categories"), "Office;Network;");
    EXPECT_EQ(e.value("Exec"), "\"" + path(QStringLiteral("bin/torvane")) + "\"");
}

TEST_F(Install, FirstStartMakesTheDatabasesAndReinstallingKeepsThem)
{
    const QString cli = path(QStringLiteral("bin/torvane-cli"));
    Outcome r = runProgram(cli, {"settings", "set", "MaxThread", "17"});
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    for (const char* made : {"bin/main.jdb", "bin/cominfo.jdb", "bin/torvane.conf"})
        EXPECT_TRUE(QFileInfo(path(QLatin1String(made))).isFile()) << made;
    // The shipped content is there: the three engines of the demo category.
    const QString exported = path(QStringLiteral("demo.cpt"));
    r = runProgram(cli, {"export-engines", "--category", "0:900", exported});
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 3);

    const Outcome again = runProgram(QStringLiteral("cmake"), {"--install", buildRoot(), "--prefix", prefix()});
    ASSERT_EQ(again.code, 0) << again.output.toStdString();
    r = runProgram(cli, {"settings"});
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QRegularExpression("MaxThread\\t17"))) << r.output.toStdString();
}

} // namespace
