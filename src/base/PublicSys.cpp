/*
 * Small stateless text and path helpers: none keeps anything between calls, and each returns its
 * result by value.
 */
#include "base/PublicSys.h"

#include <QCoreApplication>
#include <QDir>

namespace torvane {

QString ProgramDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

int DigitsToInt(const QString& text)
{
    qint64 value = 0;
    bool any = false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            continue;
        any = true;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit, so value never passes 21474836479 and cannot overflow however
        // long the text is: "2147483648" gives 1, while "a1b2" gives 12.
        if (value > 2147483647LL)
            return 1;
    }
    return any ? int(value) : 1;
}

QString TrimControls(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

} // namespace torvane
