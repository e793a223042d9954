#pragma once
// The custom export field dialog "自定义导出字段": the field captions on the left, the chosen ones in
// their export order on the right. OK gives the chosen captions joined by ",".

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace torvane {

class TfrmExportField : public QDialog {
    Q_OBJECT
public:
    // chosen: a comma-separated caption list to start from (empty for none).
    explicit TfrmExportField(const QString& chosen, QWidget* parent = nullptr);

    QListWidget* fieldList() const { return m_left; }
    QListWidget* chosenList() const { return m_right; }
    // The chosen captions joined by ","; empty until OK.
    QString result() const { return m_result; }

public Q_SLOTS:
    void chooseAll();
    void chooseSelected();
    void returnSelected();
    void returnAll();
    void tryAccept();

private:
    QStringList m_all;
    QListWidget* m_left;
    QListWidget* m_right;
    QString m_result;
};

} // namespace torvane
