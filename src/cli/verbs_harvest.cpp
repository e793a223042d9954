// Verbs that run the harvest without windows and read what it stored.
//   harvest [--engine ID ...] [--category KIND:ID] [--scheduled] [--keyword K [--region R]]
//           [--skip-failed-page] [--report FILE]
//   harvest --worker [--engine ID ... | --category KIND:ID] [--exit-when-idle] [--report FILE]
//   records --engine ID
#include "cli/Cli.h"
#include "cli/HarvestLock.h"
#include "cli/Progress.h"

#include "base/EndSignals.h"
#include "base/PublicSys.h"
#include "companies/ResultPage.h"
#include "engines/EngineList.h"
#include "export/PartFile.h"
#include "harvest/MainThread.h"
#include "harvest/RunReport.h"
#include "store/Connections.h"
#include "store/EngineClaims.h"
#include "store/InstallConfig.h"
#include "store/KeptPages.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

namespace torvane::cli {

namespace {

// The console stands in for the main window: progress goes to standard error, and the run never
// performs an after-run power action.
class ConsoleOwner : public HarvestOwner {
public:
    QEventLoop loop;
    QStringList names;
    QStringList lastStatus;
    ProgressLine* progress = nullptr;

    // Follows the run's engine rows: a line per changed row.
    void watch(THarvestRun& run)
    {
        RunEngineModel* engines = &run.engineModel();
        QObject::connect(engines, &RunEngineModel::rowChanged, &loop, [this, engines](int row) {
            engineRowChanged(row, engines->engine(row), engines->statusText(row), engines->pagesText(row));
        });
    }

    void engineRowChanged(int row, const TEngine& engine, const QString& statusText, const QString& pagesText)
    {
        const QString line = QStringLiteral("%1 %2 %3").arg(statusText, pagesText).arg(engine.ResultCount);
        if (row < lastStatus.size() && lastStatus[row] != line) {
            lastStatus[row] = line;
            progress->detail(QStringLiteral("[%1] %2: %3, pages %4, records %5")
                                 .arg(engine.ID)
                                 .arg(engine.Name, statusText, pagesText)
                                 .arg(engine.ResultCount));
        }
        progress->tick();
    }
    void showStatus(const QString& text, int panel) override
    {
        if (panel == 0 && !text.isEmpty())
            progress->detail(text);
    }
    void runStateChanged(bool) override {}
    void debugLog(const QString& line) override { Err(line); }
    void runStopped(bool) override { loop.quit(); }
    void saveFailed(const QString& error) override
    {
        progress->finish();
        Err(QStringLiteral("torvane-cli: saving failed, the records could not be stored: ") + error);
    }
    void closeSys(int, int) override {}
};

// "engines 1 done, 2 running of 5 | pages 120 | records 430 (86.0/s) | failed 0 | 0:00:05"
QString HarvestStatusLine(THarvestRun& run, qint64 elapsedMs)
{
    const RunEngineModel& engines = run.engineModel();
    int done = 0, running = 0;
    for (int row = 0; row < engines.rowCount(); ++row) {
        const EngineState state = engines.engine(row).State;
        done += state == EngineState::Finished;
        running += state == EngineState::Searching;
    }
    const double seconds = qMax<qint64>(elapsedMs, 1) / 1000.0;
    return QStringLiteral("engines %1 done, %2 running of %3 | pages %4 | records %5 (%6/s) | failed %7 | %8")
        .arg(done)
        .arg(running)
        .arg(engines.rowCount())
        .arg(run.pagesFetched())
        .arg(run.recordCount())
        .arg(QString::number(run.recordCount() / seconds, 'f', 1))
        .arg(run.pagesFailed())
        .arg(ClockText(qint64(seconds)));
}

// A trade (0) or region (1) category.
bool parseTradeOrRegion(const QString& text, int* kind, int* id)
{
    return ParseCategory(text, kind, id) && (*kind == 0 || *kind == 1);
}

struct Program {
    InstallConfig config;
    Connections db;
    bool open() { return OpenProgramDatabases(&db, &config); }
};

// A run on the console: its owner, its status line, and the end signals (SIGTERM, SIGINT,
// SIGHUP), which stop it like the stop command: what was found is saved first.
struct ConsoleHarvest {
    ConsoleOwner owner;
    THarvestRun run;
    ProgressLine progress;

