#include "base/DatabasePg.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <vector>

namespace torvane {

struct PgLink {
    // One statement at a time on the connection, from whichever thread (as SQLite's serialized
    // connections behave).
    std::recursive_mutex mutex;
    PGconn* conn = nullptr;
    int depth = 0;          // nesting of BEGIN on this connection
    bool aborted = false;   // an inner transaction rolled back: the outer one must not commit
    int changes = 0;        // rows changed by the last statement
    int lockTimeoutMs = -1; // set again after a reconnection
    QString connectionString; // what the messages of the connection are cleaned of
    ~PgLink()
    {
        if (conn)
            PQfinish(conn);
    }
};

struct PgResult {
    PGresult* res = nullptr;
    ~PgResult()
    {
        if (res)
            PQclear(res);
    }
};

namespace {

// Type ids of the built-in types read as numbers.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

QString messageOf(const PgLink& link)
{
    return PgScrubMessage(QString::fromUtf8(PQerrorMessage(link.conn)).trimmed(), link.connectionString);
}

// Where a password stands in a connection string, found by its form alone: the PASSWORD of
// scheme://USER:PASSWORD@..., the value of a password= query parameter, and the value of a
// password = option. The user part runs to the last "@" before the query, so a password with a
// raw "@" or "/" is still found (libpq would read a piece of it as the host or the port); in a
// string libpq cannot read (parsed false), to the last "@" of all, past a raw "?" as well.
QList<std::pair<qsizetype, qsizetype>> passwordSpans(const QString& s, bool parsed)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    static const QRegularExpression scheme(QStringLiteral("^\\s*postgres(?:ql)?://"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch uri = scheme.match(s);
    if (uri.hasMatch()) {
        const qsizetype start = uri.capturedEnd();
        const qsizetype query = s.indexOf(QLatin1Char('?'), start);
        qsizetype at = s.lastIndexOf(QLatin1Char('@'), query < 0 ? -1 : query);
        if (at < start && !parsed)
            at = s.lastIndexOf(QLatin1Char('@'));
        if (at > start) {
            const qsizetype colon = s.indexOf(QLatin1Char(':'), start);
            if (colon >= 0 && colon < at)
                spans.append({colon + 1, at - colon - 1});
        }
        static const QRegularExpression parameter(QStringLiteral("[?&]\\s*password\\s*=([^&]*)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        for (auto it = parameter.globalMatch(s, start); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            spans.append({m.capturedStart(1), m.capturedLength(1)});
        }
    } else {
        static const QRegularExpression option(QStringLiteral("(?:^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|\\S*)"),
                                               QRegularExpression::CaseInsensitiveOption);
        for (auto it = option.globalMatch(s); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            spans.append({m.capturedStart(1), m.capturedLength(1)});
        }
    }
    spans.removeIf([](const auto& span) { return span.second <= 0; });
    return spans;
}

// The password libpq reads from the string; *parsed false when libpq cannot read the string.
QString parsedPassword(const QString& connectionString, bool* parsed)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionString.toUtf8().constData(), &message);
    PQfreemem(message);
    *parsed = options != nullptr;
    QString value;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

// A connection the server or the network dropped is made again before the next statement that
// starts outside a transaction (inside one, the transaction is lost and its caller starts over).
bool ensureConnected(PgLink& link, QString* error)
{
    if (PQstatus(link.conn) == CONNECTION_OK)
        return true;
    if (link.depth > 0) {
        if (error)
            *error = QStringLiteral("the connection to the database server was lost during a transaction");
        return false;
    }
    PQreset(link.conn);
    if (PQstatus(link.conn) != CONNECTION_OK) {
        if (error)
            *error = messageOf(link);
        return false;
    }
    if (link.lockTimeoutMs >= 0)
        PgSetLockTimeout(link, link.lockTimeoutMs);
    return true;
}

bool resultOk(PGresult* res)
{
    const ExecStatusType st = PQresultStatus(res);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

} // namespace

bool PgConnectionHasPassword(const QString& connectionString)
{
    bool parsed = false;
    const QString password = parsedPassword(connectionString, &parsed);
    return !password.isEmpty() || !passwordSpans(connectionString, parsed).isEmpty();
}

QString PgMaskedConnection(const QString& connectionString)
{
    bool parsed = false;
    parsedPassword(connectionString, &parsed);
    QString masked = connectionString;
    QList<std::pair<qsizetype, qsizetype>> spans = passwordSpans(connectionString, parsed);
    // From the end, so the places of the earlier ones stay valid; overlapping spans are merged.
    std::sort(spans.begin(), spans.end());
    qsizetype limit = masked.size();
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
        const qsizetype end = qMin(it->first + it->second, limit);
        if (end > it->first)
            masked.replace(it->first, end - it->first, QStringLiteral("***"));
        limit = qMin(limit, it->first);
    }
    return masked;
}

QString PgScrubMessage(const QString& message, const QString& connectionString)
{
    if (connectionString.isEmpty())
        return message;
    bool parsed = false;
    const QString password = parsedPassword(connectionString, &parsed);
    const QList<std::pair<qsizetype, qsizetype>> spans = passwordSpans(connectionString, parsed);
    if (password.isEmpty() && spans.isEmpty())
        return message;
    // The password as written, as libpq decodes it, and in the form of every place it stands.
    QStringList secrets;
    if (!password.isEmpty())
        secrets << password;
    for (const auto& [start, length] : spans) {
        const QString written = connectionString.mid(start, length);
        secrets << written << QUrl::fromPercentEncoding(written.toUtf8());
        if (written.startsWith(QLatin1Char('\'')))
            secrets << written.mid(1, written.endsWith(QLatin1Char('\'')) && written.size() > 1 ? written.size() - 2 : -1);
    }
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    // Longer ones first, so no part of a longer one is left standing.
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = message;
    out.replace(connectionString.trimmed(), PgMaskedConnection(connectionString.trimmed()));
    for (const QString& secret : secrets)
        out.replace(secret, QStringLiteral("***"));
    // A quoted piece of the message that is part of the password, or stands in the string where
    // the password does (libpq quotes the token it could not read, which may be cut out of a
    // password, or run from it into what follows).
    const auto secretPiece = [&](const QString& piece) {
        if (piece.isEmpty())
            return false;
        for (const QString& secret : secrets)
            if (secret.contains(piece))
                return true;
        for (qsizetype at = connectionString.indexOf(piece); at >= 0; at = connectionString.indexOf(piece, at + 1))
            for (const auto& [start, length] : spans)
                if (at < start + length && start < at + piece.size())
                    return true;
        return false;
    };
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QString clean;
    qsizetype last = 0;
    for (auto it = quoted.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString piece = m.captured(1);
        clean += out.mid(last, m.capturedStart(1) - last) + (secretPiece(piece) ? QStringLiteral("***") : piece);
        last = m.capturedEnd(1);
    }
    return clean + out.mid(last);
}

QString PgConnectionOption(const QString& connectionString, const QString& key)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionString.toUtf8().constData(), &message);
    PQfreemem(message);
    if (!options)
        return {};
    QString value;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (key == QLatin1String(o->keyword) && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

std::shared_ptr<PgLink> PgConnect(const QString& connectionString, QString* error)
{
    // The user's string comes after the defaults, so its own connect_timeout or application_name
    // wins; the text encoding is always UTF-8.
    const QByteArray cs = connectionString.toUtf8();
    const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"10", "torvane", cs.constData(), "UTF8", nullptr};
    auto link = std::make_shared<PgLink>();
    link->connectionString = connectionString;
    link->conn = PQconnectdbParams(keys, values, 1);
    if (!link->conn || PQstatus(link->conn) != CONNECTION_OK) {
        if (error)
            *error = link->conn ? messageOf(*link) : QStringLiteral("out of memory");
        return nullptr;
    }
    // Notices (an index that exists already) are not for the terminal.
    PQsetNoticeProcessor(link->conn, [](void*, const char*) {}, nullptr);
    // Quoted texts keep backslashes literal, as in SQLite, whatever the server's default.
    PQclear(PQexec(link->conn, "set standard_conforming_strings = on"));
    return link;
}

QByteArray PgStatementText(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int next = 1;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name, its doubled quotes included.
            const qsizetype end = sql.indexOf(c, i + 1);
            qsizetype stop = end < 0 ? sql.size() - 1 : end;
            while (stop + 1 < sql.size() && sql.at(stop + 1) == c) {
                const qsizetype more = sql.indexOf(c, stop + 2);
                stop = more < 0 ? sql.size() - 1 : more;
            }
            out += sql.mid(i, stop - i + 1);
            i = stop;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out += sql.mid(i, stop - i + 1);
            i = stop;
        } else if (c == QLatin1Char('?')) {
            qsizetype j = i + 1;
            while (j < sql.size() && sql.at(j).isDigit())
                ++j;
            if (j > i + 1) {
                out += QLatin1Char('$') + sql.mid(i + 1, j - i - 1);
                next = qMax(next, sql.mid(i + 1, j - i - 1).toInt() + 1);
                i = j - 1;
            } else {
                out += QLatin1Char('$') + QString::number(next++);
            }
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

std::shared_ptr<PgResult> PgRun(PgLink& link, const QByteArray& sql, const QVariantList& params, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(link.mutex);
    link.changes = 0;
    if (link.aborted) {
        if (error)
            *error = QStringLiteral("the transaction was rolled back");
        return nullptr;
    }
    if (!ensureConnected(link, error))
        return nullptr;
    const int n = int(params.size());
    std::vector<QByteArray> texts(static_cast<size_t>(n));
    std::vector<const char*> values(size_t(n), nullptr);
    std::vector<int> lengths(size_t(n), 0);
    std::vector<int> formats(size_t(n), 0);
    std::vector<Oid> types(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const QVariant& v = params.at(i);
        if (!v.isValid() || v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Bool:
            texts[size_t(i)] = v.toBool() ? "1" : "0";
            break;
        case QMetaType::QByteArray:
            texts[size_t(i)] = v.toByteArray();
            formats[size_t(i)] = 1;
            types[size_t(i)] = kBytea;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            texts[size_t(i)] = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        default: {
            // A PostgreSQL text cannot hold U+0000 (a page may carry "&#0;"): it becomes the
            // replacement character rather than failing the whole save.
            QString t = v.toString();
            if (t.contains(QChar(0)))
                t.replace(QChar(0), QChar(0xFFFD));
            texts[size_t(i)] = t.toUtf8();
        }
        }
        values[size_t(i)] = texts[size_t(i)].constData();
        lengths[size_t(i)] = int(texts[size_t(i)].size());
    }
    auto r = std::make_shared<PgResult>();
    r->res = PQexecParams(link.conn, sql.constData(), n, types.data(), values.data(), lengths.data(), formats.data(), 0);
    if (!r->res || !resultOk(r->res)) {
        if (error)
            *error = r->res ? QString::fromUtf8(PQresultErrorMessage(r->res)).trimmed() : messageOf(link);
        if (error && error->isEmpty())
            *error = messageOf(link);
        return nullptr;
    }
    link.changes = QByteArray(PQcmdTuples(r->res)).toInt();
    return r;
}

bool PgExecScript(PgLink& link, const QString& script, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(link.mutex);
    if (link.aborted || !ensureConnected(link, error))
        return false;
    PGresult* res = PQexec(link.conn, script.toUtf8().constData());
    const bool ok = res && resultOk(res);
    if (!ok && error)
        *error = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : messageOf(link);
    PQclear(res);
    return ok;
}

bool PgTransactionCommand(PgLink& link, const char* command, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(link.mutex);
    const QByteArray c(command);
    const auto plain = [&](const char* sql) {
        PGresult* res = PQexec(link.conn, sql);
        const bool ok = res && resultOk(res);
        if (!ok && error)
            *error = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : messageOf(link);
        PQclear(res);
        return ok;
    };
    if (c == "BEGIN") {
        if (link.depth > 0) {
            ++link.depth;
            return !link.aborted;
        }
        link.aborted = false;
        if (!ensureConnected(link, error) || !plain("BEGIN"))
            return false;
        link.depth = 1;
        return true;
    }
    if (link.depth == 0) {
        if (c == "ROLLBACK")
            return true;
        if (error)
            *error = QStringLiteral("there is no transaction to commit");
        return false;
    }
    if (link.depth > 1) {
        --link.depth;
        if (c == "ROLLBACK")
            link.aborted = true;
        else if (link.aborted && error)
            *error = QStringLiteral("the transaction was rolled back");
        return c == "ROLLBACK" || !link.aborted;
    }
    link.depth = 0;
    const bool wasAborted = link.aborted;
    link.aborted = false;
    if (c == "ROLLBACK" || wasAborted) {
        if (PQstatus(link.conn) == CONNECTION_OK)
            plain("ROLLBACK");
        if (wasAborted && c != "ROLLBACK" && error)
            *error = QStringLiteral("the transaction was rolled back");
        return c == "ROLLBACK";
    }
    return plain("COMMIT");
}

int PgChanges(const PgLink& link)
{
    return link.changes;
}

void PgSetLockTimeout(PgLink& link, int ms)
{
    std::lock_guard<std::recursive_mutex> guard(link.mutex);
    link.lockTimeoutMs = ms;
    PGresult* res = PQexec(link.conn, QByteArray("set lock_timeout = " + QByteArray::number(qMax(0, ms))).constData());
    PQclear(res);
}

int PgRowCount(const PgResult& r)
{
    return PQntuples(r.res);
}

int PgColumnCount(const PgResult& r)
{
    return PQnfields(r.res);
}

QString PgColumnName(const PgResult& r, int column)
{
    const char* name = PQfname(r.res, column);
    return name ? QString::fromUtf8(name) : QString();
}

bool PgIsNull(const PgResult& r, int row, int column)
{
    return row < 0 || row >= PQntuples(r.res) || column < 0 || column >= PQnfields(r.res)
        || PQgetisnull(r.res, row, column);
}

QVariant PgValue(const PgResult& r, int row, int column)
{
    if (PgIsNull(r, row, column))
        return {};
    const char* v = PQgetvalue(r.res, row, column);
    const int len = PQgetlength(r.res, row, column);
    switch (PQftype(r.res, column)) {
    case kBool:
        return QVariant(qint64(v[0] == 't' ? 1 : 0));
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return QVariant(QByteArray(v, len).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(QByteArray(v, len).toDouble());
    case kBytea: {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
        const QByteArray b(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return QVariant(b);
    }
    default:
        return QVariant(QString::fromUtf8(v, len));
    }
}

QString PgText(const PgResult& r, int row, int column)
{
    if (PgIsNull(r, row, column))
        return {};
    if (PQftype(r.res, column) == kBool)
        return PgValue(r, row, column).toString();
    return QString::fromUtf8(PQgetvalue(r.res, row, column), PQgetlength(r.res, row, column));
}

std::string_view PgRawText(const PgResult& r, int row, int column)
{
    if (PgIsNull(r, row, column))
        return {};
    return std::string_view(PQgetvalue(r.res, row, column), size_t(PQgetlength(r.res, row, column)));
}

ColumnKind PgColumnKind(const PgResult& r, int column)
{
    if (column < 0 || column >= PQnfields(r.res))
        return ColumnKind::Unknown;
    switch (PQftype(r.res, column)) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return ColumnKind::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return ColumnKind::Real;
    case 25:   // text
    case 1043: // varchar
    case 1042: // char
        return ColumnKind::Text;
    default:
        return ColumnKind::Unknown;
    }
}

bool PgIsIdentityColumn(PgLink& link, const PgResult& r, int column)
{
    if (column < 0 || column >= PQnfields(r.res))
        return false;
    const Oid table = PQftable(r.res, column);
    const int number = PQftablecol(r.res, column);
    if (table == InvalidOid || number <= 0)
        return false;
    QString error;
    const auto found = PgRun(link, PgStatementText(QStringLiteral("select attidentity from pg_attribute "
                                                                  "where attrelid=cast(? as oid) and attnum=?")),
                             {QString::number(table), number}, &error);
    return found && PgRowCount(*found) > 0 && PgText(*found, 0, 0).size() == 1;
}

namespace {

class PgDialect final : public DialectText {
public:
    SqlDialect kind() const override { return SqlDialect::PostgreSQL; }
    QString likeOperator() const override { return QStringLiteral("ilike"); }
    QString likeEscape() const override { return QStringLiteral(" escape ''"); }
    QString insertOrIgnore(const QString& rest) const override
    {
        return QStringLiteral("insert into ") + rest + QStringLiteral(" on conflict do nothing");
    }
    QString insertOrReplace(const QString& table, const QString& key, const QStringList& columns,
                            const QString& select) const override
    {
        QStringList sets;
        for (const QString& c : columns)
            if (c.compare(key, Qt::CaseInsensitive) != 0)
                sets << c + QStringLiteral("=excluded.") + c;
        return QStringLiteral("insert into ") + table + QLatin1Char('(') + columns.join(QLatin1Char(','))
            + QStringLiteral(") ") + select + QStringLiteral(" on conflict(") + key + QStringLiteral(") do update set ")
            + sets.join(QLatin1Char(','));
    }
    QString trimFunction() const override { return QStringLiteral("btrim"); }
    QString nowSeconds() const override { return QStringLiteral("cast(extract(epoch from now()) as bigint)"); }
    QString lockRowsSkipLocked() const override { return QStringLiteral(" for update skip locked"); }
};

// A statement runs when its first row or its columns are asked for; its rows are then read from
// the whole result.
class PgStatement final : public StatementDriver {
public:
    PgStatement(std::shared_ptr<QString> error, std::shared_ptr<PgLink> link, const QString& sql, const QVariantList& params)
        : m_error(std::move(error)), m_link(std::move(link)), m_sql(PgStatementText(sql)), m_params(params)
    {
    }

    bool isValid() const override { return !m_failed; }
    bool failed() const override { return m_failed; }
    bool bind(int index, const QVariant& value) override
    {
        if (index < 0)
            return false;
        while (m_params.size() <= index)
            m_params.append(QVariant());
        m_params[index] = value;
        return true;
    }
    bool next() override
    {
        if (m_failed || (!m_result && !run()))
            return false;
        return ++m_row < PgRowCount(*m_result);
    }
    bool exec() override { return !m_failed && run(); }
    void reset() override
    {
        m_result.reset();
        m_row = -1;
        m_params.clear();
        m_failed = false;
    }
    void rewind() override
    {
        m_row = -1;
        m_failed = m_failed && !m_result;
    }
    bool describe() override { return m_result || (!m_failed && run()); }
    int columnCount() const override
    {
        // The columns are known once the statement ran: asked for before the first row, it runs
        // now and the rows are read from that result.
        if (!m_result && !m_failed)
            const_cast<PgStatement*>(this)->run();
        return m_result ? PgColumnCount(*m_result) : 0;
    }
    QString columnName(int i) const override { return columnCount() > 0 ? PgColumnName(*m_result, i) : QString(); }
    QVariant value(int i) const override { return onRow() ? PgValue(*m_result, m_row, i) : QVariant(); }
    QString text(int i) const override { return onRow() ? PgText(*m_result, m_row, i) : QString(); }
    qint64 integer(int i) const override { return value(i).toLongLong(); }
    double number(int i) const override { return value(i).toDouble(); }
    bool isNull(int i) const override { return !onRow() || PgIsNull(*m_result, m_row, i); }
    std::string_view rawText(int i) const override
    {
        return onRow() ? PgRawText(*m_result, m_row, i) : std::string_view();
    }
    bool storedAsNumber(int i) const override
    {
        const ColumnKind k = columnKind(i);
        return !isNull(i) && (k == ColumnKind::Integer || k == ColumnKind::Real);
    }
    ColumnKind columnKind(int i) const override
    {
        return m_result ? PgColumnKind(*m_result, i) : ColumnKind::Unknown;
    }
    bool isAutoIdColumn(int i) const override { return m_result && PgIsIdentityColumn(*m_link, *m_result, i); }

private:
    bool onRow() const { return m_result && m_row >= 0; }
    bool run()
    {
        m_result.reset();
        m_row = -1;
        QString error;
        m_result = PgRun(*m_link, m_sql, m_params, &error);
        if (!m_result) {
            m_failed = true;
            *m_error = error;
            return false;
        }
        return true;
    }

    std::shared_ptr<QString> m_error;
    std::shared_ptr<PgLink> m_link;
    QByteArray m_sql;
    QVariantList m_params;
    std::shared_ptr<PgResult> m_result;
    int m_row = -1;
    bool m_failed = false;
};

class PgDriver final : public DatabaseDriver {
public:
    explicit PgDriver(std::shared_ptr<PgLink> link) : m_link(std::move(link)) {}

    std::unique_ptr<StatementDriver> prepare(const QString& sql, const QVariantList& params) override
    {
        return std::make_unique<PgStatement>(errorSink(), m_link, sql, params);
    }
    bool execScript(const QString& script) override
    {
        QString error;
        if (PgExecScript(*m_link, script, &error))
            return true;
        setError(error);
        return false;
    }
    // Every transaction holds its row locks from its statements on; the nesting of a shared
    // connection is kept by the link.
    bool begin(bool) override { return command("BEGIN"); }
    bool commit() override { return command("COMMIT"); }
    bool rollback() override { return command("ROLLBACK"); }
    const DialectText& dialect() const override
    {
        static const PgDialect dialect;
        return dialect;
    }
    // A failed statement would end a transaction: the catalogue is asked instead.
    bool tableExists(const QString& table) override
    {
        return count(QStringLiteral("select count(*) from information_schema.tables where table_schema=current_schema() "
                                    "and table_name=lower(?)"),
                     {table})
            > 0;
    }
    bool columnExists(const QString& table, const QString& column) override
    {
        return count(QStringLiteral("select count(*) from information_schema.columns where table_schema=current_schema() "
                                    "and table_name=lower(?) and column_name=lower(?)"),
                     {table, column})
            > 0;
    }
    std::unique_ptr<DatabaseDriver> shareConnection() const override { return std::make_unique<PgDriver>(m_link); }
    bool sharesConnectionWith(const DatabaseDriver& other) const override
    {
        const auto* pg = dynamic_cast<const PgDriver*>(&other);
        return pg && pg->m_link == m_link;
    }
    void setBusyTimeout(int ms) override { PgSetLockTimeout(*m_link, ms); }
    int changes() const override { return PgChanges(*m_link); }

private:
    bool command(const char* sql)
    {
        QString error;
        const bool ok = PgTransactionCommand(*m_link, sql, &error);
        if (!ok)
            setError(error);
        return ok;
    }
    qint64 count(const QString& sql, const QVariantList& params)
    {
        const auto q = prepare(sql, params);
        return q->next() ? q->integer(0) : 0;
    }

    std::shared_ptr<PgLink> m_link;
};

} // namespace

std::unique_ptr<DatabaseDriver> OpenPgDatabase(const QString& connectionString, QString* error)
{
    auto link = PgConnect(connectionString, error);
    if (!link)
        return nullptr;
    return std::make_unique<PgDriver>(std::move(link));
}

} // namespace torvane
