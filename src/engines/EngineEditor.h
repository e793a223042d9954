#pragma once
// The engine editor without its window: the values of one engine as the editor shows them,
// loading and storing them, the checks of OK, the template test on a live page and the automatic
// setup that fills empty templates from a sample detail page.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane {

class Database;

// One template row of the editor (a row of table fieldcaption for cominfo).
struct TCom {
    int id = 0;
    QString fieldname;  // the engine column holding the template
    QString caption;    // the field's caption
    QString keyword;    // label words for the automatic setup, comma-separated
};
QList<TCom> LoadTemplateFields(Database& main);

// The editor's values. Templates are kept as typed ("#10"/"#13" tokens stay tokens); the
// company-name template in plain text.
struct EngineForm {
    int kind = 0;               // bz: 0 category engine, 1 keyword engine
    QString name;
    int encoding = -1;          // bm: -1 none chosen, 0-3 the drop-down index
    QString note;
    QString indexUrl;
    QString listUrl;            // tableurl (and plurl)
    QString tableTemplate;
    int pageCount = 0;
    QString pageParams;         // pagecs
    int startPage = 0;          // wcpage
    bool referer = false;
    bool pageNoReferer = false;
    QString cookie;
    QMap<QString, QString> templates; // column name -> template text
};

// Reads an engine into the form; the company-name template is deciphered (a value that cannot
// be deciphered is shown as stored). Nothing when there is no such engine.
std::optional<EngineForm> LoadEngineForm(Database& main, int engineId, const QList<TCom>& fields,
                                         const QString& templateKey);

// Where a new engine goes: each value is written only when it is 0 or more.
struct NewEngineTarget {
    int dq = -1;
    int hy = -1;
};

// Stores the form: a new engine (engineId 0) gets a new id and a group id of its own and takes
// the target's category values; an existing one is updated in place. The state goes back to
// waiting. Only columns of the engine table receive templates; every value is a bound parameter.
// Returns the engine id, 0 on a database error.
int SaveEngineForm(Database& main, const EngineForm& form, int engineId, const NewEngineTarget& target,
                   const QString& templateKey);

// The checks of OK, in order.
enum class EngineFormCheck { Ok, NameEmpty, ListUrlEmpty, StartPageTooLarge, PageCountEmpty };
// openedAsCategory: the editor was opened from the category list; pageCountText: the text of
// the page count box.
EngineFormCheck CheckEngineForm(const EngineForm& form, bool openedAsCategory, const QString& pageCountText);
QString EngineFormCheckMessage(EngineFormCheck check);

// The test of one template on a page: alternatives split at "||", the first non-empty result
// wins; "(:SP:)" marks a plain cut between a start and an end text, anything else is an
// expression whose group 1 of every match is joined with "^". The result is not cleaned.
QString TestMatch(const QString& page, const QString& templ);
// A test row's shown result: the unescaped template matched and cleaned (limit 8000).
QString TestMatchResult(const QString& page, const QString& storedTemplate);

// The page count of a list page by the setting maxpagecs (expressions separated by ","): the
// digit value of group 1 of the first expression that matches; nothing when none does.
std::optional<int> DetectMaxPage(const QString& page, const QString& maxpagecs);

// A template made from the label words of a field (comma-separated) found on a page; empty when
// no label gives one. Byte positions and lengths count GBK bytes.
QString GenerateTemplate(const QString& page, const QString& keywords);

// The automatic setup after its input checks. fetch returns the decoded page of an address
// (empty when the fetch failed); detail tells a detail page from a list or category page.
struct AutoSetupInput {
    QString listUrl;          // trimmed
    QString indexUrl;         // trimmed
    QString tableTemplate;
    bool pageCountEmpty = false;
    QString maxpagecs;
    QList<TCom> fields;
    QStringList templates;    // current template of each field, same order
};
struct AutoSetupResult {
    bool stopped = false;     // the category page gave nothing
    std::optional<int> pageCount;
    QStringList templates;    // the templates afterwards (generated ones filled in)
    bool generated = false;   // templates were generated from a sample page
    QString sampleUrl;        // the address of the sample page
};
using PageFetch = std::function<QString(const QString& address, bool detail)>;
AutoSetupResult RunAutoSetup(const AutoSetupInput& input, const PageFetch& fetch);

// The column name a template row may write: a plain identifier that is a column of engine.
bool IsEngineTemplateColumn(Database& main, const QString& column);

} // namespace torvane
