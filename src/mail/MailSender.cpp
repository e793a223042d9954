/*
 * Checks a mail, connects to the SMTP server and sends the mail through libcurl. SendMailMessage
 * first runs CheckMailMessage, then ConnectMailServer to learn what the server offers, and then
 * opens a second session whose encryption and login follow from that answer. SmtpSession wraps one
 * curl handle for either step and reads the server's replies from curl's debug output. The parsing
 * and encoding helpers turn user input into what SMTP and the mail headers accept. Failures of
 * SendMailMessage are also kept in a mutex-guarded text that LastMailError returns.
 */
#include "mail/MailSender.h"

#include "base/TextUtil.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace torvane {

namespace {

// The reason of a failed attempt in the user's words; the server's line or the library's text
// follows it. The SMTP reply code decides where the server refused, the library's code otherwise.
QString MailFailureReason(CURLcode rc, const QString& refusal)
{
    // This first switch holds the codes that name the cause by themselves. The vaguer ones wait
    // until the reply code has been tried: a receive error after "550 User unknown" is reported as
    // a refused mail, not as a broken connection.
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到服务器");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("无法连接到服务器");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("连接服务器超时");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("认证失败");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("服务器证书验证失败");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("服务器拒绝加密连接");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("加密连接失败");
    default:
        break;
    }
    // Without a refusal this is empty, matches none of the tests and falls through to the last
    // switch.
    const QString code = refusal.left(3);
    // The login codes must be tested before the general 5 below, which would swallow them.
    if (code == QLatin1String("535") || code == QLatin1String("534") || code == QLatin1String("538"))
        return QStringLiteral("认证失败");
    if (code == QLatin1String("530"))
        return QStringLiteral("服务器要求先登录");
    if (code.startsWith(QLatin1Char('5')))
        return QStringLiteral("服务器拒绝了邮件");
    if (code.startsWith(QLatin1Char('4')))
        return QStringLiteral("服务器暂时不能接收邮件");
    switch (rc) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("与服务器的连接中断");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("服务器应答不正确");
    default:
        return QStringLiteral("发送过程出错");
    }
}

// Guards g_lastError, since a send and LastMailError may run on different threads.
std::mutex g_lastErrorMutex;
QString g_lastError;

void setLastError(const QString& e)
{
    std::lock_guard<std::mutex> lock(g_lastErrorMutex);
    g_lastError = e;
}

// A character that GBK lacks does not survive the round trip, so the comparison fails and the
// callers turn to UTF-8.
bool fitsGbk(const QString& text)
{
    return FromGbk(ToGbk(text)) == text;
}

// The bytes of a text in the charset chosen for it.
QByteArray encodeText(const QString& text, bool gbk)
{
    return gbk ? ToGbk(text) : text.toUtf8();
}

// A line break inside a header value would end the header and start another one. Each control
// character becomes one blank, so the length stays the same.
QString withoutControls(const QString& text)
{
    QString t = text;
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return t;
}

// Address of "Name <addr>" or of a bare address, trimmed.
QString addressPart(const QString& piece)
{
    const QString t = piece.trimmed();
    const qsizetype open = t.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && t.endsWith(QLatin1Char('>')))
        return t.mid(open + 1, t.size() - open - 2).trimmed();
    return t;
}

// A loose test that asks for no @ sign; singleMailAddress judges the form. What it keeps out are
// blanks, control characters and brackets, which would break the <address> form used in the SMTP
// commands.
bool cleanAddress(const QString& a)
{
    if (a.isEmpty())
        return false;
    for (QChar c : a)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    return true;
}

