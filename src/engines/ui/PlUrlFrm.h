#pragma once
// The batch address list of an engine's list addresses, and the generator that adds a run of
// addresses made from one pattern with the wildcard "(*)".

#include "engines/BatchUrls.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace torvane {

class TfrmPLAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPLAdd(QWidget* parent = nullptr);
    // The settings as the controls hold them, and the addresses made on OK.
    BatchGenerator settings() const;
    const QStringList& generated() const { return m_generated; }

public Q_SLOTS:
    void tryAccept();

private:
    void setMode(bool letters);

    QLineEdit* m_url = nullptr;
    QRadioButton* m_numbers = nullptr;
    QRadioButton* m_letters = nullptr;
    QSpinBox* m_from = nullptr;
    QSpinBox* m_to = nullptr;
    QSpinBox* m_length = nullptr;
    QSpinBox* m_step = nullptr;
    QLineEdit* m_fromLetter = nullptr;
    QLineEdit* m_toLetter = nullptr;
    QStringList m_generated;
};

class TfrmplUrl : public QDialog {
    Q_OBJECT
public:
    // listText: the editor's list-address text (addresses joined with "^").
    explicit TfrmplUrl(const QString& listText, QWidget* parent = nullptr);
    QStringList addresses() const;
    QString listText() const { return JoinListAddresses(addresses()); }

public Q_SLOTS:
    void add();
    void remove();
    void clearAll();
    void paste();
    void batchAdd();
    // Closing in any way hands the list to the editor.
    void reject() override { accept(); }

private:
    QLineEdit* m_url = nullptr;
    QListWidget* m_list = nullptr;
};

} // namespace torvane
