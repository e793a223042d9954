#pragma once
// The two lists a harvest run keeps as item models, for the windows and the console to show:
// its engine rows with their status texts, and the record buffer (the records found and not yet
// flushed). Both live on the run's owner thread.

#include "engines/Engine.h"
#include "store/CompanyRecord.h"

#include <QAbstractTableModel>
#include <QList>

namespace torvane {

// One row per engine of the run engine list.
class RunEngineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnName, ColumnStatus, ColumnRecords, ColumnPages, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const TEngine& engine(int row) const { return m_rows.at(row).engine; }
    QString statusText(int row) const { return m_rows.at(row).status; }
    QString pagesText(int row) const { return m_rows.at(row).pages; }

    // The run's owner only.
    void reset(const QList<TEngine>& engines);
    void update(int row, const TEngine& engine, const QString& status, const QString& pages);

Q_SIGNALS:
    // A row's entry or texts changed (after dataChanged): one row, for views that follow rows.
    void rowChanged(int row);

private:
    struct Row {
        TEngine engine;
        QString status;
        QString pages;
    };
    QList<Row> m_rows;
};

// The records of the run's result list: a row number, then the record's columns.
class RunRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const CompanyRecord& record(int row) const { return m_records.at(row); }
    const QList<CompanyRecord>& records() const { return m_records; }

    // The run's owner only.
    void append(const CompanyRecord& record);
    void clear();

private:
    QList<CompanyRecord> m_records;
};

} // namespace torvane