// The host is put into a URL, where a slash, an @ or a colon would change the meaning of the rest.
// Non-ASCII host names are refused.
bool hostCharacters(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (QChar c : host) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                        || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

// One curl easy handle with the server's answers collected as they arrive.
class SmtpSession {
public:
    // The handle can be null, so callers test handle() before setup. The error buffer starts empty
    // so that perform can tell whether curl wrote a text into it.
    explicit SmtpSession(const MailTransport& transport) : m_transport(transport), m_handle(curl_easy_init())
    {
        m_error[0] = 0;
    }
    // curl keeps just pointers to the MIME tree and the lists, so the session owns them and frees
    // them at its end.
    ~SmtpSession()
    {
        if (m_mime)
            curl_mime_free(m_mime);
        for (curl_slist* l : {m_headers, m_recipients})
            if (l)
                curl_slist_free_all(l);
        if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    // A copy would free the handle and lists twice, and curl holds this object's address for its
    // callbacks.
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    CURL* handle() const { return m_handle; }

    void setup(const MailServerAddress& server)
    {
        const QString host = server.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + server.host + QLatin1Char(']')
                                                                    : server.host;
        const QByteArray url = QStringLiteral("smtp://%1:%2/").arg(host).arg(server.port).toUtf8();
        curl_easy_setopt(m_handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "smtp");
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
        // Keeps curl from using signals for its timeouts, which do not go well with threads.
        curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, long(m_transport.connectTimeoutMs));
        // curl wants whole seconds here: 2500 ms become 2, and 500 ms would become 0, so the value
        // is raised to at least 1.
        curl_easy_setopt(m_handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, m_transport.responseTimeoutMs / 1000)));
        // Together with the next option this ends a transfer that stays below one byte per second
        // for the response time.
        curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, long(qMax(1, m_transport.responseTimeoutMs / 1000)));
        curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
        // With 2 the certificate must also carry the name of the host that was asked for.
        curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_transport.caFile.isEmpty()) {
            m_caFile = QFile::encodeName(m_transport.caFile);
            curl_easy_setopt(m_handle, CURLOPT_CAINFO, m_caFile.constData());
        }
        // The server's answers come through the debug callback.
        curl_easy_setopt(m_handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(m_handle, CURLOPT_DEBUGFUNCTION, &SmtpSession::onDebug);
        curl_easy_setopt(m_handle, CURLOPT_DEBUGDATA, this);
        // curl calls the progress function just when this is 0, and through it a cancel reaches a
        // running transfer.
        curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &SmtpSession::onProgress);
        curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, this);
    }

    // Made at the first use, so text and attachment share one tree, while a session that just
    // connects has none.
    curl_mime* mime()
    {
        if (!m_mime)
            m_mime = curl_mime_init(m_handle);
        return m_mime;
    }
    void addHeader(const QByteArray& line) { m_headers = curl_slist_append(m_headers, line.constData()); }
    void addRecipient(const QString& address)
    {
        // curl_slist_append copies the string, so the temporary may go away.
        m_recipients = curl_slist_append(m_recipients, (QLatin1Char('<') + address + QLatin1Char('>')).toUtf8().constData());
    }
    // Call this after the last header, recipient and part and before perform. The lists start as
    // null and get their head with the first append; set earlier, curl would receive a null list.
    void finishMessage()
    {
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_handle, CURLOPT_MAIL_RCPT, m_recipients);
        curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, m_mime);
        // The message comes from the MIME tree and not from a read callback, so upload mode stays
        // off.
        curl_easy_setopt(m_handle, CURLOPT_UPLOAD, 0L);
    }

    // Runs the transfer; on failure *error holds the server's refusal or the library's reason.
    bool perform(QString* error)
    {
        const CURLcode rc = curl_easy_perform(m_handle);
        if (rc == CURLE_OK)
            return true;
        // A cancel is reported as this bare word, without a reason in front, so it differs from
        // every other failure text.
        if (rc == CURLE_ABORTED_BY_CALLBACK && cancelled()) {
            *error = QStringLiteral("cancelled");
            return false;
        }
        // The server's own line says most, then curl's detailed text, then the general text of the
        // code. The result reads like "认证失败：535 ...".
        QString detail;
        if (!m_refusal.isEmpty())
            detail = m_refusal;
        else if (m_error[0])
            detail = QString::fromUtf8(m_error).trimmed();
        else
            detail = QString::fromUtf8(curl_easy_strerror(rc));
        *error = MailFailureReason(rc, m_refusal) + QStringLiteral("：") + detail;
        return false;
    }

    const MailServerInfo& server() const { return m_server; }

