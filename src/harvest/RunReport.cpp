/*
 * Adds up what a run did per engine and turns it into JSON, status texts and console lines. The
 * engine entries hold the counts, and failedPages and clean are derived from them on each call, so
 * they cannot drift apart from the counts. Reports of several runs are folded together with merge
 * before they are written out. RunReportJson and RunReportProblemLines only read the report and
 * share the same clean test for an engine.
 */
#include "harvest/RunReport.h"

#include <QJsonArray>

#include <algorithm>

namespace torvane {

int EngineReport::failedPages() const
{
    // With {"403": 2, "network": 1} the result is 3; an empty map gives 0.
    int n = 0;
    for (int v : failedByStatus)
        n += v;
    return n;
}

bool EngineReport::clean() const
{
    // Of the ends, only Paused and Refused spoil the result: an engine that was stopped, not
    // reached or held elsewhere is still clean if its counts are. pagesWithoutName does not count
    // by itself either, only the flag raised for it.
    return failedPages() == 0 && emptyListPages == 0 && !nameTemplateFlagged && skippedPages.isEmpty()
        && keptPages == 0 && end != EngineEnd::Paused && end != EngineEnd::Refused;
}

bool RunReport::clean() const
{
    // A failed save outweighs clean engines. Without one, a report with no engines is clean, as
    // all_of is true for an empty list.
    if (saveFailed)
        return false;
    return std::all_of(engines.begin(), engines.end(), [](const EngineReport& e) { return e.clean(); });
}

// Looks the engine up by id alone; the name is used only when a new entry is made, so a later call
// with another name leaves the first one standing. Appending may move the list's elements, so do
// not keep the returned reference across a call that could add an engine.
EngineReport& RunReport::engine(int engineId, const QString& name)
{
    for (EngineReport& e : engines)
        if (e.engineId == engineId)
            return e;
    EngineReport e;
    e.engineId = engineId;
    e.engineName = name;
    engines.append(e);
    return engines.last();
}

// Unlike engine(), this adds nothing and gives null for an unknown id. The pointer leads into the
// list, so it is good only until the list changes.
const EngineReport* RunReport::find(int engineId) const
{
    for (const EngineReport& e : engines)
        if (e.engineId == engineId)
            return &e;
    return nullptr;
}

void RunReport::merge(const RunReport& other)
{
    for (const EngineReport& o : other.engines) {
        // Makes an empty entry for an engine this report does not have yet, so the sums below work
        // as a plain copy in that case.
        EngineReport& e = engine(o.engineId, o.engineName);
        e.listPages += o.listPages;
        e.companyPages += o.companyPages;
        e.records += o.records;
        e.retriedPages += o.retriedPages;
        e.keptPages += o.keptPages;
        e.emptyListPages += o.emptyListPages;
        e.pagesWithoutName += o.pagesWithoutName;
        // operator[] starts a missing key at 0: {"403": 2} merged with {"403": 1, "500": 4}
        // becomes {"403": 3, "500": 4}.
        for (auto it = o.failedByStatus.begin(); it != o.failedByStatus.end(); ++it)
            e.failedByStatus[it.key()] += it.value();
        e.skippedPages += o.skippedPages;
        for (int i = 0; i < kReportFieldCount; ++i)
            e.fieldCounts[i] += o.fieldCounts[i];
        // The later run tells how the engine stands now; a flag stays once raised.
        if (o.end != EngineEnd::NotReached) {
            // The three are replaced together so that a problem never stands beside an end it does
            // not belong to. A paused engine that a later run finishes loses its old problem text,
            // while a later run that did not reach it leaves the pause in place.
            e.end = o.end;
            e.problem = o.problem;
            e.problemAddress = o.problemAddress;
        }
        e.nameTemplateFlagged = e.nameTemplateFlagged || o.nameTemplateFlagged;
    }
    savedRecords += other.savedRecords;
    pagesFetched += other.pagesFetched;
    pagesFailed += other.pagesFailed;
    seconds += other.seconds;
    saveFailed = saveFailed || other.saveFailed;
}

namespace {

// The JSON spelling of each end, kept apart from the Chinese display text. The switch has no
// default, so a new EngineEnd value needs a case here and in EngineEndText, or it comes out as an
// empty string.
const char* endKey(EngineEnd end)
{
    switch (end) {
    case EngineEnd::NotReached: return "not-reached";
    case EngineEnd::Running: return "running";
    case EngineEnd::Finished: return "finished";
    case EngineEnd::Stopped: return "stopped";
    case EngineEnd::Paused: return "paused";
    case EngineEnd::Refused: return "refused";
    case EngineEnd::Elsewhere: return "elsewhere";
    }
    return "";
}

} // namespace

QString EngineEndText(const EngineReport& e)
{
    QString text;
    // NotReached and Refused share one text; only a problem, appended after the colon, tells them
    // apart on screen.
    switch (e.end) {
    case EngineEnd::NotReached: text = QStringLiteral("未搜索"); break;
    case EngineEnd::Running: text = QStringLiteral("正在搜索"); break;
    case EngineEnd::Finished: text = QStringLiteral("搜索完成"); break;
    case EngineEnd::Stopped: text = QStringLiteral("已停止"); break;
    case EngineEnd::Paused: text = QStringLiteral("已暂停"); break;
    case EngineEnd::Refused: text = QStringLiteral("未搜索"); break;
    case EngineEnd::Elsewhere: text = QStringLiteral("正在被其他程序搜索"); break;
    }
    if (!e.problem.isEmpty())
        text += QStringLiteral("：") + e.problem;
    return text;
}

QJsonObject RunReportJson(const RunReport& report)
{
    QJsonArray engines;
    // Summed from the engine entries in the loop below, whereas savedRecords, pagesFetched and
    // pagesFailed in the totals come from the report's own run-wide counters. The totals
    // "failedPages" and "pagesFailed" are therefore separate counts and need not be equal.
    int records = 0, failed = 0, empty = 0, noName = 0, kept = 0, skipped = 0;
    for (const EngineReport& e : report.engines) {
        QJsonObject failedBy;
        for (auto it = e.failedByStatus.begin(); it != e.failedByStatus.end(); ++it)
            failedBy.insert(it.key(), it.value());
        QJsonObject fields;
        // The share runs from the count to a fraction: 3 of 4 records with a phone number give
        // 0.75. The cast avoids integer division, and an engine without records gets 0.0 instead
        // of a division by zero.
        for (int i = 0; i < kReportFieldCount; ++i)
            fields.insert(QLatin1String(kReportFields[i]),
                          e.records > 0 ? double(e.fieldCounts[i]) / e.records : 0.0);
        engines.append(QJsonObject{
            {QStringLiteral("id"), e.engineId},
            {QStringLiteral("name"), e.engineName},
            {QStringLiteral("end"), QLatin1String(endKey(e.end))},
            {QStringLiteral("problem"), e.problem},
            {QStringLiteral("problemAddress"), e.problemAddress},
            {QStringLiteral("clean"), e.clean()},
            {QStringLiteral("listPages"), e.listPages},
            {QStringLiteral("companyPages"), e.companyPages},
            {QStringLiteral("records"), e.records},
            {QStringLiteral("failedPages"), e.failedPages()},
            {QStringLiteral("failedByStatus"), failedBy},
            {QStringLiteral("emptyListPages"), e.emptyListPages},
            {QStringLiteral("pagesWithoutName"), e.pagesWithoutName},
            {QStringLiteral("nameTemplateFlagged"), e.nameTemplateFlagged},
            {QStringLiteral("retriedPages"), e.retriedPages},
            {QStringLiteral("keptPages"), e.keptPages},
            {QStringLiteral("skippedPages"), QJsonArray::fromStringList(e.skippedPages)},
            {QStringLiteral("fieldShare"), fields},
        });
        records += e.records;
        failed += e.failedPages();
        empty += e.emptyListPages;
        noName += e.pagesWithoutName;
        kept += e.keptPages;
        skipped += int(e.skippedPages.size());
    }
    // The qint64 counters are passed as double, the number type of JSON, which holds whole numbers
    // exactly up to 2^53.
    const QJsonObject totals{
        {QStringLiteral("engines"), int(report.engines.size())},
        {QStringLiteral("records"), records},
        {QStringLiteral("savedRecords"), report.savedRecords},
        {QStringLiteral("pagesFetched"), double(report.pagesFetched)},
        {QStringLiteral("pagesFailed"), double(report.pagesFailed)},
        {QStringLiteral("failedPages"), failed},
        {QStringLiteral("emptyListPages"), empty},
        {QStringLiteral("pagesWithoutName"), noName},
        {QStringLiteral("keptPages"), kept},
        {QStringLiteral("skippedPages"), skipped},
        {QStringLiteral("seconds"), report.seconds},
        {QStringLiteral("saveFailed"), report.saveFailed},
    };
    return QJsonObject{{QStringLiteral("engines"), engines},
                       {QStringLiteral("totals"), totals},
                       {QStringLiteral("clean"), report.clean()}};
}

QStringList RunReportProblemLines(const RunReport& report)
{
    QStringList lines;
    for (const EngineReport& e : report.engines) {
        // The lines cover engines only, so a failed save has to be read from saveFailed: it makes
        // the whole report unclean but adds no line here.
        if (e.clean())
            continue;
        QStringList what;
        if (e.failedPages() > 0) {
            QStringList by;
            for (auto it = e.failedByStatus.begin(); it != e.failedByStatus.end(); ++it)
                by << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
            what << QStringLiteral("%1 failed pages (%2)").arg(e.failedPages()).arg(by.join(QStringLiteral(", ")));
        }
        if (e.keptPages > 0)
            what << QStringLiteral("%1 company pages kept for the next run").arg(e.keptPages);
        if (e.emptyListPages > 0)
            what << QStringLiteral("%1 list pages without company links").arg(e.emptyListPages);
        // Tied to the flag and not to the count, in step with clean(): a few pages without a name
        // are not reported as a problem.
        if (e.nameTemplateFlagged)
            what << QStringLiteral("%1 company pages without a name").arg(e.pagesWithoutName);
        for (const QString& s : e.skippedPages)
            what << QStringLiteral("skipped %1").arg(s);
        // The name and the end text go in through one arg call, so a "%1" or "%3" inside an
        // engine's name is not taken for a placeholder. Two refusals and one time-out on a
        // finished engine 7 named X give "engine 7 X: 搜索完成; 3 failed pages (403 x2, network x1)".
        QString line = QStringLiteral("engine %1 %2: %3").arg(e.engineId).arg(e.engineName, EngineEndText(e));
        if (!e.problemAddress.isEmpty())
            line += QStringLiteral(" at ") + e.problemAddress;
        if (!what.isEmpty())
            line += QStringLiteral("; ") + what.join(QStringLiteral("; "));
        lines << line;
    }
    return lines;
}

} // namespace torvane
