/*
 * Derives a harvest engine's templates from the address of one category page and tries them out.
 * run() downloads the page, takes its links and works out the company page pattern and the list
 * template; finish() verifies both on real list pages, samples two or three company pages, derives
 * the field templates and has them checked. When the links give no list template, run() returns
 * NeedNextPage and resume() goes on from the members run() filled. CheckWizardEngine needs no
 * wizard object: it replays stored templates over pages it is handed. Each hook may be left unset,
 * and cancelling is noticed between steps.
 */
#include "harvest/EngineWizard.h"

#include "base/Database.h"
#include "base/DownUrl.h"
#include "base/HtmlText.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "harvest/ExprValue.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"

#include <QRegularExpression>

#include <array>
#include <optional>
#include <stdexcept>

namespace torvane {

namespace {

// Empty parts are dropped but blanks are kept: "a,,b" gives "a" and "b", while "a, b" gives "a"
// and " b". Empty text gives an empty list.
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

// Without a cancelled hook the answer is false, so such a run goes on until it ends by itself.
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

// ---------------------------------------------------------------- the engine's check

namespace {

// The engine column of each field the harvest cuts out of a company page.
const QList<QPair<QString, Field>>& columnFields()
{
    // Read in both directions: from a row's column to its field, and from a field back to the
    // column name in the counts. A column missing here is ignored by the check.
    static const QList<QPair<QString, Field>> columns = {
        {QStringLiteral("comname"), FieldName},       {QStringLiteral("comlxr"), FieldLxr},
        {QStringLiteral("comzw"), FieldZw},           {QStringLiteral("comjyfw"), FieldJyfw},
        {QStringLiteral("comtel"), FieldTel},         {QStringLiteral("comfax"), FieldFax},
        {QStringLiteral("commobile"), FieldMobile},   {QStringLiteral("comaddress"), FieldAddress},
        {QStringLiteral("compostcode"), FieldPostcode}, {QStringLiteral("comemail"), FieldEmail},
        {QStringLiteral("comurl"), FieldUrl},         {QStringLiteral("jj"), FieldJj},
        {QStringLiteral("cs1"), FieldCs1},            {QStringLiteral("cs2"), FieldCs2},
        {QStringLiteral("cs3"), FieldCs3},            {QStringLiteral("cs4"), FieldCs4},
        {QStringLiteral("cs5"), FieldCs5},            {QStringLiteral("cs6"), FieldCs6},
        {QStringLiteral("cs7"), FieldCs7},            {QStringLiteral("cs8"), FieldCs8},
    };
    return columns;
}

// Gives nullopt for a row whose column is not cut out of company pages; the callers skip such
// rows. Case is ignored, so "ComName" finds FieldName.
std::optional<Field> fieldOfColumn(const QString& column)
{
    for (const auto& [name, field] : columnFields())
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return field;
    return std::nullopt;
}

// These fields are reported even when their template is empty, so that a count of 0 shows up.
// Other fields are reported only when they have a template.
bool alwaysCounted(Field f)
{
    return f == FieldName || f == FieldLxr || f == FieldTel || f == FieldMobile || f == FieldEmail
           || f == FieldAddress;
}

} // namespace

// An empty list means that neither check failed. The name and the lists give at most one line
// each.
QStringList WizardCheck::failures() const
{
    QStringList out;
    if (nameFailed)
        out << QStringLiteral("企业名称模板在 %1 个样本页面上都没有找到值").arg(samplePages);
    // Only the first list page that falls short is reported. With 20 of 20 links on one page and
    // 12 of 20 on the next, the line names 12 and 20.
    if (listFailed)
        for (const WizardListCount& l : lists)
            if (l.found < l.shown) {
                out << QStringLiteral("列表模板只找到 %1 个链接，页面上有 %2 个").arg(l.found).arg(l.shown);
                break;
            }
    return out;
}

// Runs the templates through GetCompany and TableFX, the functions that cut fields and find links,
// and counts what they yield. rows and templates go together by index; a templates list that is
// too short reads as empty templates. tableTemplate is the pattern of the company links, not the
// address template of the list pages.
WizardCheck CheckWizardEngine(const QList<TCom>& rows, const QStringList& templates, const QString& tableTemplate,
                              int encoding, const QList<WizardCheckPage>& samples,
                              const QList<WizardCheckPage>& listPages)
{
    WizardCheck check;
    check.ran = true;
    check.samplePages = int(samples.size());

    // The engine as the harvest loads it: stored templates with their line-break tokens turned
    // back into characters.
    std::array<QString, FieldCount> text;
    QString nameTemplate;
    std::array<int, FieldCount> rowOf;
    // -1 marks a field without a row. Otherwise the entry is the index of the first row for that
    // field, which the loops below use to ignore later rows with the same column.
    rowOf.fill(-1);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::optional<Field> f = fieldOfColumn(rows.at(i).fieldname);
        if (!f || rowOf[size_t(*f)] >= 0)
            continue;
        rowOf[size_t(*f)] = int(i);
        const QString t = UnescapeTemplate(templates.value(i));
        // The name template goes to EngineTemplates as an argument of its own, so its place in the
        // array stays empty.
        if (*f == FieldName)
            nameTemplate = t;
        else
            text[size_t(*f)] = t;
    }
    const EngineTemplates engine(nameTemplate, text, encoding);

