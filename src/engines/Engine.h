#pragma once
// The in-memory engine entry of an engine-list row, loaded from one row of table `engine`.

#include <QString>

#include <optional>

namespace torvane {

// An engine's harvest state, stored as the number in column zt. A stored value outside these
// four keeps its number (and counts as not finished).
enum class EngineState : qint32 {
    Waiting = 0,   // not searched yet, or reset
    Searching = 1, // a run is walking its pages
    Paused = 2,    // a run was stopped while it was searched; resumes at its next page
    Finished = 3,  // every page of every address pattern is done; skipped until reset
};
inline qint32 StateNumber(EngineState s) { return static_cast<qint32>(s); }


class Database;
class Query;

// Fields in the order of the engine entry; column names in the comments.
struct TEngine {
    qint32 ID = 0;              // id
    QString Name;               // name
    QString TableTemplate;      // tabletemplate
    QString TableUrl;           // tableurl
    qint32 PageCount = 0;       // pagecount
    qint32 Hy = 0;              // hy
    qint32 Dq = 0;              // dq
    EngineState State = EngineState::Waiting; // zt
    qint32 ResultCount = 0;     // resultcount
    qint32 WxResult = 0;        // wxresult
    qint32 DonePages = 0;       // wcpage
    QString PageParams;         // pagecs (keyword list rows only)
    QString Cookie;             // cookie
    QString FailUrl;            // failurl: the page a run paused on (empty when none)
    QString FailWhy;            // failwhy: why that page stopped the walk
    QString NextUrl;            // nexturl: the next-page template (empty: pages by number)
    QString LastUrl;            // lasturl: the list address a walk by next-page links goes on from
    qint32 Encoding = -1;       // bm
    QString ComName;            // comname, deciphered with the template key, then unescaped
    QString ComLxr;             // the field templates below are unescaped
    QString ComZW;
    QString ComJYFW;
    QString ComTel;
    QString ComFax;
    QString ComAddress;
    QString ComPostCode;
    QString ComEmail;
    QString ComUrl;
    QString Jj;
    QString ComMobile;
    QString Cs1;
    QString Cs2;
    QString Cs3;
    QString Cs4;
    QString Cs5;
    QString Cs6;
    QString Cs7;
    QString Cs8;
    qint32 PageIndex = 0;       // PageIndex
    bool Referer = false;       // refererbz
    bool PageNoReferer = false; // PageNorefererbz
};

// Turns the stored line-break tokens of a template back into characters: every "#10" becomes a
// line feed and every "#13" a carriage return.
QString UnescapeTemplate(const QString& stored);

// Fills an entry from the current row of a query over table `engine` (select *). The company-name
// template is deciphered with the template key (a value that cannot be deciphered is kept as
// stored); the field templates are unescaped. PageParams is filled only for keyword-list rows.
TEngine EngineFromRow(const Query& row, const QString& templateKey, bool keywordList = true);

// Whether an engine's addresses may be used. A list address pattern (of tableUrl) or a company
// address pattern (a link template of the table template, or a sub-page link of the company-name
// template) that names a scheme other than http and https, such as file://, ftp:// or gopher://,
// is refused: such an engine would make the harvest read local files or speak other protocols.
// Relative addresses and addresses without a scheme (which are fetched as http) are fine. The
// engine is refused when it is imported, saved in the editor and harvested.
enum class EngineAddressFault { None, ListAddress, CompanyAddress };
EngineAddressFault CheckEngineAddresses(const QString& tableUrl, const QString& tableTemplate, const QString& comName);
QString EngineAddressFaultText(EngineAddressFault fault);
// The text of the engine's fault; empty when its addresses may be used.
QString EngineAddressRefusal(const TEngine& engine);

// Reads the engine with this id from the main database; nothing when there is no such row or the
// database fails.
std::optional<TEngine> LoadEngine(Database& main, qint32 id, const QString& templateKey,
                                  bool keywordList = true);

} // namespace torvane
