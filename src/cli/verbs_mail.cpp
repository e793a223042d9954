// Verbs for mail: send the mail template to one record, and set the own SMTP account.
#include "cli/Cli.h"

#include "base/PublicSys.h"
#include "mail/MailAccount.h"
#include "mail/MailSender.h"
#include "mail/MailTemplate.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"


#include <iostream>
#include <string>

namespace torvane::cli {

namespace {

int runMail(const CliArgs& args)
{
    if (!args.positional.isEmpty())
        return UsageError(QStringLiteral("mail: unknown argument '%1'").arg(args.positional.first()));
    bool ok = false;
    const qint64 id = args.value(QStringLiteral("record")).toLongLong(&ok);
    if (!args.has(QStringLiteral("record")) || !ok)
        return UsageError(QStringLiteral("mail needs --record ID"));

    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    const QList<QVariantList> rows =
        db.company.select(QStringLiteral("select name, lxr, email from cominfo where id=?"), {id});
    if (rows.isEmpty()) {
        Err(QStringLiteral("torvane-cli: no record %1").arg(id));
        return 1;
    }
    const QVariantList& r = rows.first();
    const QString email = args.has(QStringLiteral("to")) ? args.value(QStringLiteral("to")) : r.at(2).toString();
    MailDraft draft;
    if (!StartMailDraft(db.company, r.at(0).toString(), r.at(1).toString(), email, &draft)) {
        Err(QStringLiteral("当前公司没有电子邮件信息"));
        return 1;
    }
    const bool own = OwnMailAccountMode(db.company);
    const MailAccount ownAccount = ReadOwnMailAccount(db.company, config);
    const MailAccount builtin = BuiltinMailAccount(config);
    const MailMessage message{own ? ownAccount.login : builtin.login, draft.recipient, draft.subject, draft.body,
                              args.value(QStringLiteral("attach"))};
    const MailSendResult sent = SendMailMessage(message, ownAccount, own, builtin, MailTransportFor(config, ProgramDir()));
    if (sent.ok) {
        Out(QStringLiteral("sent to ") + draft.recipient);
        return 0;
    }
    if (sent.failure == MailFailure::Check) {
        Err(CheckMailMessage(message).box);
        return 1;
    }
    if (sent.failure == MailFailure::Connect)
        Err(QStringLiteral("连接失败，错误信息：") + sent.error);
    Err(QStringLiteral("发送失败！\n失败原因：") + sent.error);
    return 1;
}

int runMailAccount(const CliArgs& args)
{
    const QString action = args.positional.value(0);
    if (args.positional.size() != 1 || (action != QLatin1String("set") && action != QLatin1String("show")))
        return UsageError(QStringLiteral("mail-account needs 'set' or 'show'"));
    if (action == QLatin1String("set")) {
        MailServerAddress server;
        if (!args.has(QStringLiteral("host")) || !ParseMailHost(args.value(QStringLiteral("host")), 25, &server))
            return UsageError(QStringLiteral("mail-account set needs --host HOST[:PORT]"));
        if (!args.has(QStringLiteral("user")))
            return UsageError(QStringLiteral("mail-account set needs --user LOGIN"));
    }

    InstallConfig config;
    Connections db;
    if (!OpenProgramDatabases(&db, &config))
        return 1;
    if (action == QLatin1String("show")) {
        const MailAccount a = ReadOwnMailAccount(db.company, config);
        Out(QStringLiteral("mode\t") + (OwnMailAccountMode(db.company) ? QStringLiteral("own") : QStringLiteral("built-in")));
        Out(QStringLiteral("host\t") + a.host);
        Out(QStringLiteral("user\t") + a.login);
        Out(QStringLiteral("password\t") + (a.password.isEmpty() ? QStringLiteral("(none)") : QStringLiteral("(set)")));
        return 0;
    }

    MailAccount account = ReadOwnMailAccount(db.company, config);
    account.host = args.value(QStringLiteral("host"));
    account.login = args.value(QStringLiteral("user"));
    if (args.has(QStringLiteral("password-stdin"))) {
        // One line; its line end is not part of the password.
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        account.password = QString::fromStdString(line);
    }
    if (!WriteOwnMailAccount(db.company, config, account) || !WriteMailMode(db.company, true)) {
        Err(QStringLiteral("torvane-cli: the mail account could not be stored (is the key file %1 usable?)")
                .arg(InstallConfig::mailKeyFile()));
        return 1;
    }
    Out(QStringLiteral("mail account stored: %1 at %2").arg(account.login, account.host));
    return 0;
}

const CliVerb mailVerb({QStringLiteral("mail"), QStringLiteral("--record ID [--to ADDRESS] [--attach FILE]"),
                        QStringLiteral("send the mail template to a record's e-mail address (or ADDRESS) through the "
                                       "configured mail account"),
                        {Valued(QStringLiteral("record")), Valued(QStringLiteral("to")), Valued(QStringLiteral("attach"))},
                        runMail});
const CliVerb mailAccountVerb({QStringLiteral("mail-account"),
                               QStringLiteral("set --host HOST[:PORT] --user LOGIN [--password-stdin] | show"),
                               QStringLiteral("store the own mail account (its password read from standard input, stored "
                                              "sealed) and send through it; show prints it without the password"),
                               {Valued(QStringLiteral("host")), Valued(QStringLiteral("user")),
                                Flag(QStringLiteral("password-stdin"))},
                               runMailAccount});

} // namespace

} // namespace torvane::cli
