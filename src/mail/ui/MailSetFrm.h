#pragma once
// The mail settings dialog "邮件发送设置": the sending mode (built-in account or the user's own) and
// the own account's server, login and password, with a connection test that runs off the
// window's thread.

#include "base/BackgroundJob.h"
#include "base/Database.h"
#include "store/InstallConfig.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

class TFrm_MailSet : public QDialog {
    Q_OBJECT
public:
    TFrm_MailSet(Database& company, const InstallConfig& config, const QString& programDir, QWidget* parent = nullptr);
    ~TFrm_MailSet() override;

    bool testRunning() const { return m_test.running(); }

public Q_SLOTS:
    // "测试连接": connects with the typed values; the answer arrives as a message box.
    void testConnection();
    // "确定(&Y)": stores the typed values and the mode; the dialog stays open.
    void save();

Q_SIGNALS:
    void testFinished(bool ok);

private:
    Database& m_company;
    InstallConfig m_config;
    QString m_programDir;
    QRadioButton* m_builtin;
    QRadioButton* m_own;
    QLineEdit* m_host;
    QLineEdit* m_user;
    QLineEdit* m_pass;
    QPushButton* m_btnTest;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    BackgroundJob m_test;
};

} // namespace torvane
