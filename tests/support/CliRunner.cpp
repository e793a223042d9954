#include "support/CliRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace torvane::test {

RunResult RunProgram(const QString& program, const QStringList& args, const QByteArray& input,
                     const QProcessEnvironment& env)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString CopyProgramInto(const TempProgramDir& dir, const QString& program)
{
    const QString copy = dir.file(QFileInfo(program).fileName());
    const bool copied = QFile::copy(program, copy);
    EXPECT_TRUE(copied) << program.toStdString();
    if (!copied)
        return QString();
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

} // namespace torvane::test
