// Verbs for engine authors: the template language and the shared text cipher.
//   clean TEXT [--limit N]
//   match TEMPLATE [--limit N] [--file F] [--utf8]
//   links TABLETEMPLATE --url LISTURL [--file F] [--utf8]
//   company --engine ID --url URL [--file F] [--utf8]
//   cipher --encrypt TEXT | --decrypt HEX
#include "cli/Cli.h"

#include "base/DES.h"
#include "base/DownUrl.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>

namespace torvane::cli {

namespace {

// The page fetcher as the template language calls it.
QByteArray fetchPage(const QString& url, bool raw, bool referer)
{
    return raw ? GetHtmlRaw(url, referer) : GetHtml(url, QString());
}

// ---------------------------------------------------------------- arguments

bool readLimit(const CliArgs& a, int* limit, QString* error)
{
    *limit = 8000;
    if (!a.has(QStringLiteral("limit")))
        return true;
    bool ok = false;
    const int n = a.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || n < 0) {
        *error = QStringLiteral("--limit needs a number of bytes (0 or more)");
        return false;
    }
    *limit = n;
    return true;
}

// The page bytes from --file or standard input; false when the file cannot be read.
bool readPageBytes(const CliArgs& a, QByteArray* bytes)
{
    QFile f;
    if (a.has(QStringLiteral("file"))) {
        f.setFileName(a.value(QStringLiteral("file")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
    } else if (!f.open(stdin, QIODevice::ReadOnly)) {
        return false;
    }
    *bytes = f.readAll();
    return true;
}

// One output line per record: tabs and line breaks inside a value become blanks.
QString oneLine(QString v)
{
    for (QChar& c : v)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return v;
}

// ---------------------------------------------------------------- verbs

int runClean(const CliArgs& a)
{
    if (a.positional.size() != 1)
        return UsageError(QStringLiteral("clean needs one TEXT"));
    int limit = 0;
    QString error;
    if (!readLimit(a, &limit, &error))
        return UsageError(error);
    Out(CleanValue(a.positional.first(), limit));
    return 0;
}

int runMatch(const CliArgs& a)
{
    if (a.positional.size() != 1)
        return UsageError(QStringLiteral("match needs one TEMPLATE"));
    int limit = 0;
    QString error;
    if (!readLimit(a, &limit, &error))
        return UsageError(error);
    QByteArray bytes;
    if (!readPageBytes(a, &bytes)) {
        Err(QStringLiteral("torvane-cli: cannot read the page"));
        return 1;
    }
    const QString page = DecodeEnginePage(bytes, a.has(QStringLiteral("utf8")));
    Out(GetMatch(page, a.positional.first(), limit));
    return 0;
}

int runLinks(const CliArgs& a)
{
    if (a.positional.size() != 1 || !a.has(QStringLiteral("url")))
        return UsageError(QStringLiteral("links needs TABLETEMPLATE and --url LISTURL"));
    const QString url = a.value(QStringLiteral("url"));

    // The list page comes from --file or standard input; --url is the address it was read from.
    TableHooks hooks;
    QByteArray bytes;
    if (!readPageBytes(a, &bytes)) {
        Err(QStringLiteral("torvane-cli: cannot read the page"));
        return 1;
    }
    hooks.fetch = [bytes](const QString&, bool, bool) { return bytes; };
    hooks.joinUrl = &JoinUrl;
    hooks.expandPageNumber = &ExpandPageNumber;
    SeenLinks seen;
    hooks.seen = &seen;
    QStringList entries;
    hooks.queue = [&entries](const QString& address) { entries << address; };
    const bool ok = TableFX(url, a.positional.first(), false, a.has(QStringLiteral("utf8")) ? 1 : 0, hooks);
    for (const QString& e : entries)
        Out(e);
    if (!ok) {
        Err(QStringLiteral("torvane-cli: the table template failed on this page"));
        return 1;
    }
    return 0;
}

int runCompany(const CliArgs& a)
{
    if (!a.positional.isEmpty() || !a.has(QStringLiteral("engine"))
        || !a.has(QStringLiteral("url")))
        return UsageError(QStringLiteral("company needs --engine ID and --url URL"));
    bool idOk = false;
    const int id = a.value(QStringLiteral("engine")).toInt(&idOk);
    if (!idOk)
        return UsageError(QStringLiteral("--engine needs a number"));
    const QString url = a.value(QStringLiteral("url"));

    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    std::optional<TEngine> engine = LoadEngine(db.main, id, config.templateKey);
    if (!engine) {
        Err(QStringLiteral("torvane-cli: no engine with id %1").arg(id));
        return 1;
    }
    if (a.has(QStringLiteral("utf8")))
        engine->Encoding = 1;

    QByteArray bytes;
    if (a.has(QStringLiteral("file"))) {
        if (!readPageBytes(a, &bytes)) {
            Err(QStringLiteral("torvane-cli: cannot read the page"));
            return 1;
        }
    } else {
        // An entry with "^" holds several addresses of one company: their pages are joined.
        const bool raw = engine->Referer && !engine->PageNoReferer;
        try {
            for (const QString& address : SplitStr(url, QStringLiteral("^")))
                bytes += fetchPage(address, raw, raw);
        } catch (const std::exception& e) {
            Err(QStringLiteral("torvane-cli: fetch failed: %1").arg(QString::fromLocal8Bit(e.what())));
            return 1;
        }
    }

    DetailHooks hooks;
    hooks.fetch = &fetchPage;
    hooks.joinUrl = &JoinUrl;
    const QString first = SplitStrPart(url, QStringLiteral("^"), 0);
    CompanyFields fields;
    if (!GetCompany(first, bytes, EngineTemplates(*engine), hooks, &fields)) {
        Err(QStringLiteral("torvane-cli: the detail page could not be analysed"));
        return 1;
    }
    // Columns of the result list: name, telephone, fax, address, postcode, contact, position,
    // mobile, business scope, e-mail, homepage, introduction, source, engine id, extra 1-8.
    static const Field order[] = {FieldName, FieldTel, FieldFax, FieldAddress, FieldPostcode, FieldLxr,
                                  FieldZw, FieldMobile, FieldJyfw, FieldEmail, FieldUrl, FieldJj};
    const int records = fields.recordCount();
    for (int k = 0; k < records; ++k) {
        QStringList row;
        for (Field f : order)
            row << oneLine(SplitStrPart(fields[f], QStringLiteral("^"), k));
        row << first << QString::number(engine->ID);
        for (int f = FieldCs1; f < FieldCount; ++f)
            row << oneLine(SplitStrPart(fields[Field(f)], QStringLiteral("^"), k));
        Out(row.join(QLatin1Char('\t')));
    }
    return 0;
}

int runCipher(const CliArgs& a)
{
    const bool enc = a.has(QStringLiteral("encrypt"));
    const bool dec = a.has(QStringLiteral("decrypt"));
    if (enc == dec || !a.positional.isEmpty())
        return UsageError(QStringLiteral("cipher needs --encrypt TEXT or --decrypt HEX"));
    const QString key = InstallConfig::load(ProgramDir(), false).templateKey;
    if (enc) {
        QString error;
        const QString hex = DesEncryptText(a.value(QStringLiteral("encrypt")), key, &error);
        if (!error.isEmpty()) {
            Err(error);
            return 1;
        }
        Out(hex);
        return 0;
    }
    const std::optional<QString> plain = DesDecryptText(a.value(QStringLiteral("decrypt")), key);
    if (!plain) {
        Err(QStringLiteral("torvane-cli: not a cipher text (hexadecimal blocks of 16 digits)"));
        return 1;
    }
    Out(*plain);
    return 0;
}

const CliVerb cleanVerb({QStringLiteral("clean"), QStringLiteral("TEXT [--limit N]"),
                         QStringLiteral("The field value clean-up of the template language (default limit 8000 bytes)."),
                         {Valued(QStringLiteral("limit"))},
                         runClean});
const CliVerb matchVerb({QStringLiteral("match"), QStringLiteral("TEMPLATE [--limit N] [--file F] [--utf8]"),
                         QStringLiteral("A field template over the page (file or standard input, GB18030 unless --utf8)."),
                         {Valued(QStringLiteral("limit")), Valued(QStringLiteral("file")), Flag(QStringLiteral("utf8"))},
                         runMatch});
const CliVerb linksVerb({QStringLiteral("links"), QStringLiteral("TABLETEMPLATE --url LISTURL [--file F] [--utf8]"),
                         QStringLiteral("The detail entries a table template queues for a list page, one per line."),
                         {Valued(QStringLiteral("url")), Valued(QStringLiteral("file")), Flag(QStringLiteral("utf8"))},
                         runLinks});
const CliVerb companyVerb({QStringLiteral("company"), QStringLiteral("--engine ID --url URL [--file F] [--utf8]"),
                           QStringLiteral("The records an engine's field templates cut out of a detail page, tab-separated."),
                           {Valued(QStringLiteral("engine")), Valued(QStringLiteral("url")), Valued(QStringLiteral("file")), Flag(QStringLiteral("utf8"))},
                           runCompany});
const CliVerb cipherVerb({QStringLiteral("cipher"), QStringLiteral("--encrypt TEXT | --decrypt HEX"),
                          QStringLiteral("The shared text cipher with the template key of torvane.conf."),
                          {Valued(QStringLiteral("encrypt")), Valued(QStringLiteral("decrypt"))},
                          runCipher});

} // namespace

} // namespace torvane::cli
