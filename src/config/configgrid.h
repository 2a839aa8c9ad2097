#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// One configuration grid as the console keeps it: display texts addressed as
// (column, row) with row 0 and column 0 the title cells, a colour mark per
// cell, read-only flags, hints and alignment. Views and editors are separate.
class ConfigGrid : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Mark colours, in the Windows form (blue in the high byte).
    static constexpr quint32 ChangedMark = 0xF0CAA6;  // sky blue: changed, due for upload
    static constexpr quint32 UploadedMark = 0xC0DCC0; // money green: written to the switch
    static constexpr quint32 NoMark = 0x1FFFFFFF;
    static QColor markColor(quint32 windowsColor);

    ConfigGrid(QString name, int colCount, int rowCount, QObject *parent = nullptr);

    QString name() const { return m_name; }
    int colCount() const { return m_cols; }
    int rowCount() const { return m_rows; }
    void resize(int colCount, int rowCount);

    // Cells as (column, row), both counted from 0 including the titles.
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);
    quint32 mark(int col, int row) const;
    void setMark(int col, int row, quint32 color);
    void clearMarks();
    bool isReadOnly(int col, int row) const;
    void setReadOnly(int col, int row, bool readOnly = true);
    QString hint(int col, int row) const;
    void setHint(int col, int row, const QString &text);
    Qt::Alignment alignment(int col) const;
    void setAlignment(int col, Qt::Alignment a);

    // The in-place editor of a cell: a list of words (editable when typing
    // is allowed besides the list) or, with no words, typed text. The source
    // is asked each time an editor opens, so lists built from other cells
    // are always current.
    struct CellEditor
    {
        QStringList words;
        bool editable = false;
        bool isList() const { return !words.isEmpty(); }
    };
    using EditorSource = std::function<CellEditor(int col, int row)>;
    void setEditorSource(EditorSource source) { m_editors = std::move(source); }
    CellEditor editorFor(int col, int row) const;

    // Replaces every cell text in one step (keeps marks and flags).
    void setAllCells(const QVector<QStringList> &rowsOfCells);

    // QAbstractTableModel: the view shows the cells below and right of the
    // titles; row 0 and column 0 become the headers.
    int rowCount(const QModelIndex &parent) const override;
    int columnCount(const QModelIndex &parent) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A cell text changed through the view's editor (not through setCell).
    void cellEdited(int col, int row, const QString &oldText, const QString &newText);

private:
    int idx(int col, int row) const { return row * m_cols + col; }
    bool valid(int col, int row) const { return col >= 0 && row >= 0 && col < m_cols && row < m_rows; }

    QString m_name;
    int m_cols = 0;
    int m_rows = 0;
    QVector<QString> m_text;
    QVector<quint32> m_mark;
    QVector<bool> m_readOnly;
    QVector<QString> m_hint;
    QVector<Qt::Alignment> m_align;
    EditorSource m_editors;
};
