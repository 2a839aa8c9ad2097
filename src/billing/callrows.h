#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

// The calls a query lists, for the result grid: the keys of the listed
// calls, read once when the query ran (8 bytes a call), and their columns
// read a page at a time when the grid shows them, each page with one short
// statement that ends before the read returns. Only the last CachedPages
// pages are kept, so the memory stays bounded by the number of listed calls
// times 8 bytes plus those pages, and no statement is left open on the
// connection between two reads: calls stored afterwards are seen by the
// next query. Column 0 is the call's key, then the twelve columns of `bill`
// in table order; a listed call deleted since shows empty cells.
class CallRows : public QAbstractTableModel
{
public:
    static constexpr int PageRows = 256;
    static constexpr int CachedPages = 8;
    static constexpr int Columns = 13;

    explicit CallRows(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // Lists the calls with these keys (ascending) from `db`.
    void show(QSqlDatabase db, QVector<qint64> keys);
    void clear();
    qint64 keyAt(int row) const { return m_keys.value(row, -1); }
    const QVector<qint64> &keys() const { return m_keys; }
    // A listed call was deleted: its row leaves the list.
    void removeListedRow(int row);
    // The pages read since the last show() (a benchmark's figure).
    int pagesRead() const { return m_pagesRead; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const QVector<QStringList> &page(int number) const;

    QSqlDatabase m_db;
    QVector<qint64> m_keys;
    mutable QHash<int, QVector<QStringList>> m_pages; // page number -> its rows' twelve columns
    mutable QList<int> m_recent;                      // page numbers, most recent last
    mutable int m_pagesRead = 0;
};
