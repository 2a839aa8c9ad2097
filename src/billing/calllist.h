#pragma once
#include "billing/callrecord.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QVector>

// The live call list of the billing page (StringGrid1): a title row and one
// row per call stored since start, newest last. It starts with one empty row
// that the first call fills. Only the newest MaxRows calls are kept here; the
// database keeps them all.
class CallListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 5000;
    static const QStringList &titles();

    explicit CallListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void addCall(const CallRow &row);
    // Several calls at once, oldest first: the view is told once (one row
    // insertion, one removal of the oldest when the list is full).
    void addCalls(const QVector<CallRow> &rows);
    const CallRow &call(int row) const { return m_rows.at(row); }
    // Calls added since start (the empty start row not counted).
    qint64 callsAdded() const { return m_added; }

    // The call-type colour table: the font colour of every row whose call
    // type (column 10) is one of its names. Every cell is drawn bold.
    void setTypeColors(const QHash<QString, QColor> &colors);

private:
    QVector<CallRow> m_rows;
    bool m_startRowEmpty = true;
    qint64 m_added = 0;
    QHash<QString, QColor> m_colors;
};