    ConsoleHarvest(Program& p, Settings& settings, const CliArgs& args, EndSignalWatcher& endSignals, const QString& what)
        : run(p.db.main, p.db.company, settings, owner),
          progress(ProgressModeOf(args), [this] { return HarvestStatusLine(run, progress.elapsedMs()); })
    {
        owner.progress = &progress;
        owner.watch(run);
        QObject::connect(&endSignals, &EndSignalWatcher::endRequested, &owner.loop, [this, what](int signalNumber) {
            if (!run.isRunning())
                return;
            Err(QStringLiteral("torvane-cli: %1 received, stopping the %2 and saving what was found")
                    .arg(EndSignalWatcher::signalName(signalNumber), what));
            run.stop();
        });
    }
};

// Waits up to ms while answering the end signals; false when the end was asked for.
bool pauseFor(int ms, EndSignalWatcher& endSignals)
{
    if (endSignals.received() != 0)
        return false;
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    QObject::connect(&endSignals, &EndSignalWatcher::endRequested, &wait, &QEventLoop::quit);
    wait.exec();
    return endSignals.received() == 0;
}

// The file --report names: opened (as FILE.part beside it) before the run starts, so a file that
// cannot be written ends the command before anything is harvested, and renamed over FILE when
// the run's report is written into it. Without --report it does nothing.
class ReportFile {
public:
    explicit ReportFile(const QString& path) : m_path(path), m_part(path) {}
    bool wanted() const { return !m_path.isEmpty(); }
    bool open()
    {
        QString error;
        if (!wanted() || m_part.open(&error))
            return true;
        Err(QStringLiteral("torvane-cli: the run report cannot be written: ") + error);
        return false;
    }
    bool write(const RunReport& report)
    {
        if (!wanted())
            return true;
        const QByteArray json = QJsonDocument(RunReportJson(report)).toJson(QJsonDocument::Indented);
        m_part.write(json.constData(), json.size());
        QString error;
        if (m_part.commit(&error))
            return true;
        Err(QStringLiteral("torvane-cli: the run report was not written: ") + error);
        return false;
    }

private:
    QString m_path;
    PartFile m_part;
};

// The summary lines of the engines that did not finish cleanly.
void printProblemLines(const RunReport& report)
{
    for (const QString& line : RunReportProblemLines(report))
        Out(line);
}

// A worker: takes one unfinished engine at a time through its claim, harvests it with the normal
// run and frees it, until it is stopped (or, with --exit-when-idle, until no engine is left that
// another harvest does not hold). Records that cannot be stored stay in memory and are tried
// again with growing pauses; only a stop gives them up, and says so.
int runWorker(const CliArgs& args, const QList<int>& engineIds, int kind, int categoryId, bool byCategory)
{
    EndSignalWatcher endSignals(nullptr, EndSignalWatcher::ClosedOutput::Ends);
    const HarvestLock harvestLock;
    ReportFile reportFile(args.value(QStringLiteral("report")));
    if (!reportFile.open())
        return 1;
    Program p;
    if (!p.open())
        return 1;
    Settings& settings = GlobalSettings();
    QList<int> candidates = engineIds;
    if (byCategory) {
        candidates << SelectEngineIds(p.db.main, kind == 0 ? categoryId : 0, kind == 1 ? categoryId : 0, false);
        if (candidates.isEmpty()) {
            Err(QStringLiteral("torvane-cli: the category has no engines"));
            return 1;
        }
    }
    const bool exitWhenIdle = args.has(QStringLiteral("exit-when-idle"));

    ConsoleHarvest console(p, settings, args, endSignals, QStringLiteral("worker"));
    ConsoleOwner& owner = console.owner;
    THarvestRun& run = console.run;
    ProgressLine& progress = console.progress;
    QTimer progressTimer;
    QObject::connect(&progressTimer, &QTimer::timeout, [&] { progress.tick(); });

    QElapsedTimer clock;
    clock.start();
    int engines = 0, saved = 0;
    qint64 pages = 0, failed = 0;
    int pauseMs = 1000;
    const auto growPause = [&] { pauseMs = qMin(pauseMs * 2, 60000); };
    QList<int> refusedIds; // engines the run refused to walk (their addresses are not http or https)
    // Engines that paused on a problem (a site that refuses it, a list without company links, a
    // template that stopped matching): taking them again at once would only knock on the same
    // door, so this worker leaves them to a later start.
    QList<int> pausedIds;
    RunReport report;      // the reports of every run of this worker, merged
    while (endSignals.received() == 0) {
        QString error;
        const int id = run.claims().claimNext(candidates, &error, refusedIds + pausedIds);
        if (id == 0) {
            if (!error.isEmpty()) {
                // The database is away: try again after a growing pause.
                Err(QStringLiteral("torvane-cli: cannot take an engine, trying again in %1 s: %2").arg(pauseMs / 1000).arg(error));
                if (!pauseFor(pauseMs, endSignals))
                    break;
                growPause();
                continue;
            }
            if (exitWhenIdle)
                break;
            if (!pauseFor(5000, endSignals))
                break;
            continue;
        }
        pauseMs = 1000;
        const auto e = LoadEngine(p.db.main, id, p.config.templateKey, false);
        if (!e) {
            run.claims().release(id);
            Err(QStringLiteral("torvane-cli: engine %1 cannot be read: %2").arg(id).arg(p.db.main.lastError()));
            if (!pauseFor(pauseMs, endSignals))
                break;
            growPause();
            continue;
        }
        progress.detail(QStringLiteral("[%1] %2: taken").arg(e->ID).arg(e->Name));
        owner.lastStatus = QStringList{QString()};
        if (!run.start({{*e, true}}, RunOptions{})) {
            run.claims().release(id);
            continue;
        }
        progressTimer.start(250);
        owner.loop.exec();
        progressTimer.stop();
        // The run does not walk an engine whose addresses are refused; this worker leaves it
        // alone from now on instead of taking it again and again.
        bool refused = false;
        for (const FailedListPage& f : run.failedListPages()) {
            if (!f.refused)
                continue;
            refused = true;
            refusedIds << f.engineId;
            Err(QStringLiteral("torvane-cli: engine %1 %2 not harvested: %3").arg(f.engineId).arg(f.engineName, f.reason));
        }
        if (!refused)
            ++engines;
        // What the run could not store is kept and tried again until it is stored or the worker
        // is stopped.
        pauseMs = 1000;
        while ((run.unsavedCount() > 0 || run.progressPending()) && !run.saveLeftovers()) {
            Err(run.unsavedCount() > 0 ? QStringLiteral("torvane-cli: %1 records are not stored yet, trying again in %2 s")
                                             .arg(run.unsavedCount())
                                             .arg(pauseMs / 1000)
                                       : QStringLiteral("torvane-cli: the engine's progress is not stored yet, trying again in %1 s")
                                             .arg(pauseMs / 1000));
            if (!pauseFor(pauseMs, endSignals))
                break;
            growPause();
        }
        report.merge(run.report());
        for (const EngineReport& r : run.report().engines)
            if (r.end == EngineEnd::Paused)
                pausedIds << r.engineId;
        saved += run.savedCount();
        pages += run.pagesFetched();
        failed += run.pagesFailed();
        progress.tick(true);
        progress.finish();
        if (run.unsavedCount() > 0 || run.progressPending())
            break;
    }
    const int lost = run.unsavedCount();
    if (lost > 0)
        Err(QStringLiteral("torvane-cli: stopped with %1 records that could not be stored; they are lost").arg(lost));
    run.claims().releaseAll();
    Out(QStringLiteral("worker: %1 engines, saved %2 records, fetched %3 pages, %4 failed, %5 seconds")
            .arg(engines)
            .arg(saved)
            .arg(pages)
            .arg(failed)
            .arg(QString::number(clock.elapsed() / 1000.0, 'f', 1)));
    printProblemLines(report);
    const bool reportWritten = reportFile.write(report);
    return lost > 0 || !refusedIds.isEmpty() || failed > 0 || !report.clean() || !reportWritten ? 1 : 0;
}

int runHarvest(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("harvest: unknown argument '%1'").arg(args.positional.first()));
    QList<int> engineIds;
    for (const QString& v : args.all(QStringLiteral("engine"))) {
        bool ok = false;
        engineIds << v.toInt(&ok);
        if (!ok)
            return UsageError(QStringLiteral("--engine needs a number"));
    }
    const QString category = args.value(QStringLiteral("category"));
    QString keyword = args.value(QStringLiteral("keyword"));
    const QString region = args.value(QStringLiteral("region"));
    if (!IsOneLineName(region))
        return UsageError(QStringLiteral("--region must be one line without control characters"));
    const bool keywordRun = args.has(QStringLiteral("keyword"));
    int kind = 0, categoryId = 0;
    if (!category.isEmpty() && !parseTradeOrRegion(category, &kind, &categoryId))
        return UsageError(QStringLiteral("--category needs KIND:ID with KIND 0 (trade) or 1 (region)"));
    const bool scheduled = args.has(QStringLiteral("scheduled"));
    if (args.has(QStringLiteral("report")) && args.value(QStringLiteral("report")).isEmpty())
        return UsageError(QStringLiteral("--report needs a file name"));
    const bool skipFailed = args.has(QStringLiteral("skip-failed-page"));
    if (skipFailed && (keywordRun || args.has(QStringLiteral("worker"))))
        return UsageError(QStringLiteral("--skip-failed-page takes --engine, --category or --scheduled, not --keyword or --worker"));
    if (args.has(QStringLiteral("worker"))) {
        if (scheduled || keywordRun)
            return UsageError(QStringLiteral("--worker takes --engine or --category, not --scheduled or --keyword"));
        return runWorker(args, engineIds, kind, categoryId, !category.isEmpty());
    }
    if (args.has(QStringLiteral("exit-when-idle")))
        return UsageError(QStringLiteral("--exit-when-idle belongs to --worker"));
    if (engineIds.isEmpty() && category.isEmpty() && !scheduled && !keywordRun)
        return UsageError(QStringLiteral("harvest needs --engine, --category, --scheduled or --keyword"));
    keyword = TrimControls(keyword);
    if (keywordRun && keyword.isEmpty())
        return UsageError(QStringLiteral("--keyword needs a text"));