    // The fields shown: the company name first, then the rows in their order.
    QList<Field> shown{FieldName};
    for (int i = 0; i < int(rows.size()); ++i) {
        const std::optional<Field> f = fieldOfColumn(rows.at(i).fieldname);
        // The name already stands first, and a second row for the same column has an index other
        // than the one in rowOf; both are passed over, so each field is counted once.
        if (!f || *f == FieldName || rowOf[size_t(*f)] != i || shown.contains(*f))
            continue;
        if (alwaysCounted(*f) || !templates.value(i).trimmed().isEmpty())
            shown << *f;
    }
    for (Field f : shown) {
        WizardFieldCount c;
        const int row = rowOf[size_t(f)];
        for (const auto& [name, field] : columnFields())
            if (field == f)
                c.fieldname = name;
        // The company name is shown even when no row carries it, and then has no caption.
        c.caption = row >= 0 ? rows.at(row).caption : QString();
        check.fields << c;
    }

    // Sub-pages are not fetched: the check reads only the pages it is given.
    DetailHooks detail;
    detail.fetch = [](const QString&, bool, bool) -> QByteArray { throw std::runtime_error("not fetched"); };
    detail.joinUrl = &JoinUrl;
    for (const WizardCheckPage& page : samples) {
        CompanyFields values;
        // A page that is empty or that GetCompany rejects adds to no count, yet it stays in
        // samplePages. With three samples and one failed download, a field reaches 2 of 3 at best.
        if (page.bytes.isEmpty() || !GetCompany(page.address, page.bytes, engine, detail, &values))
            continue;
        // check.fields was filled from shown in the same order, so k is the index into both.
        for (qsizetype k = 0; k < shown.size(); ++k)
            if (!values[shown.at(k)].trimmed().isEmpty())
                ++check.fields[k].pagesWithValue;
    }
    // The first field is the company name, because shown starts with it. A value on one sample is
    // enough to pass; no samples at all counts as failed.
    check.nameFailed = check.fields.first().pagesWithValue == 0;

