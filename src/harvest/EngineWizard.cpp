#include "harvest/EngineWizard.h"

#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "harvest/ExprValue.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"

#include <QRegularExpression>

namespace torvane {

namespace {

QStringList splitKeywords(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void say(const WizardHooks& hooks, const QString& line)
{
    if (hooks.log)
        hooks.log(line);
}

void progressTo(const WizardHooks& hooks, int percent)
{
    if (hooks.progress)
        hooks.progress(percent);
}

void stepTo(const WizardHooks& hooks, WizardStep step, int number = 0, int count = 0)
{
    if (hooks.step)
        hooks.step(step, number, count);
}

bool stopped(const WizardHooks& hooks)
{
    return hooks.cancelled && hooks.cancelled();
}

} // namespace

// ---------------------------------------------------------------- keywords

WizardKeywords LoadWizardKeywords(Database& main)
{
    auto read = [&main](const char* table, const char* field) {
        return splitKeywords(main.scalar(QStringLiteral("select keyword from fieldcaption where tablename=? and fieldname=?"),
                                         {QString::fromLatin1(table), QString::fromLatin1(field)})
                                 .toString());
    };
    WizardKeywords k;
    k.comname = read("comkey", "comname");
    k.comlxr = read("comkey", "comlxr");
    k.comzw = read("comkey", "comzw");
    k.urlkey = read("urlkey", "urlkey");
    return k;
}

QString NextPagePrompt()
{
    return QStringLiteral("请输入网站分类页面\"下一页\"的网址：");
}

QString NextPageEmptyMessage()
{
    return QStringLiteral("网址不能为空，请重新输入");
}

// ---------------------------------------------------------------- the run

TEngineWizard::TEngineWizard(const QList<TCom>& fields, const WizardKeywords& keywords, PageSource source)
    : m_rows(fields), m_source(source ? std::move(source) : WebPageSource()), m_keywords(keywords)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_fields << QString();
}

QString TEngineWizard::fetch(const QString& address, bool raw, PageCharset* charset) const
{
    // Addresses taken from pages are followed over http and https only.
    if (!IsWebAddress(address))
        return {};
    const SourcePage page = m_source(address, raw);
    m_fetchFailure = page.failure;
    // Each page is read in the character set it declares.
    const PageCharset declared = DeclaredCharset(page.contentType, page.bytes);
    if (charset)
        *charset = declared;
    return DecodeCharset(page.bytes, declared);
}

TEngineWizard::Outcome TEngineWizard::run(const QString& address, const WizardOptions& options,
                                          const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    auto progress = [&hooks](int percent) { progressTo(hooks, percent); };
    auto cancelled = [&hooks] { return stopped(hooks); };

    m_options = options;
    m_address = address.trimmed();
    if (!m_address.contains(QLatin1String("://")))
        m_address.prepend(QStringLiteral("http://"));
    m_links = {};
    m_thirdPageLinks = {};
    m_listTemplate.clear();
    m_detailPattern.clear();
    m_firstCompany.clear();
    m_secondCompany.clear();
    m_secondName.clear();
    m_verified = false;

    log(QStringLiteral("正在下载页面..."));
    progress(0);
    stepTo(hooks, WizardStep::FetchCategoryPage);
    QString page;
    if (options.referer) {
        page = fetch(m_address, true, &m_listCharset);
    } else {
        page = fetch(m_address, false, &m_listCharset);
        // A certificate that does not verify is not worked around by another way of fetching.
        if (page.isEmpty() && !cancelled() && m_fetchFailure.isEmpty()) {
            log(QStringLiteral("inet方式下载页面失败，尝试socket方式下载..."));
            page = fetch(m_address, true, &m_listCharset);
        }
    }
    if (cancelled())
        return Outcome::Cancelled;
    if (page.isEmpty()) {
        log(m_fetchFailure.isEmpty() ? QStringLiteral("下载页面失败，请检查您输入的网址或网络连接") : m_fetchFailure);
        return Outcome::Failed;
    }
    log(QStringLiteral("下载页面完成!"));
    log(QStringLiteral("正在分析分类页面,请稍候...!"));
    progress(10);
    stepTo(hooks, WizardStep::AnalyseLinks);
    m_links = ExtractLinks(page, m_keywords.urlkey, options.debug ? WizardLog(log) : WizardLog());
    log(QStringLiteral("分析页面分析完成!"));
    if (cancelled())
        return Outcome::Cancelled;

    log(QStringLiteral("正在分析企业页面模板,请稍候..."));
    progress(20);
    m_detailPattern = HarvestDetailPattern(DetailPattern(m_links, m_keywords.comname, &m_firstCompany));
    if (m_detailPattern.isEmpty()) {
        log(QStringLiteral("企业页面模板分析失败!"));
        return Outcome::Failed;
    }
    log(QStringLiteral("企业页面模板分析成功:") + m_detailPattern);

    log(QStringLiteral("正在分析企业列表模板,请稍候..."));
    progress(30);
    m_listTemplate = ListTemplateFromLinks(m_address, m_links);
    if (m_listTemplate.isEmpty())
        return Outcome::NeedNextPage;
    return finish(hooks);
}

QString TEngineWizard::listTemplateAfterAnswer(const QString& next, const WizardHooks& hooks)
{
    const QString direct = PageLinkTemplate(m_address, next);
    if (!direct.isEmpty() || stopped(hooks))
        return direct;
    // The answer is page 2 of pages named otherwise than the first one: its own numbered links
    // give the pattern of the numbered pages.
    stepTo(hooks, WizardStep::FetchListPage, 2);
    const QString nextPage = fetch(JoinUrl(m_address, next), m_options.referer);
    return PagedListTemplate(m_address,
                             NumberedPagesFrom(JoinUrl(m_address, next), ExtractLinks(nextPage, m_keywords.urlkey)));
}

TEngineWizard::Outcome TEngineWizard::resume(const QString& nextPageAddress, const WizardHooks& hooks)
{
    const QString next = nextPageAddress.trimmed();
    m_listTemplate = next.isEmpty() ? QString() : listTemplateAfterAnswer(next, hooks);
    if (stopped(hooks))
        return Outcome::Cancelled;
    return finish(hooks);
}

TEngineWizard::Outcome TEngineWizard::finish(const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    auto cancelled = [&hooks] { return stopped(hooks); };
    if (m_listTemplate.isEmpty()) {
        log(QStringLiteral("企业列表模板分析失败!"));
        return Outcome::Failed;
    }
    log(QStringLiteral("企业列表模板分析成功:") + m_listTemplate);

    log(QStringLiteral("正在验证企业列表模板及企业页面模板,请稍候..."));
    progressTo(hooks, 40);
    const bool verified = verify(hooks);
    if (cancelled())
        return Outcome::Cancelled;
    if (!verified) {
        log(QStringLiteral("企业列表模板及企业页面模板验证失败"));
        return Outcome::Failed;
    }
    m_verified = true;
    log(QStringLiteral("企业列表模板及企业页面模板验证成功!"));

    log(QStringLiteral("正在分析企业信息采集模板..."));
    progressTo(hooks, 60);

    auto linkText = [](const WizardLinks& links, const QString& address) {
        const qsizetype i = links.addresses.indexOf(address);
        return i < 0 ? QString() : links.texts.value(i);
    };
    // Further company pages of the list, for values that the first two pages share.
    QStringList spare;
    const QRegularExpression detail = RegexCache::get(m_detailPattern);
    for (const WizardLinks* links : {&m_links, &m_thirdPageLinks}) {
        QStringList matching;
        for (const QString& a : links->addresses)
            if (a != m_firstCompany && a != m_secondCompany && !matching.contains(a) && matching.size() < 200
                && detail.match(a).hasMatch())
                matching << a;
        if (!matching.isEmpty())
            spare << matching.at(matching.size() / 2);
    }
    spare.removeDuplicates();

    PageCharset detailCharset = PageCharset::Gbk;
    QList<WizardSample> samples;
    const int companyPages = spare.isEmpty() ? 2 : 3;
    stepTo(hooks, WizardStep::FetchCompanyPage, 1, companyPages);
    samples.append({fetch(JoinUrl(m_address, m_firstCompany), m_options.referer, &detailCharset),
                    linkText(m_links, m_firstCompany)});
    m_siteEncoding = SiteEncodingFor(m_listCharset, detailCharset);
    stepTo(hooks, WizardStep::FetchCompanyPage, 2, companyPages);
    samples.append({fetch(JoinUrl(m_address, m_secondCompany), m_options.referer), m_secondName});
    if (!spare.isEmpty()) {
        stepTo(hooks, WizardStep::FetchCompanyPage, 3, companyPages);
        const QString c = spare.takeFirst();
        samples.append({fetch(JoinUrl(m_address, c), m_options.referer),
                        linkText(m_links, c).isEmpty() ? linkText(m_thirdPageLinks, c) : linkText(m_links, c)});
    }
    if (cancelled())
        return Outcome::Cancelled;
    stepTo(hooks, WizardStep::BuildTemplates);
    deriveFieldTemplates(samples, hooks);
    if (cancelled())
        return Outcome::Cancelled;
    progressTo(hooks, 100);
    return Outcome::Done;
}

bool TEngineWizard::verify(const WizardHooks& hooks)
{
    // "first^numbered": the first list page has an address of its own.
    const QStringList patterns = m_listTemplate.split(QLatin1Char('^'));
    QString first, third;
    try {
        first = ExpandPageNumber(patterns.first(), 1);
        third = ExpandPageNumber(patterns.last(), 3);
    } catch (const ExprError&) {
        return false;
    }
    if (first.isEmpty() || third.isEmpty())
        return false;
    stepTo(hooks, WizardStep::FetchListPage, 1);
    const QString page1 = fetch(first, false);
    if (stopped(hooks))
        return false;
    stepTo(hooks, WizardStep::FetchListPage, 3);
    const QString page3 = fetch(third, false);
    if (page1.isEmpty() || page3.isEmpty() || page1 == page3)
        return false;
    const QRegularExpression re = RegexCache::get(m_detailPattern);
    if (!re.isValid())
        return false;
    int count1 = 0;
    ForEachMatch(page1, re, SubjectMatchOptions(page1), [&](const QRegularExpressionMatch&) {
        ++count1;
        return true;
    });
    int count3 = 0;
    QString last;
    ForEachMatch(page3, re, SubjectMatchOptions(page3), [&](const QRegularExpressionMatch& m) {
        ++count3;
        last = m.captured(0);
        return true;
    });
    if (count1 <= 3 || count3 <= 3)
        return false;
    m_secondCompany = last;
    m_thirdPageLinks = ExtractLinks(page3, m_keywords.urlkey);
    const qsizetype i = m_thirdPageLinks.addresses.indexOf(last);
    m_secondName = i < 0 ? QString() : m_thirdPageLinks.texts.value(i);
    return true;
}

void TEngineWizard::deriveFieldTemplates(const QString& pageA, const QString& pageB, const WizardHooks& hooks)
{
    deriveFieldTemplates(QList<WizardSample>{{pageA, {}}, {pageB, {}}}, hooks);
}

void TEngineWizard::deriveFieldTemplates(const QList<WizardSample>& samples, const WizardHooks& hooks)
{
    DeriveFieldTemplates(m_rows, m_keywords, samples, m_fields, hooks.log, hooks.cancelled, m_options.debug);
}

} // namespace torvane