    // SIGTERM, SIGINT and SIGHUP (a service stop, the updater, Ctrl-C, a closed terminal) stop
    // the run like the stop command: what was found is saved and both files are closed before
    // the process ends; so does SIGPIPE when the reader of the output went away (`| head`). Made
    // before the files are opened, so it outlives them.
    EndSignalWatcher endSignals(nullptr, EndSignalWatcher::ClosedOutput::Ends);
    // Held until the run's records are stored and the command returns.
    const HarvestLock harvestLock;
    ReportFile reportFile(args.value(QStringLiteral("report")));
    if (!reportFile.open())
        return 1;
    Program p;
    if (!p.open())
        return 1;
    Settings& settings = GlobalSettings();

    // The run engine list: the named engines, the category's engines, or every keyword engine.
    QList<int> ids = engineIds;
    if (!category.isEmpty())
        ids << SelectEngineIds(p.db.main, kind == 0 ? categoryId : 0, kind == 1 ? categoryId : 0, false);
    if (scheduled) {
        // The engines of the scheduled run, as the category tree's scheduled-task node lists them.
        const QList<int> planned = SelectEngineIds(p.db.main, 0, -2, false, settings.teskEngineId.get());
        if (planned.isEmpty()) {
            Err(QStringLiteral("torvane-cli: the scheduled run has no engines (TeskEngineId is empty)"));
            return 1;
        }
        ids << planned;
    }
    if (keywordRun && engineIds.isEmpty() && category.isEmpty() && !scheduled)
        ids = SelectEngineIds(p.db.main, 0, 0, true);
    if (skipFailed) {
        // Each engine that paused on a page that keeps failing goes on after that page; the
        // skipped address stays on record and this run's report names it.
        QList<int> seen;
        for (int id : ids) {
            if (seen.contains(id))
                continue;
            seen << id;
            const auto e = LoadEngine(p.db.main, id, p.config.templateKey, false);
            if (!e) {
                Err(QStringLiteral("torvane-cli: no engine with id %1").arg(id));
                return 1;
            }
            if (e->FailUrl.isEmpty())
                continue;
            const SkipOutcome skip = SkipFailedPage(p.db.main, id);
            if (!skip.ok) {
                Err(QStringLiteral("torvane-cli: engine %1 %2: the failed page was not skipped: %3").arg(id).arg(e->Name, skip.error));
                return 1;
            }
            Out(QStringLiteral("engine %1 %2: skipped failed page %3 (%4)").arg(id).arg(e->Name, skip.skipped, skip.reason));
        }
    }
    // Loaded after any skip, so the run starts from the engines' present progress.
    QList<RunEngine> rows;
    for (int id : ids) {
        const auto e = LoadEngine(p.db.main, id, p.config.templateKey, keywordRun);
        if (!e) {
            Err(QStringLiteral("torvane-cli: no engine with id %1").arg(id));
            return 1;
        }
        rows.append({*e, true});
    }