    for (const WizardCheckPage& page : listPages) {
        WizardListCount l;
        l.address = page.address;
        l.shown = page.companyLinks;
        // Made anew for each page, so links met on one list page cannot lower the count of the
        // next.
        SeenLinks seen;
        TableHooks hooks;
        // Whatever address TableFX asks for, it gets the bytes already at hand, so the check makes
        // no request of its own.
        hooks.fetch = [&page](const QString&, bool, bool) { return page.bytes; };
        hooks.joinUrl = &JoinUrl;
        hooks.expandPageNumber = &ExpandPageNumber;
        hooks.seen = &seen;
        // Nothing is queued here; each link TableFX would hand on is only counted.
        hooks.queue = [&l](const QString&) { ++l.found; };
        TableFX(page.address, tableTemplate, false, encoding, hooks);
        // Finding more links than the page was counted to show is no failure; only fewer is.
        if (l.found < l.shown)
            check.listFailed = true;
        check.lists << l;
    }
    return check;
}

// ---------------------------------------------------------------- the run

TEngineWizard::TEngineWizard(const QList<TCom>& fields, const WizardKeywords& keywords, PageSource source)
    : m_rows(fields), m_source(source ? std::move(source) : WebPageSource()), m_keywords(keywords)
{
    // One empty template for each row keeps m_fields parallel to m_rows, which CheckWizardEngine
    // relies on when it pairs them by index.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_fields << QString();
}

// Returns the page as text ready for the templates, and on request its character set and its raw
// bytes. An address that is refused returns early and leaves charset, bytes and m_fetchFailure as
// they were.
QString TEngineWizard::fetch(const QString& address, bool raw, PageCharset* charset, QByteArray* bytes) const
{
    // Addresses taken from pages are followed over http and https only.
    if (!IsWebAddress(address))
        return {};
    const SourcePage page = m_source(address, raw);
    // Replaced by each page asked of the source, so it must be read right after the fetch it
    // belongs to, as run() does.
    m_fetchFailure = page.failure;
    if (bytes)
        *bytes = page.bytes;
    // Each page is read in the character set it declares; a JSON answer (by its content type or
    // its first character) with its string escapes decoded, as the harvest reads it.
    const PageCharset declared = DeclaredCharset(page.contentType, page.bytes);
    if (charset)
        *charset = declared;
    return PageTextForTemplates(DecodeCharset(page.bytes, declared), page.contentType);
}

// Failed and Cancelled end the work. NeedNextPage is a pause: the links, the company page pattern
// and the options stay in the members for resume().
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
    // Results of an earlier run are cleared first, so one that stops early leaves no old templates
    // or check result behind.
    m_links = {};
    m_thirdPageLinks = {};
    m_listTemplate.clear();
    m_detailPattern.clear();
    m_firstCompany.clear();
    m_secondCompany.clear();
    m_secondName.clear();
    m_verified = false;
    m_check = {};
    m_categoryBytes.clear();

    log(QStringLiteral("正在下载页面..."));
    progress(0);
    stepTo(hooks, WizardStep::FetchCategoryPage);
    QString page;
    if (options.referer) {
        page = fetch(m_address, true, &m_listCharset, &m_categoryBytes);
    } else {
        page = fetch(m_address, false, &m_listCharset, &m_categoryBytes);
        // A certificate that does not verify is not worked around by another way of fetching.
        if (page.isEmpty() && !cancelled() && m_fetchFailure.isEmpty()) {
            log(QStringLiteral("inet方式下载页面失败，尝试socket方式下载..."));
            page = fetch(m_address, true, &m_listCharset, &m_categoryBytes);
        }
    }
    if (cancelled())
        return Outcome::Cancelled;
    // The source's own reason for the failure is logged when there is one, the general message
    // otherwise.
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
    // DetailPattern also fills m_firstCompany, the link that finish() later samples as its first
    // company page.
    m_detailPattern = HarvestDetailPattern(DetailPattern(m_links, m_keywords.comname, &m_firstCompany));
    if (m_detailPattern.isEmpty()) {
        log(QStringLiteral("企业页面模板分析失败!"));
        return Outcome::Failed;
    }
    log(QStringLiteral("企业页面模板分析成功:") + m_detailPattern);

    log(QStringLiteral("正在分析企业列表模板,请稍候..."));
    progress(30);
    m_listTemplate = ListTemplateFromLinks(m_address, m_links);
    // No failure is logged here, since the address of the next page can still give the template.
    if (m_listTemplate.isEmpty())
        return Outcome::NeedNextPage;
    return finish(hooks);
}

