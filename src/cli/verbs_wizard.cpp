// Verbs for new engines: the wizard's analysis of a site and the tokenizer's items of a page.
//   wizard URL [--referer] [--debug] [--next-page URL]
//          [--save --category KIND:ID --name NAME --pages N [--force]] [--verbose | --quiet]
//   tokens FILE [--utf8]
#include "cli/Cli.h"
#include "cli/Progress.h"

#include "base/PublicSys.h"
#include "base/TextUtil.h"
#include "engines/EngineEditor.h"
#include "engines/EngineFile.h"
#include "engines/HTMLPars.h"
#include "harvest/EngineWizard.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QFile>
#include <QObject>

namespace torvane::cli {

namespace {

// Prints a page as the tokenizer sees it, one item a line with the kind in front. Items go to the
// standard output and complaints about the page to the error output, so the list can be piped on
// by itself.
int runTokens(const CliArgs& args)
{
    if (args.positional.size() != 1)
        return UsageError(QStringLiteral("tokens needs one FILE"));
    QFile f(args.positional.at(0));
    if (!f.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("torvane-cli: cannot read ") + args.positional.at(0));
        return 1;
    }
    THTMLParser parser;
    parser.setText(DecodePage(f.readAll(), args.has(QStringLiteral("utf8"))));
    // Set before parse, because the complaints arise while it runs. The text at fault is shortened
    // through GbkLeft with a limit of 80 to keep the message readable.
    parser.setErrorCallback([](const QString& message, const QString& text) {
        Err(QStringLiteral("torvane-cli: %1: %2").arg(message, BackslashEscaped(GbkLeft(text, 80))));
    });
    parser.parse();
    for (const THTMLItem& item : parser.items()) {
        switch (item.kind) {
        case THTMLItem::Text:
            Out(QStringLiteral("text\t") + BackslashEscaped(item.text));
            break;
        case THTMLItem::Comment:
            Out(QStringLiteral("comment\t") + BackslashEscaped(item.text));
            break;
        case THTMLItem::ServerScript:
            Out(QStringLiteral("script\t") + BackslashEscaped(item.text));
            break;
        case THTMLItem::Tag: {
            // The name and each attribute are escaped one by one and the tabs added afterwards, so
            // a tab that separates fields is not itself escaped. A tag a with href x gives the
            // fields "tag", "a" and "href=x".
            QString line = QStringLiteral("tag\t") + BackslashEscaped(item.name);
            for (const THTMLParam& p : item.params)
                line += QLatin1Char('\t') + BackslashEscaped(p.name) + QLatin1Char('=') + BackslashEscaped(p.value);
            Out(line);
            break;
        }
        }
    }
    return 0;
}

// The status line's name of a step of the analysis.
QString stepText(WizardStep step, int number, int count)
{
    // There is no default branch, so a compiler can warn when a step is added to WizardStep
    // without a text. The number is used by the list and company page steps, the count only by the
    // latter.
    switch (step) {
    case WizardStep::FetchCategoryPage:
        return QStringLiteral("fetching the category page");
    case WizardStep::AnalyseLinks:
        return QStringLiteral("analysing links");
    case WizardStep::FetchListPage:
        return QStringLiteral("fetching list page %1").arg(number);
    case WizardStep::FetchCompanyPage:
        return QStringLiteral("fetching company page %1 of %2").arg(number).arg(count);
    case WizardStep::BuildTemplates:
        return QStringLiteral("building templates");
    case WizardStep::CheckEngine:
        return QStringLiteral("checking the templates");
    }
    return QString();
}

// Works in stages: the arguments are checked, the databases opened, the site analysed, the results
// and the check printed, and with --save the engine stored. All that can be refused cheaply is
// refused before the first page is fetched. Exit code 0 needs a passed check, or --save with
// --force.
int runWizard(const CliArgs& args)
{
    if (args.positional.size() != 1)
        return UsageError(QStringLiteral("wizard needs one URL"));
    const QString address = args.positional.at(0).trimmed();
    if (address.isEmpty())
        return UsageError(QStringLiteral("请先输入网址"));
    const bool save = args.has(QStringLiteral("save"));
    int kind = 0, categoryId = 0, pages = 0;
    // Tested on the text as typed, before TrimControls could strip the control characters this
    // test is meant to report. It also runs without --save, where a missing name reads as empty
    // and must pass so that the analysis can go on.
    if (!IsOneLineName(args.value(QStringLiteral("name"))))
        return UsageError(QStringLiteral("--name must be one line without control characters"));
    const QString name = TrimControls(args.value(QStringLiteral("name")));
    if (save) {
        // "1:23" gives kind 1 and category 23. ParseCategory may accept other kinds, but an engine
        // can be stored only under a trade or a region, so anything except 0 and 1 is turned down
        // here.
        if (!ParseCategory(args.value(QStringLiteral("category")), &kind, &categoryId) || (kind != 0 && kind != 1))
            return UsageError(QStringLiteral("--save needs --category KIND:ID with KIND 0 (trade) or 1 (region)"));
        if (name.isEmpty())
            return UsageError(QStringLiteral("--save needs --name NAME"));
        bool ok = false;
        // A missing --pages or a text like "3a" leaves ok false. The separate test for pages <= 0
        // catches "0" and "-2", which do convert.
        pages = args.value(QStringLiteral("pages")).toInt(&ok);
        if (!ok || pages <= 0)
            return UsageError(QStringLiteral("--save needs --pages N (1 or more)"));
    } else if (args.has(QStringLiteral("category")) || args.has(QStringLiteral("name")) || args.has(QStringLiteral("pages"))
               || args.has(QStringLiteral("force"))) {
        return UsageError(QStringLiteral("--category, --name, --pages and --force belong to --save"));
    }

    // The databases are needed even without --save, because the template fields and the wizard's
    // keywords are read from the main one.
    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    // Checked before the pages are fetched: an engine stored under a category that no tree shows
    // could never be found again.
    if (save) {
        CategoryTarget target;
        (kind == 0 ? target.hy : target.dq) = categoryId;
        // Tells the two causes of a false result apart: set, the query ran and the category does
        // not exist; not set, the categories could not be read and the database error is shown.
        bool queried = false;
        if (!CategoryTargetExists(db.main, target, &queried)) {
            Err(queried ? QStringLiteral("torvane-cli: nothing saved, there is no category %1:%2").arg(kind).arg(categoryId)
                        : QStringLiteral("torvane-cli: the categories could not be read: ") + db.main.lastError());
            return 1;
        }
    }
    // The order of this list matters to the end of the function: fieldResults is matched to it by
    // position, so the list must not be sorted or filtered after the wizard has been built from
    // it.
    const QList<TCom> fields = LoadTemplateFields(db.main);
    TEngineWizard wizard(fields, LoadWizardKeywords(db.main));
    WizardOptions options;
    options.referer = args.has(QStringLiteral("referer"));
    options.debug = args.has(QStringLiteral("debug"));

    // Declared before the progress line, whose text function holds a reference to it and reads it
    // at each redraw. It starts with the first step, so the line has a text before the wizard
    // reports anything.
    QString step = stepText(WizardStep::FetchCategoryPage, 0, 0);
    ProgressLine progress(ProgressModeOf(args), [&] {
        return QStringLiteral("%1 | %2").arg(step, ClockText(progress.elapsedMs() / 1000));
    });
    // Runs on this thread only: the wizard's steps reach it through the relay. The tick shows a
    // new step at once instead of at the next regular redraw.
    const auto enter = [&](const QString& text) {
        step = text;
        progress.detail(text);
        progress.tick();
    };
    // The analysis touches no database and runs on a thread of its own, so that the status line
    // moves while a page is fetched; its log lines and steps are handed to this thread in order.
    QObject relay;
    WizardHooks hooks;
    // The line is captured by value, as the queued call runs later, when the worker's own string
    // may be gone. The call runs on the thread relay was created on, so progress is not touched by
    // two threads.
    hooks.log = [&relay, &progress](const QString& line) {
        QMetaObject::invokeMethod(&relay, [&progress, line] { progress.result(line); }, Qt::QueuedConnection);
    };
    // The step's text is built on the worker and carried along in the call, while the assignment
    // to step happens in enter on this thread. That is why the string needs no lock.
    hooks.step = [&relay, &enter](WizardStep s, int number, int count) {
        QMetaObject::invokeMethod(&relay, [&enter, text = stepText(s, number, count)] { enter(text); }, Qt::QueuedConnection);
    };

    // Written by the worker and read only after RunWithProgress has returned. It starts as Failed,
    // so a run that sets nothing is not taken for a success.
    TEngineWizard::Outcome outcome = TEngineWizard::Outcome::Failed;
    RunWithProgress(progress, [&] { outcome = wizard.run(address, options, hooks); });
    // The wizard could not find the next list page by itself and asks for it. Without --next-page
    // the question is printed and the verb ends, so the user can repeat it with the answer.
    if (outcome == TEngineWizard::Outcome::NeedNextPage) {
        if (!args.has(QStringLiteral("next-page"))) {
            progress.finish();
            Out(QStringLiteral("企业列表模板分析失败!"));
            Err(QStringLiteral("torvane-cli: %1 (--next-page URL)").arg(NextPagePrompt()));
            return 1;
        }
        const QString next = args.value(QStringLiteral("next-page")).trimmed();
        if (next.isEmpty()) {
            progress.finish();
            return UsageError(NextPageEmptyMessage());
        }
        // resume continues on the same wizard object, so the pages already analysed are not
        // started over. One answer is given; should it ask again, the outcome is still not Done
        // and the verb ends below with exit code 1.
        RunWithProgress(progress, [&] { outcome = wizard.resume(next, hooks); });
    }
    if (outcome != TEngineWizard::Outcome::Done) {
        progress.finish();
        return 1;
    }

    // Results go through progress for as long as the status line is active. Out and Err are used
    // directly only after progress.finish(), so a message does not run into the status line.
    progress.result(QStringLiteral("list-template\t") + wizard.listTemplate());
    progress.result(QStringLiteral("detail-pattern\t") + wizard.detailPattern());
    // Prints one line per template field, also for a field whose template is empty, so the output
    // has the same fields for each site.
    for (qsizetype i = 0; i < fields.size(); ++i)
        progress.result(fields.at(i).fieldname + QLatin1Char('\t') + wizard.fieldResults().value(i));
    // The engine's own check: per field the sample pages where its template found a value, per
    // list page the company pages the table template found against the company links shown.
    const WizardCheck& engineCheck = wizard.check();
    // Four pages with a value out of five samples print as "4/5". The links lines below read the
    // same way: 8 found of 10 shown is "8/10".
    for (const WizardFieldCount& f : engineCheck.fields)
        progress.result(
            QStringLiteral("check\t%1\t%2/%3").arg(f.fieldname).arg(f.pagesWithValue).arg(engineCheck.samplePages));
    for (const WizardListCount& l : engineCheck.lists)
        progress.result(QStringLiteral("links\t%1\t%2/%3").arg(l.address).arg(l.found).arg(l.shown));
    // Kept as a function because the failures are printed at two places, on the refusal and after
    // a forced save, each time once the status line is finished.
    const auto sayFailures = [&engineCheck] {
        for (const QString& failure : engineCheck.failures())
            Err(QStringLiteral("torvane-cli: ") + failure);
    };
    // --force counts only together with --save. A plain analysis that fails its check has printed
    // its templates by now and still ends with exit code 1.
    if (!engineCheck.passed() && !(save && args.has(QStringLiteral("force")))) {
        progress.finish();
        sayFailures();
        if (save)
            Err(QStringLiteral("torvane-cli: nothing saved, the engine failed its check (--force saves it all the same)"));
        return 1;
    }
    if (!save) {
        progress.finish();
        return 0;
    }

    // Stored as the engine editor stores a new category engine holding the wizard's results.
    EngineForm form;
    // The form gets the address the user gave as its index page and the derived list template as
    // its list address. The detail pattern goes into tableTemplate, and the referer choice is kept
    // so that the harvest asks for pages as the wizard did.
    form.kind = 0;
    form.name = name;
    form.indexUrl = address;
    form.listUrl = wizard.listTemplate();
    form.tableTemplate = wizard.detailPattern();
    form.pageCount = pages;
    form.referer = options.referer;
    // The harvest reads the pages in the character set the site declared to the wizard.
    form.encoding = wizard.siteEncoding();
    // The same pairing by position as in the printed results, now stored under the field's name.
    for (qsizetype i = 0; i < fields.size(); ++i)
        form.templates.insert(fields.at(i).fieldname, wizard.fieldResults().value(i));
    // The editor's rules may refuse what the engine's own check let through, and --force does not
    // skip them. The page count is handed over as text again.
    const EngineFormCheck check = CheckEngineForm(form, true, QString::number(pages));
    if (check != EngineFormCheck::Ok) {
        progress.finish();
        Err(QStringLiteral("torvane-cli: ") + EngineFormCheckMessage(check));
        return 1;
    }
    // The kind picks the one member that receives the category, hy for 0 and dq for 1; the other
    // keeps its initial value. This is the same choice as in the category test above, so the
    // engine goes where that test looked.
    NewEngineTarget target;
    (kind == 0 ? target.hy : target.dq) = categoryId;
    enter(QStringLiteral("saving"));
    const int id = SaveEngineForm(db.main, form, 0, target, config.templateKey);
    progress.finish();
    // After a forced save this still tells what failed, so the user knows that the stored engine
    // needs work. It goes to the error output and leaves the id as the last line of the standard
    // output.
    sayFailures();
    // A stored engine has an id above 0; anything else is a failed save, explained by the main
    // database's last error.
    if (id <= 0) {
        Err(QStringLiteral("torvane-cli: the engine could not be stored: ") + db.main.lastError());
        return 1;
    }
    Out(QStringLiteral("engine %1").arg(id));
    return 0;
}

const CliVerb wizardVerb({QStringLiteral("wizard"),
                          QStringLiteral("URL [--referer] [--debug] [--next-page URL] "
                                         "[--save --category KIND:ID --name NAME --pages N [--force]] [--verbose | --quiet]"),
                          QStringLiteral("derive an engine's templates from a category page (--next-page answers "
                                         "the question for the next list page); the engine's templates are then run over the "
                                         "pages read and the found values counted per field (lines check and links); "
                                         "a company-name template that finds nothing or a list template that finds "
                                         "fewer company pages than the page shows fails with exit 1; --save stores it "
                                         "as a new engine (KIND 0 trade, 1 region) and prints its id last, after a "
                                         "failed check only with --force"),
                          {Flag(QStringLiteral("referer")), Flag(QStringLiteral("debug")), Valued(QStringLiteral("next-page")),
                           Flag(QStringLiteral("save")), Valued(QStringLiteral("category")), Valued(QStringLiteral("name")),
                           Valued(QStringLiteral("pages")), Flag(QStringLiteral("force")), VerboseOption(), QuietOption()},
                          runWizard});
// Takes no database and no network, only a file, so a saved page can be examined on its own.
// Without --utf8 the bytes are decoded as GB18030.
const CliVerb tokensVerb({QStringLiteral("tokens"), QStringLiteral("FILE [--utf8]"),
                          QStringLiteral("the HTML tokenizer's items of a page (GB18030, --utf8: UTF-8), one per "
                                         "line: text, tag with its attributes, comment, script"),
                          {Flag(QStringLiteral("utf8"))}, runTokens});

} // namespace

} // namespace torvane::cli