    ConsoleHarvest console(p, settings, args, endSignals, QStringLiteral("run"));
    ConsoleOwner& owner = console.owner;
    THarvestRun& run = console.run;
    ProgressLine& progress = console.progress;
    for (qsizetype i = 0; i < rows.size(); ++i)
        owner.lastStatus << QString();
    RunOptions options;
    options.keywordRun = keywordRun;
    options.keyword = keyword;
    options.lastKeyword = settings.lastKey.get();
    options.region = region;

    QElapsedTimer clock;
    clock.start();
    // A signal that came while the files were opened ends the command before any run starts.
    const bool ending = endSignals.received() != 0;
    const bool started = !ending && run.start(rows, options);
    if (keywordRun)
        WriteSetting(p.db.company, QStringLiteral("lastKey"), keyword);
    if (started) {
        QTimer progressTimer; // the status line moves on while no row changes
        QObject::connect(&progressTimer, &QTimer::timeout, [&] { progress.tick(); });
        progressTimer.start(250);
        owner.loop.exec();
        progress.tick(true);
        progress.finish();
    } else if (!ending) {
        Err(QStringLiteral("Nothing to harvest: every engine is finished (reset them to harvest again)."));
    }
    // A save that failed (another program kept the database locked) is tried once more before
    // the records are given up with the process.
    if ((run.unsavedCount() > 0 || run.progressPending()) && !run.saveLeftovers()) {
        if (run.unsavedCount() > 0)
            Err(QStringLiteral("torvane-cli: %1 records were found but not stored").arg(run.unsavedCount()));
        else
            Err(QStringLiteral("torvane-cli: the records are stored, but the engines' progress could not be stored; "
                               "the next run resumes before them and counts them"));
    }
    Out(QStringLiteral("saved %1 records, fetched %2 pages, %3 failed, %4 seconds")
            .arg(run.savedCount())
            .arg(run.pagesFetched())
            .arg(run.pagesFailed())
            .arg(QString::number(clock.elapsed() / 1000.0, 'f', 1)));
    // Engines that met a list page the site did not deliver keep their place for the next run.
    for (const FailedListPage& f : run.failedListPages()) {
        if (f.refused)
            Out(QStringLiteral("engine %1 %2 not harvested: %3").arg(f.engineId).arg(f.engineName, f.reason));
        else if (!f.reason.isEmpty())
            Out(QStringLiteral("engine %1 %2 stopped on a failed list page, resumes there: %3 (%4)")
                    .arg(f.engineId).arg(f.engineName, f.address, f.reason));
        else
            Out(QStringLiteral("engine %1 %2 stopped on a failed list page, resumes there: %3").arg(f.engineId).arg(f.engineName, f.address));
    }
    const RunReport report = run.report();
    printProblemLines(report);
    const bool reportWritten = reportFile.write(report);
    // A company page that still failed is a record the run did not get, and a report that is not
    // clean names what else was lost: the run is not a success.
    return run.unsavedCount() > 0 || run.progressPending() || !run.failedListPages().isEmpty() || run.pagesFailed() > 0
            || !report.clean() || !reportWritten
        ? 1
        : 0;
}

int runRecords(const CliArgs& args)
{
    if (!args.positional.isEmpty() || args.all(QStringLiteral("engine")).size() != 1)
        return UsageError(QStringLiteral("records needs --engine ID"));
    bool ok = false;
    const int id = args.value(QStringLiteral("engine")).toInt(&ok);
    if (!ok)
        return UsageError(QStringLiteral("--engine needs a number"));
    Program p;
    if (!p.open())
        return 1;
    Query q(p.db.company, QStringLiteral("select %1 from cominfo where engineid=? order by id")
                              .arg(ResultColumns().join(QLatin1Char(','))),
            {id});
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.columnCount(); ++i) {
            QString v = q.text(i);
            v.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            values << v;
        }
        Out(values.join(QLatin1Char('\t')));
    }
    return 0;
}

