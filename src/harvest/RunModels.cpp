/*
 * Serves the run's engine rows and its found records to item views as read-only tables. The owner
 * changes them through reset, update, append and clear, which pair each change with the
 * notifications Qt's model contract asks for, so that attached views stay in step with the lists.
 */
#include "harvest/RunModels.h"

namespace torvane {

int RunEngineModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RunEngineModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunEngineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return {};
    const Row& r = m_rows.at(index.row());
    switch (index.column()) {
    case ColumnName: return r.engine.Name;
    case ColumnStatus: return r.status;
    case ColumnRecords: return r.engine.ResultCount;
    case ColumnPages: return r.pages;
    default: return {};
    }
}

QVariant RunEngineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnName: return QStringLiteral("引擎名称");
    case ColumnStatus: return QStringLiteral("搜索状态");
    case ColumnRecords: return QStringLiteral("信息数量");
    case ColumnPages: return QStringLiteral("页面数量");
    default: return {};
    }
}

void RunEngineModel::reset(const QList<TEngine>& engines)
{
    beginResetModel();
    m_rows.clear();
    for (const TEngine& e : engines)
        m_rows.append({e, QString(), QString()});
    endResetModel();
}

void RunEngineModel::update(int row, const TEngine& engine, const QString& status, const QString& pages)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row] = {engine, status, pages};
    // The row is replaced before both signals go out, so a slot that reads it back sees the new
    // values.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    Q_EMIT rowChanged(row);
}

int RunRecordModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RunRecordModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(CompanyRecord::columnNames().size()) + 1;
}

QVariant RunRecordModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || role != Qt::DisplayRole)
        return {};
    if (index.column() == 0)
        return index.row() + 1;
    // Column 0 holds the row number, so view column 1 reads index 0 of columns(); value() gives a
    // default value instead of failing when the index is out of range.
    return m_records.at(index.row()).columns().value(index.column() - 1);
}

void RunRecordModel::append(const CompanyRecord& record)
{
    const int row = int(m_records.size());
    // The new row's index is the old size, taken before the append; the list may change only
    // between the begin and end calls.
    beginInsertRows({}, row, row);
    m_records.append(record);
    endInsertRows();
}

void RunRecordModel::clear()
{
    beginResetModel();
    m_records.clear();
    endResetModel();
}

} // namespace torvane
