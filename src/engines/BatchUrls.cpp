/*
 * Splits, checks and generates list addresses, finds engines by name and writes templates into
 * them. The text helpers keep no state; only the engine search and the template copy touch the
 * database. Each check returns a code that its message function turns into text, empty for Ok. The
 * generator runs its own check first, so settings that fail it yield an empty list.
 */
#include "engines/BatchUrls.h"

#include "base/Database.h"
#include "base/TextUtil.h"
#include "engines/EngineEditor.h"

namespace torvane {

namespace {

const QString kWildcard = QStringLiteral("(*)");

// Control characters up to the blank count as well; isSpace adds wider Unicode blanks such as the
// ideographic space U+3000.
bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c.unicode() <= 32 || c.isSpace();
}

} // namespace

QStringList SplitListAddresses(const QString& text)
{
    return SplitStr(text, QStringLiteral("^"));
}

QString JoinListAddresses(const QStringList& addresses)
{
    return addresses.join(QLatin1Char('^'));
}

BatchAddCheck CheckBatchAddress(const QStringList& list, const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return BatchAddCheck::Empty;
    if (list.contains(a, Qt::CaseInsensitive))
        return BatchAddCheck::Exists;
    return BatchAddCheck::Ok;
}

QString BatchAddMessage(BatchAddCheck check)
{
    switch (check) {
    case BatchAddCheck::Empty: return QStringLiteral("网址不能为空");
    case BatchAddCheck::Exists: return QStringLiteral("该网址已经在列表中存在");
    case BatchAddCheck::Ok: break;
    }
    return {};
}

// Scans once from left to right. A quote opens a quoted piece only at the start of a piece and is
// an ordinary character inside an unquoted one. The input a, "b,""c" gives a and b,"c. A quote
// that is never closed runs to the end of the text.
QStringList SplitPastedAddresses(const QString& text)
{
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && isSeparator(text.at(i)))
            ++i;
        if (i >= n)
            break;
        QString piece;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        piece += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece += text.at(i++);
            }
        } else {
            while (i < n && !isSeparator(text.at(i)))
                piece += text.at(i++);
        }
        if (!piece.isEmpty())
            out << piece;
    }
    return out;
}

GeneratorCheck CheckGenerator(const BatchGenerator& g)
{
    if (g.pattern.trimmed().isEmpty())
        return GeneratorCheck::AddressEmpty;
    if (!g.pattern.contains(kWildcard))
        return GeneratorCheck::NoWildcard;
    if (!g.letters) {
        if (g.to < g.from)
            return GeneratorCheck::NumbersOrder;
        if (g.length <= 0)
            return GeneratorCheck::LengthZero;
        if (g.step <= 0)
            return GeneratorCheck::StepZero;
    } else {
        if (g.fromLetter.trimmed().isEmpty() || g.toLetter.trimmed().isEmpty())
            return GeneratorCheck::LettersEmpty;
        // Compares the first UTF-16 unit of each text, so a to Z is refused because Z (90) lies
        // before a (97).
        if (g.toLetter.at(0).unicode() < g.fromLetter.at(0).unicode())
            return GeneratorCheck::LettersOrder;
    }
    return GeneratorCheck::Ok;
}

QString GeneratorCheckMessage(GeneratorCheck check)
{
    switch (check) {
    case GeneratorCheck::AddressEmpty: return QStringLiteral("网址不能为空，请重新输入");
    case GeneratorCheck::NoWildcard: return QStringLiteral("网址中必须包含通配符");
    case GeneratorCheck::NumbersOrder: return QStringLiteral("数字起始值必须小于结束值");
    case GeneratorCheck::LengthZero: return QStringLiteral("通配符长度必须大于0");
    case GeneratorCheck::StepZero: return QStringLiteral("步进值必须大于0");
    case GeneratorCheck::LettersEmpty: return QStringLiteral("字母起始值或结束值不能为空");
    case GeneratorCheck::LettersOrder: return QStringLiteral("字母起始值必须小于结束值");
    case GeneratorCheck::Ok: break;
    }
    return {};
}

QStringList GenerateAddresses(const BatchGenerator& g)
{
    QStringList out;
    if (CheckGenerator(g) != GeneratorCheck::Ok)
        return out;
    auto make = [&g](const QString& value) {
        QString address = g.pattern;
        return address.replace(kWildcard, value);
    };
    if (g.letters) {
        const char16_t first = g.fromLetter.at(0).unicode();
        const char16_t last = g.toLetter.at(0).unicode();
        // The counter is wider than the 16-bit bounds, so a last unit of 0xFFFF still ends the
        // loop instead of wrapping to 0.
        for (char32_t c = first; c <= last; ++c)
            out << make(QString(QChar(char16_t(c))));
        return out;
    }
    // A 64-bit counter lets the step pass the largest int without overflow. From 8 to 12 by step 2
    // at length 2 gives 08, 10 and 12; a number longer than the length is kept whole.
    for (qint64 v = g.from; v <= g.to; v += g.step)
        out << make(QStringLiteral("%1").arg(v, g.length, 10, QLatin1Char('0')));
    return out;
}

QList<EngineNameRow> FindEnginesByNamePrefix(Database& main, const QString& keyword)
{
    QList<EngineNameRow> out;
    // Comparing the leading part, unlike LIKE, takes % and _ in the keyword literally. coalesce
    // turns a missing name into an empty text.
    Query q(main, QStringLiteral("select id, name from engine where substr(coalesce(name,''),1,length(?1))=?1 order by id"),
            {keyword});
    while (q.next())
        out.append({int(q.integer(0)), q.text(1)});
    return out;
}

QString EngineNameLine(const EngineNameRow& row)
{
    return QString::number(row.id) + QLatin1Char(',') + row.name;
}

int EngineIdOfLine(const QString& line)
{
    // Only the part before the first comma counts, so a name may hold commas: 12,A,B gives 12.
    // Text that is no number gives 0.
    return line.section(QLatin1Char(','), 0, 0).trimmed().toInt();
}

int CopyTemplatesToEngines(Database& main, const QList<int>& engineIds,
                           const QList<QPair<QString, QString>>& templates)
{
    QStringList sets;
    QVariantList values;
    for (const auto& t : templates) {
        // A column name cannot be bound as a parameter and goes into the SQL text, so it must pass
        // as a template column first.
        if (!IsEngineTemplateColumn(main, t.first))
            continue;
        sets << t.first + QStringLiteral("=?");
        values << t.second;
    }
    if (sets.isEmpty())
        return 0;
    const QString sql = QStringLiteral("update engine set %1 where id=?").arg(sets.join(QLatin1Char(',')));
    int written = 0;
    for (int id : engineIds) {
        QVariantList v = values;
        v << id;
        // An id without a row changes nothing and is not counted; a failed update does not stop
        // the ones after it.
        if (main.exec(sql, v) && main.changes() == 1)
            ++written;
    }
    return written;
}

} // namespace torvane
