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
#include <QRegularExpression>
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

// A small directory site for the wizard's check of its own engine, in three kinds: a sound one;
// one whose company pages carry no company name (the wizard can make no name template); one
// whose entries link a short company name without a company word and the company's group, so
// the group links (three companies to a group) are taken for the company links. List pages
// list_1.htm to list_3.htm of six entries each, company pages /c/N.htm, group pages /g/N.htm.
enum class CheckedSiteKind { Sound, NoNames, GroupLinks };

inline constexpr int kCheckedPerPage = 6;

class CheckedSite {
public:
    explicit CheckedSite(CheckedSiteKind kind) : m_kind(kind)
    {
        server.setFallback([this](const HttpRequest& r) { return answer(QString::fromLatin1(r.path)); });
        EXPECT_TRUE(server.start());
    }
    QString url(const QString& path) const { return server.url(path); }

    LoopbackHttpServer server;

private:
    static QString city(int i)
    {
        static const QStringList cities = {"杭州", "宁波", "温州", "嘉兴", "湖州", "绍兴", "金华", "衢州", "舟山"};
        static const QStringList trades = {"机械", "电子", "纺织"};
        // No digits: a link text with a 2 or 3 in it would pass for a link to a list page.
        return cities.at(i % cities.size()) + trades.at(i / cities.size() % trades.size());
    }
    HttpResponse answer(const QString& path) const
    {
        static const QRegularExpression list(QStringLiteral("^/list_(\\d+)\\.htm$"));
        static const QRegularExpression page(QStringLiteral("^/([cg])/(\\d+)\\.htm$"));
        QString html;
        if (const auto m = list.match(path); m.hasMatch() && m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= 3) {
            const int p = m.captured(1).toInt();
            html = QStringLiteral("<html><body><div class=\"logo\"><a href=\"/\">浙商企业名录网</a></div><ul>\n");
            for (int k = 0; k < kCheckedPerPage; ++k) {
                const int i = (p - 1) * kCheckedPerPage + k;
                if (m_kind == CheckedSiteKind::GroupLinks)
                    html += QStringLiteral("<li><a href=\"/c/%1.htm\">%2</a> 所属：<a href=\"/g/%3.htm\">%4控股集团</a></li>\n")
                                .arg(i).arg(city(i)).arg(i / 3).arg(city(i / 3 * 3));
                else
                    html += QStringLiteral("<li><a href=\"/c/%1.htm\">%2有限公司</a></li>\n").arg(i).arg(city(i));
            }
            html += QStringLiteral("</ul>");
            if (p < 3)
                html += QStringLiteral("<a href=\"list_%1.htm\">下一页</a>").arg(p + 1);
            html += QStringLiteral("</body></html>");
        } else if (const auto d = page.match(path); d.hasMatch()) {
            const int i = d.captured(2).toInt();
            const bool group = d.captured(1) == QLatin1String("g");
            const QString name = group ? city(i * 3) + QStringLiteral("控股集团") : city(i) + QStringLiteral("有限公司");
            html = QStringLiteral("<html><body><table>\n");
            if (m_kind != CheckedSiteKind::NoNames)
                html += QStringLiteral("<tr><td>公司名称：</td><td>%1</td></tr>\n").arg(name);
            html += QStringLiteral("<tr><td>联系人：</td><td>%1先生</td></tr>\n"
                                   "<tr><td>电话：</td><td>0571-8800%2</td></tr>\n"
                                   "<tr><td>地址：</td><td>杭州市文一路%3号</td></tr>\n</table></body></html>")
                        .arg(QStringList({"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周"}).at(i % 9))
                        .arg(1000 + i)
                        .arg(100 + i);
        } else {
            return HttpResponse::text("<html><body>not found</body></html>", 404);
        }
        return HttpResponse::text(ToGbk(html));
    }

    CheckedSiteKind m_kind;
};

} // namespace torvane::test
