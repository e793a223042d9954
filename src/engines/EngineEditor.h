#pragma once
// The engine editor without its window: the values of one engine as the editor shows them,
// loading and storing them and the checks of OK. The template test and the automatic setup,
// which need the matching language, are in harvest/TemplateTools.h.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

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
    QString nextUrl;            // nexturl: the next-page template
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
// ListUrlNotWeb and CompanyUrlNotWeb: an address pattern names a scheme other than http and https
// (see EngineAddressRefusal).
enum class EngineFormCheck { Ok, NameEmpty, ListUrlEmpty, ListUrlNotWeb, CompanyUrlNotWeb, StartPageTooLarge, PageCountEmpty };
// openedAsCategory: the editor was opened from the category list; pageCountText: the text of
// the page count box.
EngineFormCheck CheckEngineForm(const EngineForm& form, bool openedAsCategory, const QString& pageCountText);
QString EngineFormCheckMessage(EngineFormCheck check);

// The column name a template row may write: a plain identifier that is a column of engine.
bool IsEngineTemplateColumn(Database& main, const QString& column);

} // namespace torvane