private:
    bool cancelled() const { return m_transport.cancel && m_transport.cancel->load(); }

    // Takes one reply line. The character after the code is a hyphen on continued lines and a
    // blank on the last, and mid(4) skips either: "250-AUTH LOGIN PLAIN" gives LOGIN and PLAIN.
    void serverLine(const QString& line)
    {
        const QString code = line.left(3);
        const QString text = line.mid(4).trimmed();
        // After STARTTLS the server is greeted again and may list other login methods, so the old
        // ones go. startTls is kept on purpose of the later test: the second list usually no
        // longer names it, yet SendMailMessage has to know it was offered.
        if (code == QLatin1String("220")) {
            // A greeting, or the go-ahead for TLS: what follows is announced anew.
            m_server.authMechanisms.clear();
            m_refusal.clear();
        } else if (code == QLatin1String("250")) {
            const QString cap = text.toUpper();
            if (cap == QLatin1String("STARTTLS"))
                m_server.startTls = true;
            else if (cap.startsWith(QLatin1String("AUTH ")) || cap.startsWith(QLatin1String("AUTH=")))
                m_server.authMechanisms = cap.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        // A later refusal replaces an earlier one, and of a reply in several lines the last one
        // stays. perform looks at it just when the transfer has failed.
        if (!code.isEmpty() && (code.at(0) == QLatin1Char('4') || code.at(0) == QLatin1Char('5')))
            m_refusal = line.trimmed();
    }

    // The data may hold part of a line or several, so it is collected in m_pending, and a line is
    // passed on once its line feed has arrived. Trimming removes the carriage return.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        // Other kinds are curl's remarks and what is sent to the server, which must not be read as
        // replies.
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto* s = static_cast<SmtpSession*>(self);
        // Bound what a hostile server can make us keep.
        if (s->m_pending.size() + qsizetype(size) > 64 * 1024)
            s->m_pending.clear();
        s->m_pending.append(data, qsizetype(size));
        qsizetype end;
        while ((end = s->m_pending.indexOf('\n')) >= 0) {
            s->serverLine(QString::fromUtf8(s->m_pending.left(end)).trimmed());
            s->m_pending.remove(0, end + 1);
        }
        return 0;
    }
    // A result other than 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK, the code perform tests
    // together with the flag.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<SmtpSession*>(self)->cancelled() ? 1 : 0;
    }

    MailTransport m_transport;
    CURL* m_handle;
    // curl writes into this buffer during the transfer, so it has to live as long as the handle.
    char m_error[CURL_ERROR_SIZE];
    QByteArray m_caFile;
    QByteArray m_pending;
    QString m_refusal;
    // Filled while perform runs, so server() is meaningful after it.
    MailServerInfo m_server;
    curl_mime* m_mime = nullptr;
    curl_slist* m_headers = nullptr;
    curl_slist* m_recipients = nullptr;
};

void addTextPart(SmtpSession& s, const QString& body)
{
    QString text = body;
    // The order matters: all breaks first become a line feed, then each becomes CRLF. "a\r\nb\rc"
    // ends as "a\r\nb\r\nc"; without the first step an existing CRLF would be doubled.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const bool gbk = fitsGbk(text);
    const QByteArray bytes = encodeText(text, gbk);
    curl_mimepart* part = curl_mime_addpart(s.mime());
    // curl copies the bytes, so the local array may end with this function.
    curl_mime_data(part, bytes.constData(), size_t(bytes.size()));
    curl_mime_type(part, gbk ? "text/plain; charset=gb2312" : "text/plain; charset=utf-8");
    // Base64 carries any byte and keeps the lines short enough for mail, however long the
    // paragraphs are.
    curl_mime_encoder(part, "base64");
}

