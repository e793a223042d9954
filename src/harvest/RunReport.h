#pragma once
// What a harvest run did with each of its engines, and what it lost: list pages walked, company
// pages fetched, records found, pages that failed (by status), list pages that gave no company
// link, company pages where the name template found nothing, pages skipped by the user, and how
// each engine ended. The run fills it as it goes (THarvestRun::report()); the console writes it
// as JSON and summary lines, the window shows it when a run ends with a problem. A run whose
// report is not clean lost something, and the command line exits 1 for it.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace torvane {

// How an engine's part of the run ended.
enum class EngineEnd {
    NotReached, // the run ended before it was handed out
    Running,    // still being walked (a report taken during the run)
    Finished,   // its walk reached the end
    Stopped,    // the user (or a signal) stopped the run while it was walked
    Paused,     // paused on a problem (problem says which); resumes before the problem page
    Refused,    // not walked: its addresses are not web addresses
    Elsewhere,  // another harvest holds it
};

// The fields whose share of the stored records the report gives.
inline const char* const kReportFields[] = {"name", "tel", "mobile", "email", "address", "contact"};
inline constexpr int kReportFieldCount = 6;

struct EngineReport {
    int engineId = 0;
    QString engineName;
    int listPages = 0;       // list pages fetched and analysed
    int companyPages = 0;    // company entries fetched and analysed (failed ones included)
    int records = 0;         // records found (and stored unless the save failed)
    int retriedPages = 0;    // kept company pages of an earlier run fetched again
    int keptPages = 0;       // failed company pages kept for the next run
    int emptyListPages = 0;  // list pages inside the list that gave no company link
    int pagesWithoutName = 0; // company pages fetched whose name template found nothing
    QMap<QString, int> failedByStatus; // "403", "500", "network", "certificate", "capped", ...
    QStringList skippedPages; // list pages the user skipped ("跳过失败页面"), not walked
    int fieldCounts[kReportFieldCount] = {}; // records that have the field, in kReportFields order
    EngineEnd end = EngineEnd::NotReached;
    QString problem;         // why it paused (or was refused), the program's own text
    QString problemAddress;  // the page it paused on
    bool nameTemplateFlagged = false; // the name template found nothing on most company pages

    int failedPages() const;
    // Nothing lost: no failed page, no empty list page inside the list, no flag, no pause on a
    // problem, no skipped page.
    bool clean() const;
};

struct RunReport {
    QList<EngineReport> engines; // in the order the run took them
    int savedRecords = 0;
    qint64 pagesFetched = 0;
    qint64 pagesFailed = 0;
    double seconds = 0;
    bool saveFailed = false;     // records found but not stored

    bool clean() const;
    // The report of one engine, made when first asked for.
    EngineReport& engine(int engineId, const QString& name);
    const EngineReport* find(int engineId) const;
    // Merges another run's report (a worker runs one run per claimed engine).
    void merge(const RunReport& other);
};

// The Chinese text of how an engine ended ("搜索完成", "已暂停：…").
QString EngineEndText(const EngineReport& e);
// The report as JSON: {"engines": [...], "totals": {...}, "clean": bool}.
QJsonObject RunReportJson(const RunReport& report);
// One line per engine that did not finish cleanly (empty when all did), for the console.
QStringList RunReportProblemLines(const RunReport& report);

} // namespace torvane
