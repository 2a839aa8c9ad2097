#include "config/configdelegate.h"

#include "config/editpipeline.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QTableView>

ConfigCellDelegate::ConfigCellDelegate(ConfigGrid *grid, QObject *parent) : QStyledItemDelegate(parent), m_grid(grid) {}

QWidget *ConfigCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    const ConfigGrid::CellEditor ed = m_grid->editorFor(col, row);
    emit const_cast<ConfigCellDelegate *>(this)->editStarted(col, row, m_grid->cell(col, row));
    auto *self = const_cast<ConfigCellDelegate *>(this);
    auto reportTyping = [self, col, row](QLineEdit *line) {
        if (line)
            connect(line, &QLineEdit::textEdited, self,
                    [self, col, row](const QString &text) { emit self->textTyped(col, row, text); });
    };
    if (!ed.isList()) {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        reportTyping(qobject_cast<QLineEdit *>(w));
        return w;
    }

    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("ConfigComboEditor"));
    box->setEditable(ed.editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(20);
    box->addItems(ed.words);
    reportTyping(box->lineEdit());
    // A chosen word goes into the cell at once, before the editor closes.
    connect(box, &QComboBox::activated, this, [self, box, col, row](int i) {
        const QString word = box->itemText(i);
        emit self->commitData(box);
        emit self->wordChosen(col, row, word);
    });
    return box;
}

void ConfigCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The view hands the cell's text to an open editor again whenever the
    // cell changes in any way, its mark included, and typing marks the cell:
    // the editor takes the text only when the cell's text itself is new, so
    // what the user is typing stays.
    const QString text = index.data(Qt::EditRole).toString();
    static const char *const shown = "pbxCellText";
    const QVariant last = editor->property(shown);
    if (last.isValid() && last.toString() == text)
        return;
    editor->setProperty(shown, text);
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const int i = box->findText(text, Qt::MatchExactly);
    if (box->isEditable()) {
        box->setCurrentIndex(i);
        box->setEditText(text);
    } else {
        // A text that is none of the words (from a snapshot) shows as no choice.
        box->setCurrentIndex(i);
    }
}

void ConfigCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // A fixed list can only give one of its words: with nothing chosen the
    // cell keeps its text.
    const QString text = box->isEditable() ? box->currentText()
                         : box->currentIndex() >= 0 ? box->itemText(box->currentIndex())
                                                    : index.data(Qt::EditRole).toString();
    if (text != index.data(Qt::EditRole).toString())
        model->setData(index, text, Qt::EditRole);
}

void ConfigCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::destroyEditor(editor, index);
    emit const_cast<ConfigCellDelegate *>(this)->editEnded(index.column() + 1, index.row() + 1);
}

namespace {
// Enter starts editing the current cell (an open editor handles Enter itself
// and closes).
class EnterStartsEditing : public QObject
{
public:
    explicit EnterStartsEditing(QTableView *view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (obj == m_view && ev->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(ev)->key();
            if (key != Qt::Key_Return && key != Qt::Key_Enter)
                return QObject::eventFilter(obj, ev);
            // The Enter that closes an open editor comes on here from the
            // editor, which has already taken it: it opens nothing.
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus != m_view && m_view->isAncestorOf(focus))
                return true;
            if (m_view->currentIndex().isValid()) {
                m_view->edit(m_view->currentIndex());
                return true;
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QTableView *m_view;
};
} // namespace

ConfigCellDelegate *installConfigEditing(QTableView *view, ConfigGrid *grid)
{
    auto *delegate = new ConfigCellDelegate(grid, view);
    view->setItemDelegate(delegate);
    view->setEditTriggers(QAbstractItemView::DoubleClicked);
    view->installEventFilter(new EnterStartsEditing(view));
    view->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->setAlternatingRowColors(true);
    return delegate;
}

QWidget *makeConfigHelpPanel(GridId id, QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("说明"), parent);
    box->setObjectName(QStringLiteral("HelpPanel%1").arg(static_cast<int>(id)));
    auto *layout = new QVBoxLayout(box);
    auto *text = new QLabel(ConfigGrids::helpLines(id).join(QLatin1Char('\n')), box);
    text->setWordWrap(true);
    layout->addWidget(text);
    return box;
}

void attachEditor(GridEditor &editor, ConfigCellDelegate *delegate, ConfigGrid &grid)
{
    std::optional<GridId> found;
    for (int i = 0; i < GridIdCount; ++i)
        if (&editor.grids().grid(static_cast<GridId>(i)) == &grid)
            found = static_cast<GridId>(i);
    if (!found || !delegate)
        return;
    const GridId id = *found;
    // The text of the cell when its editor opened; one editor is open at a time.
    auto opened = std::make_shared<CellEdit>(CellEdit{id, 0, 0, {}});
    QObject::connect(delegate, &ConfigCellDelegate::editStarted, &editor, [opened](int col, int row, const QString &oldText) {
        opened->col = col;
        opened->row = row;
        opened->oldText = oldText;
    });
    QObject::connect(delegate, &ConfigCellDelegate::wordChosen, &editor,
            [&editor, id](int col, int row, const QString &) { editor.wordChosen(id, col, row); });
    QObject::connect(delegate, &ConfigCellDelegate::textTyped, &editor,
            [&editor, id](int col, int row, const QString &) { editor.textTyped(id, col, row); });
    QObject::connect(&grid, &ConfigGrid::cellEdited, &editor,
            [&editor, id](int col, int row, const QString &, const QString &text) {
                editor.editorSetText(id, col, row, text);
            });
    // The view the delegate works for (installConfigEditing makes it the
    // delegate's parent): its clicks and selection moves.
    if (auto *view = qobject_cast<QAbstractItemView *>(delegate->parent())) {
        QObject::connect(view, &QAbstractItemView::clicked, &editor, [&editor, id](const QModelIndex &i) {
            editor.cellClicked(id, i.column() + 1, i.row() + 1);
        });
        if (QItemSelectionModel *sel = view->selectionModel())
            QObject::connect(sel, &QItemSelectionModel::currentChanged, &editor,
                    [&editor, id](const QModelIndex &current, const QModelIndex &previous) {
                        if (previous.isValid() && current != previous)
                            editor.selectionLeft(id, previous.column() + 1, previous.row() + 1);
                    });
    }
    // The end of an edit runs after the view's editor has closed, so that a
    // message box never opens inside the editor's commit.
    QObject::connect(delegate, &ConfigCellDelegate::editEnded, &editor,
            [&editor, opened, id](int col, int row) {
                CellEdit e{id, col, row, editor.grids().grid(id).cell(col, row)};
                if (opened->col == col && opened->row == row)
                    e.oldText = opened->oldText;
                opened->col = opened->row = 0;
                editor.endEdit(e);
            },
            Qt::QueuedConnection);
}