bool addAttachment(SmtpSession& s, const QString& path)
{
    curl_mimepart* part = curl_mime_addpart(s.mime());
    // This names the file, and its content is read during perform. The file must therefore stay in
    // place until the mail has gone.
    if (curl_mime_filedata(part, QFile::encodeName(path).constData()) != CURLE_OK)
        return false;
    QString name = QFileInfo(path).fileName();
    // The name is sent between quotes, where these two characters have a special meaning.
    name.replace(QLatin1Char('"'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // A long name comes back folded over several lines; the folds become blanks so that it stays
    // on one. Setting it after curl_mime_filedata replaces the name curl took from the path.
    const QByteArray encoded = EncodeMailHeaderText(name).replace("\r\n ", " ");
    curl_mime_filename(part, encoded.constData());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
    return true;
}

} // namespace

namespace {

// isLetterOrNumber accepts letters of every script, so the range test limits the part before the @
// to ASCII.
bool localPartCharacter(QChar c)
{
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringLiteral("._%+-").contains(c);
}

// A domain of two or more labels, each of letters (a site's own script too), digits and inner
// hyphens.
bool mailDomain(const QString& domain)
{
    const QStringList labels = domain.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        // split keeps empty pieces, so a doubled dot or one at either end shows up here as an
        // empty label and is refused.
        if (label.isEmpty() || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label)
            if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
                return false;
    }
    return true;
}

bool singleMailAddress(const QString& a)
{
    const qsizetype at = a.indexOf(QLatin1Char('@'));
    if (at <= 0 || a.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return false;
    const QString local = a.left(at);
    if (local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')) || local.contains(QStringLiteral("..")))
        return false;
    for (QChar c : local)
        if (!localPartCharacter(c))
            return false;
    return mailDomain(a.mid(at + 1));
}

} // namespace

// Accepts a whole list, not just one address. The test for an empty list is needed because all_of
// is true for no elements.
bool IsMailAddress(const QString& text)
{
    QStringList addresses;
    if (!ParseMailAddressList(text, &addresses) || addresses.isEmpty())
        return false;
    return std::all_of(addresses.cbegin(), addresses.cend(), singleMailAddress);
}

bool ParseMailAddressList(const QString& text, QStringList* addresses)
{
    addresses->clear();
    QString t = text;
    t.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString& piece : t.split(QLatin1Char(','))) {
        if (piece.trimmed().isEmpty())
            continue;
        // Tested on the whole piece, before addressPart drops the display name, so a control
        // character in the name is refused as well.
        for (QChar c : piece)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        const QString a = addressPart(piece);
        if (!cleanAddress(a))
            return false;
        *addresses << a;
    }
    return true;
}

// Splits "host:port" or "[IPv6]:port" and takes defaultPort when none is given. An IPv6 address
// needs its brackets: bare ::1 has two colons, is not split and then fails on its characters. *out
// is written just on success.
bool ParseMailHost(const QString& text, int defaultPort, MailServerAddress* out)
{
    const QString t = text.trimmed();
    QString host = t;
    QString port;
    bool hasPort = false;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // For "[::1]:587" the closing bracket is at 4, which leaves ::1 as the host and :587 as
        // the rest. After the bracket nothing but a colon and a port may follow.
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            port = rest.mid(1);
            hasPort = true;
        }
        for (QChar c : host)
            if (!(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) || c == QLatin1Char(':')
                  || c == QLatin1Char('.')))
                return false;
        if (host.isEmpty())
            return false;
    } else {
        if (t.count(QLatin1Char(':')) == 1) {
            host = t.section(QLatin1Char(':'), 0, 0);
            port = t.section(QLatin1Char(':'), 1);
            hasPort = true;
        }
        if (!hostCharacters(host))
            return false;
    }
    int number = defaultPort;
    if (hasPort) {
        bool ok = false;
        number = port.toInt(&ok);
        // toInt would also accept a sign, as in "+25". An empty port, as in "host:", has already
        // failed the conversion.
        for (QChar c : port)
            ok = ok && c.isDigit() && c.unicode() < 0x80;
        if (!ok)
            return false;
    }
    // The default port passes through this range test too.
    if (number < 1 || number > 65535)
        return false;
    out->host = host;
    out->port = number;
    return true;
}

