#include "harvest/TemplateTools.h"

#include "base/DownUrl.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"

#include <QRegularExpression>

#include <exception>

namespace torvane {

namespace {

const QString kSpMarker = QStringLiteral("(:SP:)");

// The capture piece that stands for a value in a generated template.
QString capturePiece(const QString& value)
{
    QString piece = QStringLiteral("(\\S+");
    if (value.contains(QChar(u' ')) || value.contains(QStringLiteral("\r\n")))
        piece += QStringLiteral("\\s*\\S*");
    return piece + QChar(u')');
}

// True when the GBK bytes just before `index` (at most `bytes` of them) hold a ">".
bool gtInBytesBefore(const QString& text, qsizetype index, int bytes)
{
    int counted = 0;
    for (qsizetype i = index - 1; i >= 0 && counted < bytes; --i) {
        if (text.at(i) == u'>')
            return true;
        counted += GbkLength(text.mid(i, 1));
    }
    return false;
}

// One pass over the keywords; *restart receives the text to generate from again when the found
// value lies inside a drop-down list.
QString generateOnce(const QString& page, const QStringList& keywords, QString* restart, bool* again)
{
    *again = false;
    for (const QString& keyword : keywords) {
        if (keyword.isEmpty())
            continue;
        const qsizetype idx = page.indexOf(keyword);
        if (idx < 0)
            continue;
        const int p = GbkLength(page.left(idx)) + 1; // byte position counted from 1
        if (p > 10 && !gtInBytesBefore(page, idx, 8))
            continue;
        const QString t = page.mid(idx);
        const qsizetype q = t.indexOf(QChar(u'<'));
        if (q >= keyword.size()) {
            QString inlineValue = t.mid(keyword.size(), q - keyword.size());
            inlineValue.remove(QChar(u':'));
            inlineValue.remove(QStringLiteral("："));
            inlineValue.remove(QChar(u' '));
            inlineValue.remove(QStringLiteral("&nbsp;"));
            if (GbkLength(inlineValue) >= 2) {
                QString candidate = t.left(q + 1);
                candidate.replace(inlineValue, capturePiece(inlineValue));
                if (!candidate.contains(QStringLiteral("</option>")))
                    return candidate;
            }
        }
        // Walk the text nodes after the label to the first one with some content.
        qsizetype gt = t.indexOf(QChar(u'>'));
        int examined = 0;
        while (gt >= 0) {
            const qsizetype lt = t.indexOf(QChar(u'<'), gt + 1);
            if (lt < 0)
                break;
            const QString value = TrimControls(t.mid(gt + 1, lt - gt - 1));
            ++examined;
            if (GbkLength(value) >= 3) {
                QString candidate = t.left(lt + 1) + GbkLeft(t.mid(lt + 1), 3 * examined);
                candidate.replace(value, capturePiece(value));
                candidate.replace(QChar(u'?'), QStringLiteral("\\?"));
                if (candidate.contains(QStringLiteral("</option>"))) {
                    *restart = t.mid(gt + 1);
                    *again = true;
                    return {};
                }
                return GbkLeft(candidate, 500);
            }
            gt = t.indexOf(QChar(u'>'), lt);
        }
    }
    return {};
}

} // namespace

QString TestMatch(const QString& page, const QString& templ)
{
    if (page.isEmpty() || templ.isEmpty())
        return {};
    for (const QString& alternative : SplitStr(templ, QStringLiteral("||"))) {
        QString result;
        const qsizetype sp = alternative.indexOf(kSpMarker);
        if (sp >= 0) {
            const QString start = alternative.left(sp);
            const QString end = alternative.mid(sp + kSpMarker.size());
            if (!start.isEmpty() && !end.isEmpty()) {
                const qsizetype a = page.indexOf(start);
                if (a >= 0) {
                    const qsizetype from = a + start.size();
                    const qsizetype b = page.indexOf(end, from);
                    if (b >= 0)
                        result = page.mid(from, b - from);
                }
            }
        } else {
            const QRegularExpression re = RegexCache::get(alternative);
            if (re.isValid()) {
                ForEachMatch(page, re, {}, [&result](const QRegularExpressionMatch& m) {
                    result += QChar(u'^') + m.captured(1);
                    return true;
                });
                if (result.startsWith(QChar(u'^')))
                    result.remove(0, 1);
            }
        }
        if (!result.isEmpty())
            return result;
    }
    return {};
}

QString TestMatchResult(const QString& page, const QString& storedTemplate)
{
    return CleanValue(TestMatch(page, UnescapeTemplate(storedTemplate)), 8000);
}

std::optional<int> DetectMaxPage(const QString& page, const QString& maxpagecs)
{
    for (const QString& pattern : SplitStr(maxpagecs, QStringLiteral(","))) {
        const QRegularExpression re = RegexCache::get(pattern);
        if (!re.isValid())
            continue;
        const QRegularExpressionMatch m = re.match(page);
        if (m.hasMatch())
            return DigitsToInt(m.captured(1));
    }
    return std::nullopt;
}

QString GenerateTemplate(const QString& page, const QString& keywords)
{
    const QStringList words = SplitStr(keywords, QStringLiteral(","));
    QString text = page;
    // A value inside a drop-down list starts the search again after it; the text shrinks each
    // time, so this ends.
    for (;;) {
        QString restart;
        bool again = false;
        const QString result = generateOnce(text, words, &restart, &again);
        if (!again || restart.size() >= text.size())
            return result;
        text = restart;
    }
}

AutoSetupResult RunAutoSetup(const AutoSetupInput& input, const PageFetch& fetch)
{
    AutoSetupResult r;
    r.templates = input.templates;
    if (!input.indexUrl.isEmpty() && fetch(input.indexUrl, false).isEmpty()) {
        r.stopped = true;
        return r;
    }
    // The first list page of the first address.
    QString listAddress;
    try {
        listAddress = ExpandPageNumber(SplitStrPart(input.listUrl, QStringLiteral("^"), 0), 1);
    } catch (const std::exception&) {
        listAddress.clear();
    }
    const QString listPage = listAddress.isEmpty() ? QString() : fetch(listAddress, false);
    if (input.pageCountEmpty)
        r.pageCount = DetectMaxPage(listPage, input.maxpagecs);

    QString sample = listPage;
    r.sampleUrl = listAddress;
    const qsizetype bar = input.tableTemplate.indexOf(QStringLiteral("||"));
    const QString pattern = bar >= 0 ? input.tableTemplate.left(bar) : input.tableTemplate;
    const QString format = bar >= 0 ? input.tableTemplate.mid(bar + 2) : QString();
    if (!listPage.isEmpty()) {
        const QRegularExpression re = RegexCache::get(pattern);
        const QRegularExpressionMatch m = re.isValid() ? re.match(listPage) : QRegularExpressionMatch();
        if (m.hasMatch()) {
            QString link;
            if (bar >= 0) {
                link = format;
                link.replace(QStringLiteral("(ID)"), CleanMatch(m.captured(1)));
            } else {
                link = CleanMatch(m.captured(0));
            }
            r.sampleUrl = JoinUrl(listAddress, link);
            sample = fetch(r.sampleUrl, true);
        }
    }
    if (sample.isEmpty())
        return r;
    for (qsizetype i = 0; i < input.fields.size() && i < r.templates.size(); ++i) {
        if (TrimControls(r.templates.at(i)).isEmpty())
            r.templates[i] = GenerateTemplate(sample, input.fields.at(i).keyword);
    }
    r.generated = true;
    return r;
}

} // namespace torvane