// Starts the engines of a category again: their progress is reset and their records deleted.
int runResetEngines(const CliArgs& args)
{
    int kind = 0, id = 0;
    if (!args.positional.isEmpty() || args.all(QStringLiteral("category")).size() != 1
        || !parseTradeOrRegion(args.value(QStringLiteral("category")), &kind, &id))
        return UsageError(QStringLiteral("reset-engines needs --category KIND:ID (KIND 0 trade, 1 region)"));
    Program p;
    if (!p.open())
        return 1;
    bool read = true;
    const EngineReset reset = CategoryReset(p.db.main, kind, id, false, &read);
    QString error = read ? QString() : p.db.main.lastError();
    QList<EngineHold> held;
    if (!read || !ResetEngines(p.db.main, p.db.company, reset, &error, &held)) {
        // An engine that a harvest walks is left alone: its records and progress stay.
        Err(held.isEmpty() ? QStringLiteral("torvane-cli: reset failed, nothing was changed: ") + error
                           : QStringLiteral("torvane-cli: ") + error);
        return 1;
    }
    Out(QStringLiteral("reset %1 engines").arg(reset.progressEngines.size()));
    return 0;
}

const CliVerb resetVerb({QStringLiteral("reset-engines"), QStringLiteral("--category KIND:ID"),
                         QStringLiteral("reset the category's engines to their first page and delete their records"),
                         {Valued(QStringLiteral("category"))}, runResetEngines});
