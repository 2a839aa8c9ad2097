#pragma once
#include "billing/callrecord.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QVector>

// The live call list of the billing page (StringGrid1): a title row and one
// row per call stored since start, newest last. It starts with one empty row
// that the first call fills, and keeps every call until the program ends.
// A console runs for months: each call is kept as one UTF-8 text of its
// twelve fields (about 140 bytes a call, a quarter of twelve strings).
class CallListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static const QStringList &titles();

    explicit CallListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void addCall(const CallRow &row);
    // Several calls at once, oldest first: the view is told once (one row
    // insertion).
    void addCalls(const QVector<CallRow> &rows);
    CallRow call(int row) const;
    // Calls added since start (the empty start row not counted).
    qint64 callsAdded() const { return m_added; }

    // The call-type colour table: the font colour of every row whose call
    // type (column 10) is one of its names. Every cell is drawn bold.
    void setTypeColors(const QHash<QString, QColor> &colors);

private:
    // One call: its fields in UTF-8, each ended by a NUL byte (a NUL inside
    // a field is kept as a blank).
    static QByteArray packed(const CallRow &row);
    static QString field(const QByteArray &packed, int column);

    QVector<QByteArray> m_rows;
    bool m_startRowEmpty = true;
    qint64 m_added = 0;
    QHash<QString, QColor> m_colors;
};
