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

namespace {

// How many company pages a made template must cut a value on.
constexpr int kCheckedPages = 3;

// The company addresses of a list page as a harvest cuts them with the table template's first
// piece, in page order without repeats (at most `wanted`). *matched tells whether the expression
// matched at all; *firstText receives the first match when it gave no address.
QStringList companyAddresses(const QString& listAddress, const QString& listPage, const QString& tableTemplate,
                             int wanted, bool* matched, QString* firstText)
{
    *matched = false;
    const qsizetype bar = tableTemplate.indexOf(QStringLiteral("||"));
    const QString pattern = bar >= 0 ? tableTemplate.left(bar) : tableTemplate;
    const QString format = bar >= 0 ? tableTemplate.mid(bar + 2) : QString();
    QStringList addresses;
    const QRegularExpression re = RegexCache::get(pattern);
    if (listPage.isEmpty() || !re.isValid())
        return addresses;
    ForEachMatch(listPage, re, SubjectMatchOptions(listPage), [&](const QRegularExpressionMatch& m) {
        *matched = true;
        QString link;
        if (bar >= 0) {
            link = format;
            link.replace(QStringLiteral("(ID)"), CleanMatch(m.captured(1)));
        } else {
            link = CleanMatch(m.captured(0));
        }
        const QString address = link.trimmed().isEmpty() ? QString() : JoinUrl(listAddress, link);
        if (address.isEmpty()) {
            if (firstText->isEmpty())
                *firstText = m.captured(0).left(80);
            return true;
        }
        if (!addresses.contains(address))
            addresses << address;
        return addresses.size() < wanted;
    });
    return addresses;
}

} // namespace

AutoSetupResult RunAutoSetup(const AutoSetupInput& input, const PageFetch& fetch)
{
    AutoSetupResult r;
    r.templates = input.templates;
    if (!input.indexUrl.isEmpty() && fetch(input.indexUrl, false).isEmpty()) {
        r.stopped = true;
        r.failure = QStringLiteral("分类页面 %1 下载失败，未能自动设置").arg(input.indexUrl);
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
    if (listPage.isEmpty()) {
        r.failure = QStringLiteral("企业列表页面 %1 下载失败，未能自动设置").arg(listAddress.isEmpty() ? input.listUrl : listAddress);
        return r;
    }

    const bool linkFormat = input.tableTemplate.contains(QStringLiteral("||"));
    bool matched = false;
    QString unusable;
    const QStringList companies =
        companyAddresses(listAddress, listPage, input.tableTemplate, kCheckedPages, &matched, &unusable);
    // A table template that matches nothing leaves the list page itself as the sample.
    QString sample = listPage;
    r.sampleUrl = listAddress;
    if (matched && companies.isEmpty()) {
        r.failure = linkFormat
            ? QStringLiteral("企业页面模板匹配到的文字“%1”中没有企业页面的网址，未能自动设置").arg(unusable)
            : QStringLiteral("企业页面模板中没有“||(ID)”，匹配到的文字“%1”不是企业页面的网址，未能自动设置。"
                             "请在模板后面加上企业页面网址的格式，例如“||show.asp?id=(ID)”").arg(unusable);
        return r;
    }
    if (!companies.isEmpty()) {
        r.sampleUrl = companies.first();
        sample = fetch(r.sampleUrl, true);
        if (sample.isEmpty()) {
            r.failure = QStringLiteral("企业页面 %1 下载失败，未能自动设置").arg(r.sampleUrl);
            if (!linkFormat)
                r.failure += QStringLiteral("。企业页面模板中没有“||(ID)”，匹配到的文字就是网址；若它不是企业页面的网址，"
                                            "请在模板后面加上企业页面网址的格式，例如“||show.asp?id=(ID)”");
            return r;
        }
    }

    QList<int> made;
    bool wanted = false;
    for (qsizetype i = 0; i < input.fields.size() && i < r.templates.size(); ++i) {
        if (!TrimControls(r.templates.at(i)).isEmpty())
            continue;
        wanted = true;
        r.templates[i] = GenerateTemplate(sample, input.fields.at(i).keyword);
        if (!r.templates.at(i).isEmpty())
            made << int(i);
    }
    if (!wanted) {
        r.generated = true; // every field has its template: nothing to make
        return r;
    }
    if (made.isEmpty()) {
        r.failure = QStringLiteral("在页面 %1 上没有找到任何字段的标签文字，未能自动设置").arg(r.sampleUrl);
        return r;
    }

    // A template must cut a value on every company page tried, not only on the one it came from.
    r.checkedUrls << r.sampleUrl;
    for (qsizetype k = 1; k < companies.size(); ++k) {
        const QString page = fetch(companies.at(k), true);
        if (page.isEmpty())
            continue; // a page that did not come says nothing about the templates
        r.checkedUrls << companies.at(k);
        for (int i : std::as_const(made)) {
            if (!r.dropped.contains(i) && TestMatchResult(page, r.templates.at(i)).isEmpty())
                r.dropped << i;
        }
    }
    for (int i : std::as_const(r.dropped))
        r.templates[i].clear();
    if (r.dropped.size() == made.size()) {
        r.failure = QStringLiteral("自动生成的模板在其他企业页面上都取不到内容，未能自动设置（检查的页面：%1）")
                        .arg(r.checkedUrls.join(QStringLiteral("，")));
        return r;
    }
    r.generated = true;
    return r;
}

QString DroppedTemplatesText(const AutoSetupResult& result, const QList<TCom>& fields)
{
    QStringList captions;
    for (int i : result.dropped)
        captions << fields.value(i).caption;
    return QStringLiteral("以下字段自动生成的模板在部分企业页面上取不到内容，未采用：%1（检查的页面：%2）")
        .arg(captions.join(QStringLiteral("、")), result.checkedUrls.join(QStringLiteral("，")));
}

} // namespace torvane
