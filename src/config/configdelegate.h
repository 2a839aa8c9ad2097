#pragma once
#include "config/configgrid.h"
#include "config/configgrids.h"

#include <QStyledItemDelegate>

class GridEditor;
class QTableView;

// The in-place editor of the configuration grids: a drop-down list of the
// cell's option words where the grid offers a list (editable where typing is
// allowed too), plain typed text elsewhere. Choosing a word writes it into the
// cell at once; leaving the editor ends the edit.
class ConfigCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ConfigCellDelegate(ConfigGrid *grid, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

signals:
    // Cells as (column, row) of the grid, titles counted.
    void editStarted(int col, int row, const QString &oldText);
    void wordChosen(int col, int row, const QString &word);
    // The user changed the typed text (each keystroke, not the list choices).
    void textTyped(int col, int row, const QString &text);
    // The editor closed, with or without a change of the cell.
    void editEnded(int col, int row);

private:
    ConfigGrid *m_grid;
};

// Sets up a view of a configuration grid: our editor, editing started only
// by a double click or the Enter key, titles centred.
ConfigCellDelegate *installConfigEditing(QTableView *view, ConfigGrid *grid);

// The "说明" panel of a grid's page: its help lines under the label.
QWidget *makeConfigHelpPanel(GridId id, QWidget *parent);

// Connects the in-place editor of a view of `grid` (one of the seven) to the
// grid editor: every close of an editor ends an edit, through the event loop
// once the editor is gone, with the text the cell held when the editor opened.
// When the delegate belongs to a view (installConfigEditing), the view's
// clicks and moves of its current cell reach the grid editor too.
void attachEditor(GridEditor &editor, ConfigCellDelegate *delegate, ConfigGrid &grid);
