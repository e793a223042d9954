#pragma once
// The mail commands of the main window: the mail template window (tools menu), and a mail to a
// company from the detail tab's "发送邮件" button or the result list's row menu.

#include <QObject>

class QAction;

namespace torvane {

class TResultList;
class TWindowHost;

class TMailCommands : public QObject {
    Q_OBJECT
public:
    // results: the list whose row menu and customer information tab offer the send command.
    TMailCommands(TWindowHost* main, TResultList* results);

public Q_SLOTS:
    void showMailTemplate();
    // A mail to the company of the detail tab.
    void mailDetailCompany();
    // A mail to the company of the result list's current row.
    void mailSelectedRow();
    // Fills the template for the company and opens the sender window; without an e-mail address
    // the information box says so.
    void startMail(const QString& companyName, const QString& linkName, const QString& email);

private:
    TWindowHost* m_main;
    TResultList* m_results;
};

} // namespace torvane
