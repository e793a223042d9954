#pragma once
// The engine wizard without its window: from the address of a directory site's category page it
// derives the table template (the pattern of company-page links), the list address template with
// its page placeholder, checks both on list pages 1 and 3, and derives field templates by
// comparing two company pages. Runs on any thread; a cancel hook ends it between steps and the
// fetches end through the calling thread's FetchCancelScope.

#include "engines/EngineEditor.h"
#include "harvest/PageCharset.h"
#include "harvest/PageSource.h"
#include "harvest/WizardFields.h"
#include "harvest/WizardLinks.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

class Database;

// The keyword rows of table fieldcaption.
WizardKeywords LoadWizardKeywords(Database& main);

// ---------------------------------------------------------------- the engine's own check
//
// Before the wizard reports an engine it runs the engine's templates through the harvest's own
// functions over the pages it already read: the table template over its list pages (TableFX), the
// field templates over its sample company pages (GetCompany). A company-name template that finds
// no value on any sample page would store nothing; a table template that finds fewer company
// pages than the list page shows companies would lose the others or collect the wrong pages
// (group names taken for companies). Either fails the check; the other fields are counted so a
// template that finds little shows up.

struct WizardCheckPage {
    QString address;
    QByteArray bytes;     // as fetched
    int companyLinks = 0; // list pages: the company links the wizard saw on the page
};
struct WizardFieldCount {
    QString fieldname;  // the engine column of the template
    QString caption;    // the field's caption
    int pagesWithValue = 0;
};
struct WizardListCount {
    QString address;
    int found = 0; // company pages the table template found on the page
    int shown = 0; // company links the page shows
};
struct WizardCheck {
    bool ran = false;
    int samplePages = 0;
    // Name, contact, telephone, mobile, e-mail and address always; the others when their
    // template is not empty. In template-row order, the company name first.
    QList<WizardFieldCount> fields;
    QList<WizardListCount> lists;
    bool nameFailed = false;
    bool listFailed = false;
    bool passed() const { return ran && !nameFailed && !listFailed; }
    // Why the check failed, one text per failed template (empty when it passed).
    QStringList failures() const;
};
// templates: one per row (as the editor keeps them); encoding: the engine's `bm`. Fetches nothing.
WizardCheck CheckWizardEngine(const QList<TCom>& rows, const QStringList& templates, const QString& tableTemplate,
                              int encoding, const QList<WizardCheckPage>& samples,
                              const QList<WizardCheckPage>& listPages);

struct WizardOptions {
    bool referer = false; // fetch with the raw request
    bool debug = false;   // extra log lines
};

// The steps of an analysis, in the order they come.
enum class WizardStep {
    FetchCategoryPage, // the page at the address given
    AnalyseLinks,      // its links: the company-page pattern and the list template
    FetchListPage,     // a further list page: the next one of an answer, pages 1 and 3 for the check
    FetchCompanyPage,  // a company page the field templates are derived from
    BuildTemplates,    // the field templates
    CheckEngine,       // the templates run over the pages read (see WizardCheck)
};

struct WizardHooks {
    WizardLog log;                                  // every log line, in order
    std::function<void(int percent)> progress;      // optional
    std::function<bool()> cancelled;                // optional
    // Optional: a step begins. number is the list page's number (FetchListPage) or which of count
    // company pages is fetched (FetchCompanyPage); both are 0 for the other steps.
    std::function<void(WizardStep step, int number, int count)> step;
};

class TEngineWizard {
public:
    enum class Outcome {
        Failed,       // a step failed (its log line was written)
        NeedNextPage, // the list template needs the address of the next list page: call resume()
        Done,         // templates derived (field templates may still be empty)
        Cancelled,
    };

    // fields: the editor's template rows, in row order. Pages are read from source (the web
    // when it is empty).
    TEngineWizard(const QList<TCom>& fields, const WizardKeywords& keywords, PageSource source = {});

    // Runs the analysis of a category page address (trimmed, not empty).
    Outcome run(const QString& address, const WizardOptions& options, const WizardHooks& hooks);
    // Continues after NeedNextPage with the next list page's address (empty: the user cancelled).
    Outcome resume(const QString& nextPageAddress, const WizardHooks& hooks);

    const QString& listTemplate() const { return m_listTemplate; }
    const QString& detailPattern() const { return m_detailPattern; }
    // One result per template row; a field found once is not searched again by later runs.
    const QStringList& fieldResults() const { return m_fields; }
    const QString& firstCompany() const { return m_firstCompany; }
    const QString& secondCompany() const { return m_secondCompany; }
    const WizardLinks& links() const { return m_links; }

    // The list and detail templates passed their check on the site's list pages.
    bool verified() const { return m_verified; }
    // The check of the finished engine (ran only when the analysis ended Done).
    const WizardCheck& check() const { return m_check; }
    // The site encoding (`bm`) of the pages read: -1 before a page was read.
    int siteEncoding() const { return m_siteEncoding; }

    // The field templates from company pages of one site (used by run; exposed for tests).
    void deriveFieldTemplates(const QString& pageA, const QString& pageB, const WizardHooks& hooks);
    void deriveFieldTemplates(const QList<WizardSample>& samples, const WizardHooks& hooks);

private:
    Outcome finish(const WizardHooks& hooks);
    QString fetch(const QString& address, bool raw, PageCharset* charset = nullptr, QByteArray* bytes = nullptr) const;
    void checkEngine(const QList<WizardCheckPage>& samples, const WizardHooks& hooks);
    bool verify(const WizardHooks& hooks);
    QString listTemplateAfterAnswer(const QString& nextPageAddress, const WizardHooks& hooks);

    QList<TCom> m_rows;
    PageSource m_source;
    mutable QString m_fetchFailure; // the last fetch's certificate failure (SourcePage::failure)
    WizardKeywords m_keywords;
    WizardOptions m_options;
    QString m_address;
    WizardLinks m_links;
    QString m_listTemplate;
    QString m_detailPattern;
    QString m_firstCompany;
    QString m_secondCompany;
    QString m_secondName;             // link text of the second company on its list page
    WizardLinks m_thirdPageLinks;     // links of list page 3
    QStringList m_fields;
    bool m_verified = false;
    WizardCheck m_check;
    QByteArray m_categoryBytes;       // the category page as fetched
    PageCharset m_listCharset = PageCharset::Gbk;
    int m_siteEncoding = -1;
};

// The manual input dialog's prompt and its refusal of an empty box.
QString NextPagePrompt();
QString NextPageEmptyMessage();

} // namespace torvane