// Plain ASCII goes out unchanged; other text becomes a series of base64 encoded words in one
// charset.
QByteArray EncodeMailHeaderText(const QString& text)
{
    const QString t = withoutControls(text);
    bool ascii = true;
    for (QChar c : t)
        ascii = ascii && c.unicode() < 0x80;
    // ASCII text that contains "=?" could be taken for an encoded word by the reader, so it is
    // encoded as well.
    if (ascii && !t.contains(QLatin1String("=?")))
        return t.toLatin1();
    const bool gbk = fitsGbk(t);
    const QByteArray prefix = gbk ? QByteArrayLiteral("=?gb2312?B?") : QByteArrayLiteral("=?utf-8?B?");
    // 45 bytes give 60 base64 characters: every encoded word stays within 75 characters.
    QList<QByteArray> words;
    QByteArray chunk;
    // Goes by whole characters, a surrogate pair counting as one, so none is cut between two
    // words. Thirty Chinese characters of two GBK bytes give a first word of 22, since a 23rd
    // would make 46 bytes, and a second of 8.
    for (qsizetype i = 0; i < t.size();) {
        const qsizetype len = t.at(i).isHighSurrogate() && i + 1 < t.size() ? 2 : 1;
        const QByteArray bytes = encodeText(t.mid(i, len), gbk);
        if (chunk.size() + bytes.size() > 45) {
            words << prefix + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
        i += len;
    }
    if (!chunk.isEmpty())
        words << prefix + chunk.toBase64() + "?=";
    // The folded line break and blank between encoded words are dropped by mail readers, so the
    // text joins again without gaps.
    return words.join("\r\n ");
}

// A relative path is put directly behind programDir, which must therefore end with a separator:
// "/opt/app/" and "ca.pem" give "/opt/app/ca.pem". An empty setting leaves curl's own certificate
// store in use.
MailTransport MailTransportFor(const InstallConfig& config, const QString& programDir)
{
    MailTransport t;
    const QString ca = config.mailCaFile.trimmed();
    if (!ca.isEmpty())
        t.caFile = QFileInfo(ca).isAbsolute() ? ca : programDir + ca;
    return t;
}

// Picks the account, connects and reports what the server announced, without sending any part of a
// mail. A bad address is refused before a session is made.
MailConnectResult ConnectMailServer(const MailAccount& given, int defaultPort, bool useGiven,
                                    const MailAccount& builtin, const MailTransport& transport)
{
    MailConnectResult r;
    const MailAccount& account = useGiven ? given : builtin;
    MailServerAddress server;
    if (!ParseMailHost(account.host, defaultPort, &server)) {
        r.error = QStringLiteral("邮件服务器地址不正确：") + account.host;
        return r;
    }
    SmtpSession s(transport);
    if (!s.handle()) {
        r.error = QStringLiteral("out of memory");
        return r;
    }
    s.setup(server);
    // Connects, reads the greeting, says EHLO and takes up TLS when offered; no login.
    curl_easy_setopt(s.handle(), CURLOPT_CONNECT_ONLY, 1L);
    // Encrypts when the server offers it and goes on in the clear when it does not.
    curl_easy_setopt(s.handle(), CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    r.ok = s.perform(&r.error);
    // Copied after a failure too, so r.server may hold what arrived before it.
    r.server = s.server();
    return r;
}

// Tests sender, recipients and attachment in this order and returns the first problem.
MailCheck CheckMailMessage(const MailMessage& m)
{
    if (!IsMailAddress(m.sender))
        return {QStringLiteral("发件人地址格式不正确！"), QStringLiteral("发件人地址格式不正确")};
    QStringList recipients;
    if (!IsMailAddress(m.recipients) || !ParseMailAddressList(m.recipients, &recipients) || recipients.isEmpty())
        return {QStringLiteral("收件人地址格式不正确！"), QStringLiteral("收件人地址格式不正确")};
    // An empty path means no attachment. A folder is refused like a missing file.
    if (!m.attachment.isEmpty() && !QFileInfo(m.attachment).isFile()) {
        const QString text = QStringLiteral("附件") + m.attachment + QStringLiteral("不存在，请确认选择正确的邮件附件！");
        return {text, text};
    }
    return {};
}

MailSendResult SendMailMessage(const MailMessage& m, const MailAccount& own, bool useOwn, const MailAccount& builtin,
                               const MailTransport& transport)
{
    MailSendResult r;
    // Every failed exit goes through here, so that the result and LastMailError carry the same
    // text.
    auto fail = [&r](MailFailure f, const QString& error) {
        r.ok = false;
        r.failure = f;
        r.error = error;
        setLastError(error);
        return r;
    };
    const MailCheck check = CheckMailMessage(m);
    if (!check.ok())
        return fail(MailFailure::Check, check.status);
    QStringList recipients;
    // The result can be ignored, because CheckMailMessage has just parsed the same text.
    ParseMailAddressList(m.recipients, &recipients);
    QStringList senders;
    // IsMailAddress lets a list through, but a mail has one sender, so more than one is refused
    // here.
    if (!ParseMailAddressList(m.sender, &senders) || senders.size() != 1)
        return fail(MailFailure::Check, QStringLiteral("发件人地址格式不正确"));

    const MailAccount& account = useOwn ? own : builtin;
    // This session ends with the connection test; the mail needs a new one. Both choose the
    // account by useOwn and use default port 25, so they address the same server.
    const MailConnectResult connected = ConnectMailServer(own, 25, useOwn, builtin, transport);
    if (!connected.ok)
        return fail(MailFailure::Connect, connected.error);

    MailServerAddress server;
    // ConnectMailServer has already parsed this host successfully.
    ParseMailHost(account.host, 25, &server);
    SmtpSession s(transport);
    if (!s.handle())
        return fail(MailFailure::Send, QStringLiteral("out of memory"));
    s.setup(server);
    // A server that offered STARTTLS gets no word of the message, nor the password, without TLS.
    curl_easy_setopt(s.handle(), CURLOPT_USE_SSL, long(connected.server.startTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    const QByteArray login = account.login.toUtf8();
    const QByteArray password = account.password.toUtf8();
    // Without LOGIN among the announced methods, or without a login name, the mail is sent with no
    // authentication. The names were put in upper case by serverLine, so an exact match is enough.
    if (connected.server.authMechanisms.contains(QLatin1String("LOGIN")) && !account.login.isEmpty()) {
        curl_easy_setopt(s.handle(), CURLOPT_USERNAME, login.constData());
        curl_easy_setopt(s.handle(), CURLOPT_PASSWORD, password.constData());
        // Holds curl to this one method even when the server lists others.
        curl_easy_setopt(s.handle(), CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    const QByteArray from = (QLatin1Char('<') + senders.first() + QLatin1Char('>')).toUtf8();
    curl_easy_setopt(s.handle(), CURLOPT_MAIL_FROM, from.constData());
    for (const QString& a : recipients)
        s.addRecipient(a);

    s.addHeader("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    s.addHeader("From: " + senders.first().toUtf8());
    // The parsed addresses are used, so display names the user typed do not appear in the header.
    s.addHeader("To: " + recipients.join(QStringLiteral(", ")).toUtf8());
    s.addHeader("Subject: " + EncodeMailHeaderText(m.subject));
    s.addHeader("Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@torvane>");
    s.addHeader("X-Priority: 2 (High)");
    s.addHeader("Importance: High");
    addTextPart(s, m.body);
    // The session has not connected yet, so an unreadable file ends the send before the server
    // sees any of it.
    if (!m.attachment.isEmpty() && QFileInfo(m.attachment).isFile() && !addAttachment(s, m.attachment))
        return fail(MailFailure::Send, QStringLiteral("附件") + m.attachment + QStringLiteral("无法读取"));
    s.finishMessage();

    QString error;
    if (!s.perform(&error))
        return fail(MailFailure::Send, error);
    r.ok = true;
    return r;
}

// Returns the text of the latest failed send. A successful one does not clear it, so success has
// to be read from the result's ok.
QString LastMailError()
{
    std::lock_guard<std::mutex> lock(g_lastErrorMutex);
    return g_lastError;
}

} // namespace torvane
