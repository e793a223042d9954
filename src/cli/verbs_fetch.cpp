// Verbs for addresses and pages: eval, expand, joinurl, fetch.
#include "cli/Cli.h"

#include "base/DownUrl.h"
#include "base/PublicSys.h"
#include "engines/Categories.h"
#include "harvest/ExprValue.h"
#include "harvest/UrlExpand.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"


#include <cstdio>

namespace torvane::cli {

namespace {

// Evaluates expressions, expands list-address patterns, joins links to a base address and fetches
// pages, with results on standard output. The first three hand their arguments to the harvest and
// address functions and print one line; expand opens the databases just for a region code. Fetch
// loads the stored fetch settings, makes one request and judges its FetchStatus before passing on
// the bytes. Errors go through Err with exit code 1, so the output can be piped.
int runEval(const CliArgs& p)
{
    if (p.positional.size() != 1)
        return UsageError(QStringLiteral("eval needs one EXPRESSION"));
    try {
        Out(EvaluateExpression(p.positional.at(0)));
    } catch (const ExprError& e) {
        Err(QStringLiteral("torvane-cli: the expression cannot be evaluated: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

int runExpand(const CliArgs& p)
{
    if (p.positional.size() != 1)
        return UsageError(QStringLiteral("expand needs one PATTERN"));
    // Without --page the pattern is expanded for page 1. A given number is passed on unchecked for
    // range, so 0 and negatives reach ExpandPageNumber.
    int page = 1;
    if (p.has(QStringLiteral("page"))) {
        bool ok = false;
        page = p.value(QStringLiteral("page")).toInt(&ok);
        if (!ok)
            return UsageError(QStringLiteral("--page needs a whole number"));
    }
    ExpandContext ctx;
    // The presence of --key makes this a keyword run, not its text: a key of blanks is trimmed to
    // nothing and the run is still a keyword run.
    ctx.keywordRun = p.has(QStringLiteral("key"));
    ctx.keyword = p.value(QStringLiteral("key")).trimmed();
    ctx.region = p.value(QStringLiteral("region"));
    // The region code depends on the engine, so the databases are opened only in this case.
    // Without --engine, regionCode keeps its default and the command needs no installation data.
    if (p.has(QStringLiteral("engine"))) {
        bool ok = false;
        const int engineId = p.value(QStringLiteral("engine")).toInt(&ok);
        if (!ok)
            return UsageError(QStringLiteral("--engine needs an engine id"));
        InstallConfig config;
        Connections connections;
        if (!OpenProgramDatabases(&connections, &config))
            return 1;
        ctx.regionCode = RegionCode(connections.main, ctx.region, engineId);
    }
    try {
        // Keyword and region are filled in first and the page number is worked out on that result.
        // Both steps stand inside the try, so an ExprError from either is reported.
        Out(ExpandPageNumber(ExpandKeyAndRegion(p.positional.at(0), ctx), page));
    } catch (const ExprError& e) {
        Err(QStringLiteral("torvane-cli: a computed piece cannot be evaluated: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

int runJoinUrl(const CliArgs& p)
{
    if (p.positional.size() != 2)
        return UsageError(QStringLiteral("joinurl needs BASE and LINK"));
    // The order matters: the page's own address comes first, the link found on it second.
    Out(JoinUrl(p.positional.at(0), p.positional.at(1)));
    return 0;
}

int runFetch(const CliArgs& p)
{
    if (p.positional.size() != 1)
        return UsageError(QStringLiteral("fetch needs one URL"));
    const bool raw = p.has(QStringLiteral("raw"));
    const bool referer = p.has(QStringLiteral("referer"));
    // The normal request below has no use for the flag, so it is refused instead of being dropped
    // silently.
    if (referer && !raw)
        return UsageError(QStringLiteral("--referer is an option of the raw request (--raw)"));
    const QString address = p.positional.at(0);
    // Tested before the settings are loaded and before any request is made.
    if (!IsFetchableAddress(address)) {
        Err(QStringLiteral("torvane-cli: only http and https addresses can be fetched: ") + address);
        return 1;
    }
    // Must come before the request, so that it runs with the stored settings; the size limit named
    // below is read from the current configuration too.
    LoadStoredFetchSettings();
    FetchStatus status;
    const QByteArray page = raw ? GetHtmlRaw(address, referer, &status) : GetHtml(address, QString(), &status);
    // A refused redirect is checked ahead of the general failure text so that it gets its own
    // message. The address shown is the one typed, not the redirect's target.
    if (status.notWeb) {
        Err(QStringLiteral("torvane-cli: a redirect to an address that is not http or https is not followed: ") + address);
        return 1;
    }
    if (const QString failure = FetchFailureText(status); !failure.isEmpty()) {
        Err(QStringLiteral("torvane-cli: ") + failure + QStringLiteral(" (") + address + QLatin1Char(')'));
        return 1;
    }
    // Covers a request that reports no failure and still brings no bytes.
    if (page.isEmpty()) {
        Err(QStringLiteral("torvane-cli: nothing received from ") + address);
        return 1;
    }
    // The page as received: its bytes, not re-encoded.
    std::fwrite(page.constData(), 1, size_t(page.size()), stdout);
    // Pushes the page out before the message about a cut page goes to standard error.
    std::fflush(stdout);
    // A cut page is still written as far as it came; the exit code 1 tells a script that it is
    // incomplete.
    if (status.capped) {
        Err(QStringLiteral("torvane-cli: the page is not whole, it was cut at %1 bytes").arg(CurrentFetchConfig().maxBodyBytes));
        return 1;
    }
    return 0;
}

const CliVerb evalVerb({QStringLiteral("eval"), QStringLiteral("EXPRESSION"),
                        QStringLiteral("the value of an expression of list addresses and page-count formulas"),
                        {}, runEval});
// --region without --engine supplies the region's name but no code for it.
const CliVerb expandVerb({QStringLiteral("expand"),
                          QStringLiteral("PATTERN [--page N] [--key K] [--region R --engine ID]"),
                          QStringLiteral("the list-page address of a pattern (a keyword run with --key)"),
                          {Valued(QStringLiteral("page")), Valued(QStringLiteral("key")), Valued(QStringLiteral("region")), Valued(QStringLiteral("engine"))}, runExpand});
const CliVerb joinUrlVerb({QStringLiteral("joinurl"), QStringLiteral("BASE LINK"),
                           QStringLiteral("the address of a link found on the page at BASE"),
                           {}, runJoinUrl});
const CliVerb fetchVerb({QStringLiteral("fetch"), QStringLiteral("URL [--raw] [--referer]"),
                         QStringLiteral("the page as received (--raw: the fixed raw request, --referer: "
                                        "with the address's directory as referer)"),
                         {Flag(QStringLiteral("raw")), Flag(QStringLiteral("referer"))}, runFetch});

} // namespace

} // namespace torvane::cli
