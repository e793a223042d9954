#pragma once
// The mail template window "邮件模板": the subject and body of the stored mail template, with the
// two placeholders COMPANY_NAME and LINKNAME explained.

#include "base/Database.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace torvane {

class TfrmMailMB : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMailMB(Database& company, QWidget* parent = nullptr);

public Q_SLOTS:
    // Stores the template and closes; a refused row is reported and the window stays open.
    void tryAccept();

private:
    Database& m_company;
    QLineEdit* m_title;
    QPlainTextEdit* m_body;
};

} // namespace torvane
