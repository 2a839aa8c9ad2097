#include "billing/calllist.h"

#include <QFont>

#include <algorithm>

const QStringList &CallListModel::titles()
{
    static const QStringList t = {QStringLiteral("分机帐号"), QStringLiteral("分机号码"), QStringLiteral("分机部门"),
                                  QStringLiteral("外线号"),   QStringLiteral("拨号"),     QStringLiteral("日期"),
                                  QStringLiteral("开始时间"), QStringLiteral("通话时长"), QStringLiteral("费率"),
                                  QStringLiteral("话费"),     QStringLiteral("话务类型"), QStringLiteral("说  明")};
    return t;
}

CallListModel::CallListModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.push_back(CallRow{});
}

int CallListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CallListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : CallFieldCount;
}

QVariant CallListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CallRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return r[static_cast<size_t>(index.column())];
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ForegroundRole) {
        const auto it = m_colors.constFind(r[FType]);
        if (it != m_colors.constEnd())
            return *it;
    }
    return {};
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return titles().value(section);
    return section + 1;
}

void CallListModel::addCall(const CallRow &row)
{
    addCalls({row});
}

void CallListModel::addCalls(const QVector<CallRow> &rows)
{
    qsizetype from = 0;
    m_added += rows.size();
    if (m_startRowEmpty && !rows.isEmpty()) {
        m_startRowEmpty = false;
        m_rows[0] = rows.first();
        emit dataChanged(index(0, 0), index(0, CallFieldCount - 1));
        from = 1;
    }
    // Of a batch longer than the list only its newest calls are kept.
    from = std::max(from, rows.size() - MaxRows);
    const qsizetype adding = rows.size() - from;
    if (adding <= 0)
        return;
    const qsizetype overflow = m_rows.size() + adding - MaxRows;
    if (overflow > 0) {
        beginRemoveRows({}, 0, static_cast<int>(overflow) - 1);
        m_rows.remove(0, overflow);
        endRemoveRows();
    }
    const int n = static_cast<int>(m_rows.size());
    beginInsertRows({}, n, n + static_cast<int>(adding) - 1);
    m_rows.append(rows.mid(from));
    endInsertRows();
}

void CallListModel::setTypeColors(const QHash<QString, QColor> &colors)
{
    m_colors = colors;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, CallFieldCount - 1));
}
