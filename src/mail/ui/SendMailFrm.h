#pragma once
// The mail sender window "发送邮件": one message to one company, through the built-in account or
// the user's own one. The checks run first; the send itself runs off the window's thread, so the
// window never blocks.

#include "base/BackgroundJob.h"
#include "base/Database.h"
#include "mail/MailTemplate.h"
#include "store/InstallConfig.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace torvane {

class TFrm_SendMail : public QDialog {
    Q_OBJECT
public:
    TFrm_SendMail(Database& company, const InstallConfig& config, const QString& programDir,
                  QWidget* parent = nullptr);
    ~TFrm_SendMail() override;

    void setDraft(const MailDraft& draft);
    // The pause before a send starts (3 seconds; tests shorten it).
    void setSendDelay(int ms) { m_sendDelayMs = ms; }
    bool ownAccountMode() const { return m_ownMode; }
    bool sending() const { return m_sending; }
    QString statusText(int panel) const;

public Q_SLOTS:
    void sendMail();
    void showSettings();
    void chooseAttachment();
    // Closes the window; a send still running ends at once and reports nothing.
    void reject() override;

Q_SIGNALS:
    // A send has ended (after its message boxes).
    void sendFinished(bool ok);

private:
    void readMode();
    void startSending();
    void setButtonsEnabled(bool on);

    Database& m_company;
    InstallConfig m_config;
    QString m_programDir;
    bool m_ownMode = false;
    bool m_sending = false;
    int m_sendDelayMs = 3000;
    QLineEdit* m_sender;
    QLineEdit* m_to;
    QLineEdit* m_name;
    QLineEdit* m_title;
    QLineEdit* m_attach;
    QTextEdit* m_body;
    QLabel* m_panels[2];
    QAction* m_btnSend;
    QAction* m_btnSet;
    QAction* m_btnQuit;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    BackgroundJob m_job;
};

} // namespace torvane
