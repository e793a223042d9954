#pragma once
// Sending one message over SMTP: the address checks, the connection test and the send itself.
//
// A send connects twice: first to learn what the server offers (greeting, EHLO, STARTTLS when
// offered; no login), then to send. The second connection requires TLS when the first saw
// STARTTLS, so a password never travels in the clear to a server that offers TLS, and it
// authenticates with AUTH LOGIN only when the server announces LOGIN; otherwise it sends without
// a login. Server certificates are verified.

#include "mail/MailAccount.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace torvane {

// True when the text is one address or a list of them (as ParseMailAddressList reads it) and each
// has the usual form: a local part of letters, digits and . _ % + - (no dot first, last or twice
// in a row), one "@", and a domain of two or more dotted labels.
bool IsMailAddress(const QString& text);

// The addresses of a list separated by commas or semicolons, each trimmed; "Name <addr>" gives
// addr; empty pieces are dropped. False when a piece holds a control character, a blank or an
// angle bracket inside its address (it could change the SMTP commands or the headers).
bool ParseMailAddressList(const QString& text, QStringList* addresses);

struct MailServerAddress {
    QString host;
    int port = 25;
};
// "host", "host:port", "[v6-address]" or "[v6-address]:port"; defaultPort when none is given.
// False when the host is empty, holds characters no host name has, or the port is not 1..65535.
bool ParseMailHost(const QString& text, int defaultPort, MailServerAddress* out);

// How a connection is made.
struct MailTransport {
    QString caFile;                  // the trusted certificates (PEM), in place of the system's store
    int connectTimeoutMs = 50000;    // connecting, up to the server's greeting and EHLO
    int responseTimeoutMs = 60000;   // any one server answer, and a stalled upload
    const std::atomic<bool>* cancel = nullptr; // ends the attempt as soon as it turns true
};

// The transport of an installation: its CA file (a relative name is taken in the program
// directory) and the default time-outs.
MailTransport MailTransportFor(const InstallConfig& config, const QString& programDir);

// What a server announced.
struct MailServerInfo {
    bool startTls = false;
    QStringList authMechanisms; // upper case, from the last EHLO answer
};

struct MailConnectResult {
    bool ok = false;
    QString error;
    MailServerInfo server;
};

// Connects to the given account's host (or, with useGiven off, the built-in account's), on its
// ":port" or defaultPort: greeting, EHLO, STARTTLS when offered; then closes again. The
// connection test of the mail settings and the first step of every send.
MailConnectResult ConnectMailServer(const MailAccount& given, int defaultPort, bool useGiven,
                                    const MailAccount& builtin, const MailTransport& transport);

struct MailMessage {
    QString sender;      // sender address
    QString recipients;  // one address or several, separated by commas
    QString subject;
    QString body;        // plain text
    QString attachment;  // a file path, or empty
};

// The checks before anything is sent, in their order: sender, recipient, attachment. Empty when
// all pass; else the text of the message box (status text beside it).
struct MailCheck {
    QString box;
    QString status;
    bool ok() const { return box.isEmpty(); }
};
MailCheck CheckMailMessage(const MailMessage& m);

enum class MailFailure { None, Check, Connect, Send };
struct MailSendResult {
    bool ok = false;
    MailFailure failure = MailFailure::None;
    QString error; // the server's refusal, or the library's reason
};

// Sends the message through the own account (useOwn) or the built-in one, on the account's
// ":port" or 25. A message that fails CheckMailMessage fails before any connection. Text parts are gb2312 (utf-8 when a text holds characters GB2312/GBK cannot),
// base64; priority high; the attachment when the path names an existing file. A failure keeps
// its error as LastMailError().
MailSendResult SendMailMessage(const MailMessage& m, const MailAccount& own, bool useOwn, const MailAccount& builtin,
                               const MailTransport& transport);

// The error of the last failed send of this process.
QString LastMailError();

// Encodes a header text: as it stands when plain ASCII, else RFC 2047 encoded words (gb2312, or
// utf-8 when needed). Control characters become blanks first.
QByteArray EncodeMailHeaderText(const QString& text);

} // namespace torvane
