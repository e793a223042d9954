#include "harvest/MatchTest.h"

#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "harvest/Match.h"

#include <QStringList>

namespace torvane {

QString TemplateMatchTest(const QString& subject, const QString& templateText)
{
    const QString templ = UnescapeTemplate(templateText);
    for (const QString& alternative : SplitStr(templ, QStringLiteral("||"))) {
        const QRegularExpression re = RegexCache::compile(alternative);
        if (!re.isValid())
            continue;
        QStringList values;
        ForEachMatch(subject, re, QRegularExpression::NoMatchOption, [&values](const QRegularExpressionMatch& m) {
            values << m.captured(1);
            return true;
        });
        const QString result = values.join(QLatin1Char('^'));
        if (!result.isEmpty())
            return result;
    }
    return QStringLiteral("匹配失败");
}

} // namespace torvane
