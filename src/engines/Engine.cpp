#include "engines/Engine.h"

#include "base/DES.h"
#include "base/Database.h"

namespace torvane {

QString UnescapeTemplate(const QString& stored)
{
    if (!stored.contains(QLatin1Char('#')))
        return stored;
    QString out = stored;
    out.replace(QLatin1String("#10"), QString(QChar(10)));
    out.replace(QLatin1String("#13"), QString(QChar(13)));
    return out;
}

TEngine EngineFromRow(const Query& row, const QString& templateKey, bool keywordList)
{
    auto text = [&row](const char* column) { return row.text(QString::fromLatin1(column)); };
    auto number = [&row](const char* column) { return qint32(row.integer(QString::fromLatin1(column))); };
    auto tmpl = [&text](const char* column) { return UnescapeTemplate(text(column)); };

    TEngine e;
    e.ID = number("id");
    e.Name = text("name");
    e.TableTemplate = text("tabletemplate");
    e.TableUrl = text("tableurl");
    e.PageCount = number("pagecount");
    e.Hy = number("hy");
    e.Dq = number("dq");
    e.State = static_cast<EngineState>(number("zt"));
    e.ResultCount = number("resultcount");
    e.WxResult = number("wxresult");
    e.DonePages = number("wcpage");
    e.PageParams = keywordList ? text("pagecs") : QString();
    e.Cookie = text("cookie");
    e.Encoding = number("bm");
    e.ComName = UnescapeTemplate(DesDecryptOrKeep(text("comname"), templateKey));
    e.ComLxr = tmpl("comlxr");
    e.ComZW = tmpl("comzw");
    e.ComJYFW = tmpl("comjyfw");
    e.ComTel = tmpl("comtel");
    e.ComFax = tmpl("comfax");
    e.ComAddress = tmpl("comaddress");
    e.ComPostCode = tmpl("compostcode");
    e.ComEmail = tmpl("comemail");
    e.ComUrl = tmpl("comurl");
    e.Jj = tmpl("jj");
    e.ComMobile = tmpl("commobile");
    e.Cs1 = tmpl("cs1");
    e.Cs2 = tmpl("cs2");
    e.Cs3 = tmpl("cs3");
    e.Cs4 = tmpl("cs4");
    e.Cs5 = tmpl("cs5");
    e.Cs6 = tmpl("cs6");
    e.Cs7 = tmpl("cs7");
    e.Cs8 = tmpl("cs8");
    e.PageIndex = number("PageIndex");
    e.Referer = number("refererbz") != 0;
    e.PageNoReferer = number("PageNorefererbz") != 0;
    return e;
}

std::optional<TEngine> LoadEngine(Database& main, qint32 id, const QString& templateKey,
                                  bool keywordList)
{
    if (!main.isOpen())
        return std::nullopt;
    Query q(main, QStringLiteral("select * from engine where id=?"), {id});
    if (!q.isValid() || !q.next())
        return std::nullopt;
    return EngineFromRow(q, templateKey, keywordList);
}

} // namespace torvane