const CliVerb harvestVerb({QStringLiteral("harvest"),
                           QStringLiteral("[--engine ID ...] [--category KIND:ID] [--scheduled] [--keyword K [--region R]] "
                                          "[--skip-failed-page] [--worker [--exit-when-idle]] [--report FILE] [--verbose | --quiet]"),
                           QStringLiteral("harvest the engines (KIND 0 trade, 1 region; --scheduled: the engines of the "
                                          "scheduled run) and save the records; --worker: take one unclaimed engine at a time "
                                          "until stopped (or idle); --skip-failed-page: go on after the page each engine paused on; "
                                          "--report: write the run's report as JSON; Ctrl-C, SIGTERM, SIGHUP and a closed output pipe "
                                          "stop and save"),
                           {Valued(QStringLiteral("engine")), Valued(QStringLiteral("category")), Flag(QStringLiteral("scheduled")),
                            Flag(QStringLiteral("worker")), Flag(QStringLiteral("exit-when-idle")),
                            Valued(QStringLiteral("keyword")), Valued(QStringLiteral("region")),
                            Flag(QStringLiteral("skip-failed-page")), Valued(QStringLiteral("report")), VerboseOption(),
                            QuietOption()},
                           runHarvest});
const CliVerb recordsVerb({QStringLiteral("records"), QStringLiteral("--engine ID"),
                           QStringLiteral("print the stored records of an engine, tab-separated"),
                           {Valued(QStringLiteral("engine"))}, runRecords});

} // namespace

} // namespace torvane::cli
