/*
 * Turns stored calls into table cells for Qt views. Each call is flattened into one byte string
 * when added, and a cell is cut out of it again only when a view or call() asks, so reading costs
 * a short scan instead of memory. Rows are only filled or appended, with the matching model signal
 * sent, so a row index stays valid once given out.
 */
#include "billing/calllist.h"

#include <QFont>

#include <cstring>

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
    m_rows.push_back(packed(CallRow{}));
}

QByteArray CallListModel::packed(const CallRow &row)
{
    QByteArray out;
    out.reserve(128);
    for (const QString &f : row) {
        QByteArray bytes = f.toUtf8();
        // A NUL left inside a field would end it early and shift every later column by one.
        bytes.replace('\0', ' ');
        out += bytes;
        out += '\0';
    }
    // Gives back what is left of the 128 reserved bytes, since the row is kept.
    out.squeeze();
    return out;
}

QString CallListModel::field(const QByteArray &packed, int column)
{
    const char *at = packed.constData();
    const char *end = at + packed.size();
    // Skips one NUL per column: in "a\0b\0", column 1 steps past the first NUL and reads "b".
    // Column 2 reaches the end and yields an empty string.
    for (int c = 0; c < column && at < end; ++c) {
        const char *nul = static_cast<const char *>(std::memchr(at, 0, size_t(end - at)));
        at = nul ? nul + 1 : end;
    }
    if (at >= end)
        return {};
    const char *nul = static_cast<const char *>(std::memchr(at, 0, size_t(end - at)));
    return QString::fromUtf8(at, (nul ? nul : end) - at);
}

CallRow CallListModel::call(int row) const
{
    CallRow out;
    for (int c = 0; c < CallFieldCount; ++c)
        out[size_t(c)] = field(m_rows.at(row), c);
    return out;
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
    const QByteArray &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return field(r, index.column());
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ForegroundRole) {
        // With no colours set, the type field is not unpacked at all.
        const auto it = m_colors.isEmpty() ? m_colors.constEnd() : m_colors.constFind(field(r, FType));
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
    // Three calls given to a fresh list: the first overwrites row 0 and is announced as changed
    // data, the other two are inserted as rows 1 to 2.
    if (m_startRowEmpty && !rows.isEmpty()) {
        m_startRowEmpty = false;
        m_rows[0] = packed(rows.first());
        emit dataChanged(index(0, 0), index(0, CallFieldCount - 1));
        from = 1;
    }
    const qsizetype adding = rows.size() - from;
    // Nothing left to insert; beginInsertRows must not get a last row below its first.
    if (adding <= 0)
        return;
    const int n = static_cast<int>(m_rows.size());
    beginInsertRows({}, n, n + static_cast<int>(adding) - 1);
    for (qsizetype i = from; i < rows.size(); ++i)
        m_rows.append(packed(rows.at(i)));
    endInsertRows();
}

void CallListModel::setTypeColors(const QHash<QString, QColor> &colors)
{
    m_colors = colors;
    // Colours are looked up at paint time, so the stored rows stay untouched and views only need
    // to redraw.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, CallFieldCount - 1));
}
