/*
 * Keeps the mail text in the row of mailmb with the lowest rowid, for reading as for writing, and
 * builds a draft by loading that row and filling subject and body separately.
 */
#include "mail/MailTemplate.h"

namespace torvane {

MailTemplate LoadMailTemplate(Database& company)
{
    MailTemplate t;
    Query q(company, QStringLiteral("select title, body from mailmb order by rowid limit 1"));
    if (q.next()) {
        t.title = q.text(0);
        t.body = q.text(1);
    }
    return t;
}

bool SaveMailTemplate(Database& company, const MailTemplate& t)
{
    // The first row is the template (a team store numbers its rows like SQLite does).
    const QVariant first = company.scalar(QStringLiteral("select min(rowid) from mailmb"));
    // A minimum over an empty table is one NULL value, not a missing row, so the null test is what
    // sends the first save to the insert below.
    if (first.isValid() && !first.isNull())
        return company.exec(QStringLiteral("update mailmb set title=?, body=? where rowid=?"), {t.title, t.body, first});
    return company.exec(QStringLiteral("insert into mailmb(title, body) values(?, ?)"), {t.title, t.body});
}

QString FillMailPlaceholders(const QString& text, const QString& companyName, const QString& linkName)
{
    QString out = text;
    // The next replacement runs over the result of this one. With A as company and B as contact,
    // "LINKNAME / COMPANY_NAME" becomes "LINKNAME / A" here and "B / A" after it.
    out.replace(QLatin1String("COMPANY_NAME"), companyName, Qt::CaseSensitive);
    out.replace(QLatin1String("LINKNAME"), linkName, Qt::CaseSensitive);
    return out;
}

bool StartMailDraft(Database& company, const QString& companyName, const QString& linkName, const QString& email,
                    MailDraft* draft)
{
    // A text of blanks trims to empty and fails before the database is read, with the draft left
    // untouched.
    const QString recipient = email.trimmed();
    if (recipient.isEmpty())
        return false;
    const MailTemplate t = LoadMailTemplate(company);
    draft->recipient = recipient;
    draft->recipientName = linkName;
    draft->subject = FillMailPlaceholders(t.title, companyName, linkName);
    draft->body = FillMailPlaceholders(t.body, companyName, linkName);
    return true;
}

} // namespace torvane
