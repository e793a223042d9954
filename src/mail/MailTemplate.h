#pragma once
// The mail template (one subject and one body in table mailmb of the company database) and the
// start of a mail to one company: the template with its two placeholders filled in.

#include "base/Database.h"

#include <QString>

namespace torvane {

struct MailTemplate {
    QString title;
    QString body;
};

// The first row of mailmb; both texts empty when the table has no row or cannot be read.
MailTemplate LoadMailTemplate(Database& company);
// Writes the first row of mailmb, appending it when the table is empty. False when the database
// refuses the row.
bool SaveMailTemplate(Database& company, const MailTemplate& t);

// Every COMPANY_NAME replaced by the company name, then every LINKNAME by the contact person
// (case-sensitive).
QString FillMailPlaceholders(const QString& text, const QString& companyName, const QString& linkName);

// A mail to one company, ready for the sender window.
struct MailDraft {
    QString recipient;      // the company's e-mail address, trimmed
    QString recipientName;  // the contact person
    QString subject;
    QString body;
};

// The draft for a company from the stored template. False when the trimmed e-mail address is
// empty (the caller shows "当前公司没有电子邮件信息").
bool StartMailDraft(Database& company, const QString& companyName, const QString& linkName, const QString& email,
                    MailDraft* draft);

} // namespace torvane