// Tries three ways, from cheapest on: the two addresses compared, then the numbered links on page
// 2, then page 2's own address. The result is empty when page 2 cannot be read, and finish() turns
// that into a failure.
QString TEngineWizard::listTemplateAfterAnswer(const QString& next, const WizardHooks& hooks)
{
    const QString direct = PageLinkTemplate(m_address, next);
    if (!direct.isEmpty() || stopped(hooks))
        return direct;
    // The answer is page 2 of pages named otherwise than the first one: its own numbered links
    // give the pattern of the numbered pages.
    stepTo(hooks, WizardStep::FetchListPage, 2);
    const QString second = JoinUrl(m_address, next);
    const QString nextPage = fetch(second, m_options.referer);
    const QString paged = PagedListTemplate(m_address, NumberedPagesFrom(second, ExtractLinks(nextPage, m_keywords.urlkey)));
    // A page 2 that links to no further numbered page: its own address is the pattern.
    return paged.isEmpty() && !nextPage.isEmpty() ? SecondPageTemplate(m_address, second) : paged;
}

// Goes on after run() returned NeedNextPage, without downloading the category page again. A blank
// answer leaves the list template empty, so finish() logs the failure and returns Failed.
TEngineWizard::Outcome TEngineWizard::resume(const QString& nextPageAddress, const WizardHooks& hooks)
{
    const QString next = nextPageAddress.trimmed();
    m_listTemplate = next.isEmpty() ? QString() : listTemplateAfterAnswer(next, hooks);
    if (stopped(hooks))
        return Outcome::Cancelled;
    return finish(hooks);
}

// The common end of run() and resume(). Its order matters: verify() finds the second company page,
// the first sample settles the site's encoding, and the check needs both the encoding and the
// derived field templates.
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
    // verify() also returns false when cancelled, so this is asked first; otherwise a cancelled
    // run would be logged as a failed verification.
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
    // Takes at most one candidate from the category page and one from list page 3. Of up to 200
    // distinct matching links the middle one is chosen: with 5 links that is index 2, with 200
    // index 100.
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

    // This value stands when fetch() refuses the first company address, because charset is then
    // not written.
    PageCharset detailCharset = PageCharset::Gbk;
    QList<WizardSample> samples;
    QList<WizardCheckPage> checkPages; // the same pages as fetched, for the engine's check
    // Company links lead from the category page's <base href> when it names one.
    const QString base = PageBaseAddress(DecodeCharset(m_categoryBytes, m_listCharset), m_address);
    // Each page goes into both lists, so the check later works on the very bytes the templates
    // were derived from. Character references are decoded before joining, as a link in the markup
    // may hold "&amp;" for "&".
    auto sample = [&](const QString& link, const QString& name, PageCharset* charset) {
        WizardCheckPage p;
        p.address = JoinUrl(base, DecodeCharRefs(link).trimmed());
        samples.append({fetch(p.address, m_options.referer, charset, &p.bytes), name});
        checkPages.append(p);
    };
    const int companyPages = spare.isEmpty() ? 2 : 3;
    stepTo(hooks, WizardStep::FetchCompanyPage, 1, companyPages);
    sample(m_firstCompany, linkText(m_links, m_firstCompany), &detailCharset);
    // Needs the first company page's character set, so it has to follow that sample; checkEngine()
    // passes the result on.
    m_siteEncoding = SiteEncodingFor(m_listCharset, detailCharset);
    stepTo(hooks, WizardStep::FetchCompanyPage, 2, companyPages);
    sample(m_secondCompany, m_secondName, nullptr);
    if (!spare.isEmpty()) {
        stepTo(hooks, WizardStep::FetchCompanyPage, 3, companyPages);
        // Only one spare is used. The category page's candidate comes first in the list, so the
        // one from page 3 serves only when the category page had none.
        const QString c = spare.takeFirst();
        sample(c, linkText(m_links, c).isEmpty() ? linkText(m_thirdPageLinks, c) : linkText(m_links, c), nullptr);
    }
    if (cancelled())
        return Outcome::Cancelled;
    stepTo(hooks, WizardStep::BuildTemplates);
    deriveFieldTemplates(samples, hooks);
    if (cancelled())
        return Outcome::Cancelled;
    progressTo(hooks, 90);
    // A failed check does not change the outcome: its findings are logged and kept in m_check, and
    // the run still ends as Done.
    checkEngine(checkPages, hooks);
    if (cancelled())
        return Outcome::Cancelled;
    progressTo(hooks, 100);
    return Outcome::Done;
}

