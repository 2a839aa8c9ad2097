/*
 * Builds the extension page's tool strip and the clear-passwords button, and wires two group grid
 * views to GridEditor. Clicks, Enter and header double clicks end in a GridEditor call, which does
 * the checking, prompting and sending. Views and headers count rows and columns from 0, while
 * GridEditor counts from 1 and keeps 0 for titles, so indexes shift by one at this border.
 */
#include "config/editpagetools.h"

#include "config/editpipeline.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableView>

// Neither radio button starts checked, so a locate before any choice passes LocateBy::Nothing.
ExtPageTools::ExtPageTools(GridEditor &editor, QTableView *extView, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_view(extView)
{
    setObjectName(QStringLiteral("ExtPageTools"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    checkNumbersButton = new QPushButton(QStringLiteral("检查号码"), this);
    checkNumbersButton->setObjectName(QStringLiteral("AdvGlowButton26"));
    row->addWidget(checkNumbersButton);
    connect(checkNumbersButton, &QPushButton::clicked, this, [this] { m_editor.checkNumberPlan(); });

    auto *box = new QGroupBox(QStringLiteral("快速定位"), this);
    auto *grid = new QGridLayout(box);
    // Both radio buttons share this parent, which makes Qt treat them as mutually exclusive.
    byNumberButton = new QRadioButton(QStringLiteral("按分机号码："), box);
    byNumberButton->setObjectName(QStringLiteral("RadioButton1"));
    byPortButton = new QRadioButton(QStringLiteral("按端口号码："), box);
    byPortButton->setObjectName(QStringLiteral("RadioButton2"));
    numberEdit = new QLineEdit(box);
    numberEdit->setObjectName(QStringLiteral("Edit1"));
    portEdit = new QLineEdit(box);
    portEdit->setObjectName(QStringLiteral("Edit4"));
    locateButton = new QPushButton(QStringLiteral("快速定位"), box);
    locateButton->setObjectName(QStringLiteral("AdvGlowButton27"));
    grid->addWidget(byNumberButton, 0, 0);
    grid->addWidget(numberEdit, 0, 1);
    grid->addWidget(byPortButton, 1, 0);
    grid->addWidget(portEdit, 1, 1);
    grid->addWidget(locateButton, 0, 2, 2, 1);
    row->addWidget(box);
    row->addStretch(1);

    // Only digits (and Backspace) reach the boxes; Enter runs the locate.
    for (QLineEdit *e : {numberEdit, portEdit}) {
        // The pattern must also match an empty text: QLineEdit emits returnPressed only for
        // acceptable input, so with "+" Enter in an empty box would do nothing.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->installEventFilter(this);
        connect(e, &QLineEdit::returnPressed, this, &ExtPageTools::quickLocate);
    }
    connect(locateButton, &QPushButton::clicked, this, &ExtPageTools::quickLocate);
}

bool ExtPageTools::eventFilter(QObject *obj, QEvent *ev)
{
    if (ev->type() == QEvent::MouseButtonPress) {
        // Clicking one box empties the other and chooses its way of locating.
        if (obj == numberEdit) {
            portEdit->clear();
            byNumberButton->setChecked(true);
        } else if (obj == portEdit) {
            numberEdit->clear();
            byPortButton->setChecked(true);
        }
    }
    // The press is not consumed, so the clicked box still takes focus and places its cursor.
    return QWidget::eventFilter(obj, ev);
}

void ExtPageTools::quickLocate()
{
    GridEditor::LocateBy by = GridEditor::LocateBy::Nothing;
    QString text;
    if (byNumberButton->isChecked()) {
        by = GridEditor::LocateBy::Number;
        text = numberEdit->text();
    } else if (byPortButton->isChecked()) {
        by = GridEditor::LocateBy::Port;
        text = portEdit->text();
    }
    // The result is a grid row counted from 1, or 0 when nothing was found and the editor has
    // already told the user. Row 5 scrolls to model row 4.
    const int row = m_editor.quickLocate(by, text);
    if (row > 0 && m_view && m_view->model())
        m_view->scrollTo(m_view->model()->index(row - 1, 0), QAbstractItemView::PositionAtTop);
}

QPushButton *makeClearPasswordsButton(GridEditor &editor, QWidget *parent)
{
    auto *b = new QPushButton(QStringLiteral("全部清除"), parent);
    b->setObjectName(QStringLiteral("AdvGlowButton29"));
    b->setToolTip(QStringLiteral("点击清除全部随身密码"));
    // The lambda holds a reference, so the editor must outlive the button. The confirmation
    // question is asked inside clearAllPasswords.
    QObject::connect(b, &QPushButton::clicked, b, [&editor] { editor.clearAllPasswords(); });
    return b;
}

namespace {
// Event filter owned by the view it watches, so it is deleted along with it.
class FitColumnsOnResize : public QObject
{
public:
    explicit FitColumnsOnResize(QTableView *view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        // A view can be resized before it has a model.
        if (obj == m_view && ev->type() == QEvent::Resize && m_view->model()) {
            for (int c = 0; c < m_view->model()->columnCount(); ++c) {
                m_view->resizeColumnToContents(c);
                // The width was just reset to the contents, so the margin does not pile up: 60
                // becomes 70 on each resize.
                m_view->setColumnWidth(c, m_view->columnWidth(c) + 10);
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QTableView *m_view;
};
} // namespace

// Call once per view: a second call would connect the click twice, and the two toggles would
// cancel out.
void attachGroupGridView(QTableView *view, GridEditor &editor, bool trunkGroups)
{
    view->installEventFilter(new FitColumnsOnResize(view));
    if (trunkGroups) {
        // Members are toggled by a click, never typed.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QObject::connect(view, &QTableView::clicked, view, [&editor](const QModelIndex &i) {
            editor.toggleTrunkGroupMember(i.row() + 1, i.column() + 1);
        });
        // Column 0 is the title column, the only one the upload accepts, and only while that title
        // still asks for a double click.
        QObject::connect(view->verticalHeader(), &QHeaderView::sectionDoubleClicked, view,
                         [&editor](int section) { editor.uploadTrunkGroup(section + 1, 0); });
    } else {
        // Section 33 becomes row 34, the first night group; section 32 becomes row 33, which is no
        // group and is ignored.
        QObject::connect(view->verticalHeader(), &QHeaderView::sectionDoubleClicked, view,
                         [&editor](int section) { editor.uploadRingGroup(section + 1, 0); });
    }
}
