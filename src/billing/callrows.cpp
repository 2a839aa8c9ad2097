/*
 * Serves the result grid from a list of call keys and a small cache of pages read on demand.
 * data() answers the key column from memory and sends the other columns through page(), which
 * returns a cached page or reads one from the database. The cache is indexed by position in the
 * key list, so whatever changes the keys must also empty m_pages and m_recent.
 */
#include "billing/callrows.h"

#include "billing/calllist.h"
#include "store/runlog.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

void CallRows::show(QSqlDatabase db, QVector<qint64> keys)
{
    beginResetModel();
    m_db = std::move(db);
    m_keys = std::move(keys);
    m_pages.clear();
    m_recent.clear();
    m_pagesRead = 0;
    endResetModel();
}

void CallRows::clear()
{
    show(QSqlDatabase(), {});
}

void CallRows::removeListedRow(int row)
{
    if (row < 0 || row >= m_keys.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_keys.remove(row);
    // The rows after it moved up: the pages are read again as shown.
    m_pages.clear();
    m_recent.clear();
    endRemoveRows();
}

int CallRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

int CallRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant CallRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_keys.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (index.column() == 0)
        return m_keys.at(index.row());
    // Row 600 is on page 2 (600 / 256), at place 88 within it.
    const QVector<QStringList> &rows = page(index.row() / PageRows);
    const QStringList &cells = rows.at(index.row() % PageRows);
    // A row whose call was not read has no cells; value() then gives an empty string where at()
    // would be out of range.
    return cells.value(index.column() - 1);
}

QVariant CallRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 1)
        return CallListModel::titles().value(section - 1);
    return QAbstractTableModel::headerData(section, orientation, role);
}

const QVector<QStringList> &CallRows::page(int number) const
{
    if (const auto it = m_pages.constFind(number); it != m_pages.constEnd()) {
        // Moving the number to the end marks the page as just used, so the front of m_recent is
        // the next to be dropped.
        m_recent.removeOne(number);
        m_recent.append(number);
        return *it;
    }
    const qsizetype first = qsizetype(number) * PageRows;
    // The last page may be short: with 600 keys, page 2 holds 88 rows.
    const qsizetype n = std::min<qsizetype>(PageRows, m_keys.size() - first);
    QVector<QStringList> rows(n);
    // The keys are numbers this model holds, never user text.
    QStringList keys;
    keys.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        keys << QString::number(m_keys.at(first + i));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("select rowid,extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,"
                              "dialtype,destination from bill where rowid in (")
               + keys.join(QLatin1Char(',')) + QStringLiteral(") order by rowid"))) {
        qsizetype at = 0;
        while (q.next()) {
            const qint64 key = q.value(0).toLongLong();
            // Both sides ascend, so one pass matches them. With keys 5, 7, 9 and results 5, 9, key
            // 7 is passed over and its row stays empty, while 9 lands in the third row.
            while (at < n && m_keys.at(first + at) < key)
                ++at; // deleted since the query
            if (at == n)
                break;
            if (m_keys.at(first + at) != key)
                continue;
            QStringList &cells = rows[at++];
            cells.reserve(12);
            for (int c = 1; c <= 12; ++c)
                cells << q.value(c).toString();
        }
    } else {
        // The page of empty rows is still cached below, so a failed statement is not repeated for
        // each cell painted.
        RunLog::writeRunLog(QStringLiteral("话单查询读取失败：") + q.lastError().text());
    }
    q.finish();
    ++m_pagesRead;
    // Room is made before the insert, so the cache never exceeds CachedPages. The returned
    // reference holds only until the cache changes, which is why data() takes its cell out at
    // once.
    if (m_recent.size() >= CachedPages)
        m_pages.remove(m_recent.takeFirst());
    m_recent.append(number);
    return *m_pages.insert(number, std::move(rows));
}
