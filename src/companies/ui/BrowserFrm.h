#pragma once
// A plain browser window for a record's source address, used when the desktop cannot open it.
// It fetches the page with the program's own fetcher and shows it as rich text.

#include "base/BackgroundJob.h"

#include <QDialog>

class QLineEdit;
class QTextBrowser;

namespace torvane {

class TfrmBrowser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBrowser(const QString& address, QWidget* parent = nullptr);
    ~TfrmBrowser() override;

    QString address() const;
    QTextBrowser* view() const { return m_view; }

private:
    void load(const QString& address);

    QLineEdit* m_address;
    QTextBrowser* m_view;
    BackgroundJob m_job; // the page being fetched
};

} // namespace torvane
