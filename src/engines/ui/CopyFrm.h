#pragma once
// The template copy dialog: the editor's current templates written into other engines, chosen
// from the engines whose name begins with a keyword.

#include <QDialog>
#include <QList>
#include <QPair>

class QLineEdit;
class QListWidget;

namespace torvane {

class Database;

class TfrmCopy : public QDialog {
    Q_OBJECT
public:
    // templates: (engine column, template text as the editor shows it) of every template row.
    TfrmCopy(Database& main, const QString& engineName, const QList<QPair<QString, QString>>& templates,
             QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }
    // The engines whose templates were written while the dialog was open.
    const QList<int>& copiedTo() const { return m_copiedTo; }

public Q_SLOTS:
    void query();
    void copy();
    void checkAll(bool on);

private:
    Database& m_main;
    QList<QPair<QString, QString>> m_templates;
    QLineEdit* m_key = nullptr;
    QListWidget* m_list = nullptr;
    bool m_queried = false;
    QList<int> m_copiedTo;
};

} // namespace torvane