// Checks the derived engine on the company samples and on one or two list pages. The category page
// is reused from its stored bytes; only list page 2 is fetched here.
void TEngineWizard::checkEngine(const QList<WizardCheckPage>& samples, const WizardHooks& hooks)
{
    auto log = [&hooks](const QString& line) { say(hooks, line); };
    log(QStringLiteral("正在检查引擎模板..."));
    QList<WizardCheckPage> lists;
    WizardCheckPage category{m_address, m_categoryBytes,
                             CompanyLinkCount(m_links, m_keywords.comname, m_detailPattern)};
    lists.append(category);
    // One list page more: the one after the category page by the list template.
    QString next;
    try {
        // Of "first^numbered" the part after "^" is expanded; a template without "^" is used
        // whole. If the expression fails, next stays empty and the category page is checked alone.
        next = ExpandPageNumber(m_listTemplate.split(QLatin1Char('^')).last(), 2);
    } catch (const ExprError&) {
    }
    // A page 2 with the category page's own address would only count the same page twice.
    if (!next.isEmpty() && next != m_address) {
        stepTo(hooks, WizardStep::FetchListPage, 2);
        WizardCheckPage page;
        page.address = next;
        const QString text = fetch(next, m_options.referer, nullptr, &page.bytes);
        if (stopped(hooks))
            return;
        // A page 2 that cannot be read is left out and does not count as a failed list.
        if (!text.isEmpty()) {
            page.companyLinks = CompanyLinkCount(ExtractLinks(text, m_keywords.urlkey), m_keywords.comname,
                                                 m_detailPattern);
            lists.append(page);
        }
    }
    stepTo(hooks, WizardStep::CheckEngine);
    m_check = CheckWizardEngine(m_rows, m_fields, m_detailPattern, m_siteEncoding, samples, lists);
    const QStringList failures = m_check.failures();
    if (failures.isEmpty())
        log(QStringLiteral("引擎模板检查通过!"));
    for (const QString& failure : failures)
        log(QStringLiteral("引擎模板检查失败：") + failure);
}

// Expands the list template for pages 1 and 3 and requires two different pages with at least four
// company link matches each. On success it also leaves the second company page, its name and page
// 3's links for finish(). False stands for cancelled as well as failed.
bool TEngineWizard::verify(const WizardHooks& hooks)
{
    // "first^numbered": the first list page has an address of its own.
    const QStringList patterns = m_listTemplate.split(QLatin1Char('^'));
    QString first, third;
    try {
        // A template without "^" splits into one part, which is then both first and last and
        // serves both pages.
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
    // Equal texts show that the page number in the address has no effect, so the template does not
    // lead through the list.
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
    // Matches are counted, not distinct addresses: 3 on either page fail, 4 pass.
    if (count1 <= 3 || count3 <= 3)
        return false;
    m_secondCompany = last;
    m_thirdPageLinks = ExtractLinks(page3, m_keywords.urlkey);
    const qsizetype i = m_thirdPageLinks.addresses.indexOf(last);
    // The match is looked up as a whole address. When the pattern covers only part of the link,
    // nothing is found and the sample goes without a name.
    m_secondName = i < 0 ? QString() : m_thirdPageLinks.texts.value(i);
    return true;
}

// For two pages whose company names are not known: both samples carry an empty name.
void TEngineWizard::deriveFieldTemplates(const QString& pageA, const QString& pageB, const WizardHooks& hooks)
{
    deriveFieldTemplates(QList<WizardSample>{{pageA, {}}, {pageB, {}}}, hooks);
}

void TEngineWizard::deriveFieldTemplates(const QList<WizardSample>& samples, const WizardHooks& hooks)
{
    // The templates are written into m_fields in place, one for each row of m_rows.
    DeriveFieldTemplates(m_rows, m_keywords, samples, m_fields, hooks.log, hooks.cancelled, m_options.debug);
}

} // namespace torvane
