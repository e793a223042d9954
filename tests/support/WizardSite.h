#pragma once
// The engine wizard's fixture site: three list pages of five companies each and the fifteen
// company pages, kept as UTF-8 under tests/fixtures/wizard_site, written as GBK into a temporary
// folder (as a directory site sends them) and served on loopback. The company pages share their
// labels and the business scope, and differ in every other value.

#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "loopback/StaticSite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace torvane::test {

class WizardSite {
public:
    WizardSite()
    {
        const QString source = QDir(DataDir()).filePath(QStringLiteral("../tests/fixtures/wizard_site"));
        QDirIterator it(source, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = QDir(source).relativeFilePath(file);
            QDir(m_dir.path()).mkpath(QFileInfo(relative).path());
            QFile in(file);
            QFile out(QDir(m_dir.path()).filePath(relative));
            EXPECT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) << file.toStdString();
            out.write(ToGbk(QString::fromUtf8(in.readAll())));
            ++m_files;
        }
        EXPECT_EQ(m_files, 18);
        server.setFallback(StaticSiteHandler(QFileInfo(m_dir.path()).canonicalFilePath()));
        EXPECT_TRUE(server.start());
    }
    QString url(const QString& path) const { return server.url(path); }
    QString folder() const { return m_dir.path(); }

    LoopbackHttpServer server;

private:
    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace torvane::test
