/*
 * Holds the cells of one grid in flat arrays, row after row, and shows them to Qt views as a table
 * model. The grid's own coordinates count the title row and title column, while a model index
 * starts at the first cell inside them, so each crossing between the two adds or takes off one.
 * Program code changes texts through setCell, which just repaints; an edit in a view comes through
 * setData, which also emits cellEdited. Positions outside the grid read as empty and ignore
 * writes.
 */
#include "config/configgrid.h"

// Takes red from the low byte, green from the middle and blue from the high one. ChangedMark
// 0xF0CAA6 thus gives red 0xA6, green 0xCA, blue 0xF0.
QColor ConfigGrid::markColor(quint32 c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

ConfigGrid::ConfigGrid(QString name, int colCount, int rowCount, QObject *parent)
    : QAbstractTableModel(parent), m_name(std::move(name))
{
    resize(colCount, rowCount);
}

// Keeps the part that the old and new sizes have in common and fills the rest with defaults. A
// cell's place in the arrays depends on the column count: going from 4 to 5 columns, cell (2, 1)
// moves from 1*4+2 = 6 to 1*5+2 = 7, so the cells are copied one by one.
void ConfigGrid::resize(int colCount, int rowCount)
{
    beginResetModel();
    QVector<QString> text(colCount * rowCount);
    QVector<quint32> mark(colCount * rowCount, NoMark);
    QVector<bool> ro(colCount * rowCount, false);
    QVector<QString> hint(colCount * rowCount);
    for (int r = 0; r < std::min(rowCount, m_rows); ++r)
        for (int c = 0; c < std::min(colCount, m_cols); ++c) {
            text[r * colCount + c] = m_text[idx(c, r)];
            mark[r * colCount + c] = m_mark[idx(c, r)];
            ro[r * colCount + c] = m_readOnly[idx(c, r)];
            hint[r * colCount + c] = m_hint[idx(c, r)];
        }
    // The size may change only after the copy, because idx() finds the old cells with m_cols.
    m_cols = colCount;
    m_rows = rowCount;
    m_text = std::move(text);
    m_mark = std::move(mark);
    m_readOnly = std::move(ro);
    m_hint = std::move(hint);
    // Columns that stay keep their alignment; the fill value goes to added ones.
    m_align.resize(colCount, Qt::AlignLeft | Qt::AlignVCenter);
    endResetModel();
}

QString ConfigGrid::cell(int col, int row) const
{
    return valid(col, row) ? m_text[idx(col, row)] : QString();
}

void ConfigGrid::setCell(int col, int row, const QString &text)
{
    if (!valid(col, row))
        return;
    QString &cell = m_text[idx(col, row)];
    // An unchanged text sends no signal, so views do no needless work.
    if (cell == text)
        return;
    cell = text;
    // Title cells have no model index; views learn of them through the header signal, with the
    // section one below the grid position: title (5, 0) is horizontal section 4.
    if (row == 0 || col == 0) {
        emit headerDataChanged(row == 0 ? Qt::Horizontal : Qt::Vertical, row == 0 ? col - 1 : row - 1,
                               row == 0 ? col - 1 : row - 1);
    } else {
        // The cell is in the grid (checked above): its index needs no checks.
        const QModelIndex at = createIndex(row - 1, col - 1);
        emit dataChanged(at, at);
    }
}

quint32 ConfigGrid::mark(int col, int row) const
{
    return valid(col, row) ? m_mark[idx(col, row)] : NoMark;
}

void ConfigGrid::setMark(int col, int row, quint32 color)
{
    if (!valid(col, row))
        return;
    // A body cell announces just its background, while a marked title refreshes its whole header.
    m_mark[idx(col, row)] = color;
    if (row > 0 && col > 0)
        emit dataChanged(index(row - 1, col - 1), index(row - 1, col - 1), {Qt::BackgroundRole});
    else
        emit headerDataChanged(row == 0 ? Qt::Horizontal : Qt::Vertical, 0, row == 0 ? m_cols - 1 : m_rows - 1);
}

void ConfigGrid::clearMarks()
{
    m_mark.fill(NoMark);
    // Model rows and columns end two below the grid's counts: a grid of 33 rows has body rows 0 to
    // 31. With titles alone there is no body to announce.
    if (m_rows > 1 && m_cols > 1)
        emit dataChanged(index(0, 0), index(m_rows - 2, m_cols - 2), {Qt::BackgroundRole});
}

bool ConfigGrid::isReadOnly(int col, int row) const
{
    return valid(col, row) && m_readOnly[idx(col, row)];
}

void ConfigGrid::setReadOnly(int col, int row, bool readOnly)
{
    if (valid(col, row))
        m_readOnly[idx(col, row)] = readOnly;
}

QString ConfigGrid::hint(int col, int row) const
{
    return valid(col, row) ? m_hint[idx(col, row)] : QString();
}

void ConfigGrid::setHint(int col, int row, const QString &text)
{
    if (valid(col, row))
        m_hint[idx(col, row)] = text;
}

Qt::Alignment ConfigGrid::alignment(int col) const
{
    return col >= 0 && col < m_align.size() ? m_align[col] : Qt::AlignLeft | Qt::AlignVCenter;
}

void ConfigGrid::setAlignment(int col, Qt::Alignment a)
{
    if (col >= 0 && col < m_align.size())
        m_align[col] = a;
}

// Without a source, or outside the grid, the result has no words, which means a plain typed
// editor.
ConfigGrid::CellEditor ConfigGrid::editorFor(int col, int row) const
{
    if (!m_editors || !valid(col, row))
        return {};
    return m_editors(col, row);
}

void ConfigGrid::setAllCells(const QVector<QStringList> &rowsOfCells)
{
    // A single reset replaces a signal per cell. Cells beyond the given rows, or beyond a short
    // row, keep their text, and surplus input is ignored. cellEdited is not sent.
    beginResetModel();
    for (int r = 0; r < std::min<int>(m_rows, rowsOfCells.size()); ++r)
        for (int c = 0; c < std::min<int>(m_cols, rowsOfCells[r].size()); ++c)
            m_text[idx(c, r)] = rowsOfCells[r][c];
    endResetModel();
}

int ConfigGrid::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0. The title row is left out: 257 grid
    // rows show as 256.
    return parent.isValid() ? 0 : std::max(0, m_rows - 1);
}

int ConfigGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : std::max(0, m_cols - 1);
}

QVariant ConfigGrid::data(const QModelIndex &index, int role) const
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    if (!valid(col, row))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_text[idx(col, row)];
    case Qt::BackgroundRole:
        if (m_mark[idx(col, row)] != NoMark)
            return markColor(m_mark[idx(col, row)]);
        return {};
    case Qt::ToolTipRole:
        return m_hint[idx(col, row)].isEmpty() ? QVariant() : QVariant(m_hint[idx(col, row)]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment(col));
    default:
        return {};
    }
}

bool ConfigGrid::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    // Refuses read-only cells here too, besides flags(), so a direct call from a delegate can't
    // change them. setCell makes no such check and can still write them.
    if (!valid(col, row) || m_readOnly[idx(col, row)])
        return false;
    const QString old = m_text[idx(col, row)];
    const QString text = value.toString();
    m_text[idx(col, row)] = text;
    emit dataChanged(index, index);
    // Sent after the cell holds the new text, so a listener that reads cell() sees it. It goes out
    // even when the new text equals the old.
    emit cellEdited(col, row, old, text);
    return true;
}

Qt::ItemFlags ConfigGrid::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!isReadOnly(index.column() + 1, index.row() + 1))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ConfigGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Horizontal section 0 is the title at (1, 0), vertical section 0 the one at (0, 1).
    const int col = orientation == Qt::Horizontal ? section + 1 : 0;
    const int row = orientation == Qt::Horizontal ? 0 : section + 1;
    if (!valid(col, row))
        return {};
    if (role == Qt::DisplayRole) {
        // Titles come with the snapshot files; until a grid has them, show
        // the column or row number (a row of the extension grid is its port).
        const QString &title = m_text[idx(col, row)];
        return title.isEmpty() ? QString::number(section + 1) : title;
    }
    if (role == Qt::BackgroundRole && m_mark[idx(col, row)] != NoMark)
        return markColor(m_mark[idx(col, row)]);
    if (role == Qt::ToolTipRole && !m_hint[idx(col, row)].isEmpty())
        return m_hint[idx(col, row)];
    if (role == Qt::TextAlignmentRole && orientation == Qt::Vertical)
        return QVariant::fromValue(alignment(0));
    return {};
}
