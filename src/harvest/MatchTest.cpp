/*
 * Both functions unescape a template and split it at "||"; one runs the alternatives over a
 * subject until one yields text, the other only compiles them to report the first that fails.
 */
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
        // A piece that does not compile, an empty one included, is passed over so that a later one
        // can still match.
        if (!re.isValid())
            continue;
        QStringList values;
        ForEachMatch(subject, re, QRegularExpression::NoMatchOption, [&values](const QRegularExpressionMatch& m) {
            values << m.captured(1);
            return true;
        });
        const QString result = values.join(QLatin1Char('^'));
        // Two matches with an empty group 1 join to "^", which already counts as a result.
        if (!result.isEmpty())
            return result;
    }
    return QStringLiteral("匹配失败");
}

QString InvalidTemplateText(const QString& templateText, bool cutForms)
{
    const QStringList alternatives = SplitStr(UnescapeTemplate(templateText), QStringLiteral("||"));
    for (qsizetype i = 0; i < alternatives.size(); ++i) {
        const QString& alternative = alternatives.at(i);
        // Passing over empty pieces also keeps the upper bound of the clamp below at 1 or more.
        if (alternative.isEmpty() || (cutForms && alternative.contains(QStringLiteral("(:SP:)"))))
            continue;
        const QRegularExpression re(alternative);
        if (re.isValid())
            continue;
        // An error found only at the end (an unclosed group or class) names the last character.
        const qsizetype at = std::clamp<qsizetype>(re.patternErrorOffset() + 1, 1, alternative.size());
        return QStringLiteral("采集模板的第%1个表达式无效：第%2个字符处出错（%3）")
            .arg(i + 1)
            .arg(at)
            .arg(re.errorString());
    }
    return {};
}

} // namespace torvane
