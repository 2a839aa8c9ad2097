/*
 * Builds the wake-up settings window around the service's table and hands the user's actions to
 * the service. Edits travel from the cell delegate's signals to the service, and its stateChanged
 * signal brings status, lamp, switch and button states back through refresh. Each new showing
 * prepares the service and empties the locate box, while a showing caused only by a change of
 * window flags skips that. The 关闭 button ends with a summary and hides the window; a close event
 * saves the table itself.
 */
#include "config/wakeuptablewindow.h"

#include "core/prompter.h"
#include "config/configdelegate.h"
#include "config/wakeupbatchwindow.h"
#include "config/wakeupservice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// CustomizeWindowHint with only the title hint leaves out the title-bar buttons, so 关闭 in the side
// column is the usual way out.
WakeUpTableWindow::WakeUpTableWindow(WakeUpService &service, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_service(service)
{
    setObjectName(QStringLiteral("MCallForm"));
    setWindowTitle(QStringLiteral("叫醒设置"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(760, 560);

    auto *outer = new QHBoxLayout(this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("ExtGrid"));
    m_view->setModel(&service.table);
    ConfigCellDelegate *delegate = installConfigEditing(m_view, &service.table);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call above, which sets the resize mode of every section and would undo the
    // fixed widths. The model must be set by then too, or there are no sections to size.
    fitListColumns();
    m_view->verticalHeader()->setFixedWidth(55);
    m_view->verticalHeader()->setDefaultSectionSize(22);
    // Three signals follow an edit: its start hands over the old text, a chosen list word is
    // passed on, and its end sends the whole row, whichever column was edited.
    connect(delegate, &ConfigCellDelegate::editStarted, this,
            [this](int col, int row, const QString &old) { m_service.wakeUpEditStarted(col, row, old); });
    connect(delegate, &ConfigCellDelegate::wordChosen, this,
            [this](int col, int row, const QString &word) { m_service.wakeUpWordChosen(col, row, word); });
    connect(delegate, &ConfigCellDelegate::editEnded, this, [this](int, int row) { m_service.sendWakeUpRow(row); });
    outer->addWidget(m_view, 1);

    auto *side = new QVBoxLayout;
    outer->addLayout(side);

    auto *state = new QGroupBox(QStringLiteral("当前状态"), this);
    auto *stateLayout = new QHBoxLayout(state);
    m_statusLabel = new QLabel(state);
    m_statusLabel->setObjectName(QStringLiteral("Label2"));
    m_lamp = new QLabel(QStringLiteral("●"), state);
    m_lamp->setObjectName(QStringLiteral("ComLed1"));
    m_lamp->setStyleSheet(QStringLiteral("color: rgb(0, 200, 0);"));
    stateLayout->addWidget(m_statusLabel, 1);
    stateLayout->addWidget(m_lamp);
    side->addWidget(state);

    auto *help = new QGroupBox(QStringLiteral("使用说明"), this);
    auto *helpLayout = new QVBoxLayout(help);
    auto *usage = new QLabel(QStringLiteral("使用前必须开通叫醒功能！\n编辑完成后，参数会自动上传"), help);
    usage->setObjectName(QStringLiteral("Label1"));
    helpLayout->addWidget(usage);
    side->addWidget(help);

    auto *master = new QGroupBox(QStringLiteral("叫醒功能-系统总开关"), this);
    auto *masterLayout = new QHBoxLayout(master);
    m_unlockBox = new QCheckBox(master);
    m_unlockBox->setObjectName(QStringLiteral("CheckBox1"));
    m_unlockBox->setToolTip(QStringLiteral("选中后才可以更改设置"));
    m_switch = new QComboBox(master);
    m_switch->setObjectName(QStringLiteral("ComboBox3"));
    m_switch->addItems({QStringLiteral("开"), QStringLiteral("关")});
    masterLayout->addWidget(m_unlockBox);
    masterLayout->addWidget(m_switch, 1);
    side->addWidget(master);
    // clicked and activated fire only for the user's own actions. refresh sets the same two
    // widgets from code, and with toggled or currentIndexChanged it would feed the service's state
    // back as a new command.
    connect(m_unlockBox, &QCheckBox::clicked, this, [this](bool on) { m_service.unlockSwitchBox(on); });
    connect(m_switch, &QComboBox::activated, this, [this](int i) { m_service.chooseWakeUpSwitch(i); });

    auto *locate = new QGroupBox(QStringLiteral("快速定位"), this);
    auto *locateLayout = new QGridLayout(locate);
    m_byNumber = new QRadioButton(QStringLiteral("按号码："), locate);
    m_byNumber->setObjectName(QStringLiteral("RadioButton1"));
    m_byPort = new QRadioButton(QStringLiteral("按端口："), locate);
    m_byPort->setObjectName(QStringLiteral("RadioButton2"));
    // Qt does not let a checked button of an exclusive group be unchecked from code, yet showEvent
    // has to clear both. The pair is therefore kept exclusive by hand, here and in eventFilter.
    m_byNumber->setAutoExclusive(false);
    m_byPort->setAutoExclusive(false);
    m_numberEdit = new QLineEdit(locate);
    m_numberEdit->setObjectName(QStringLiteral("Edit1"));
    m_portEdit = new QLineEdit(locate);
    m_portEdit->setObjectName(QStringLiteral("Edit2"));
    for (QLineEdit *e : {m_numberEdit, m_portEdit}) {
        // The pattern also matches an empty text, so Enter in an empty box still emits
        // returnPressed and reaches locateRow.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->installEventFilter(this);
        connect(e, &QLineEdit::returnPressed, this, &WakeUpTableWindow::locateRow);
    }
    auto *locateButton = new QPushButton(QStringLiteral("定位"), locate);
    locateButton->setObjectName(QStringLiteral("AdvGlowButton1"));
    connect(locateButton, &QPushButton::clicked, this, &WakeUpTableWindow::locateRow);
    connect(m_byNumber, &QRadioButton::clicked, this, [this] {
        // Without auto-exclusion a click on a checked button would uncheck it; setting it again
        // keeps the choice.
        m_byNumber->setChecked(true);
        m_byPort->setChecked(false);
    });
    connect(m_byPort, &QRadioButton::clicked, this, [this] {
        m_byPort->setChecked(true);
        m_byNumber->setChecked(false);
    });
    locateLayout->addWidget(m_byNumber, 0, 0);
    locateLayout->addWidget(m_numberEdit, 0, 1);
    locateLayout->addWidget(m_byPort, 1, 0);
    locateLayout->addWidget(m_portEdit, 1, 1);
    locateLayout->addWidget(locateButton, 2, 1);
    side->addWidget(locate);

    m_batchButton = new QPushButton(QStringLiteral("批量设置"), this);
    m_batchButton->setObjectName(QStringLiteral("AdvGlowButton25"));
    connect(m_batchButton, &QPushButton::clicked, this, &WakeUpTableWindow::openBatchWakeUp);
    side->addWidget(m_batchButton);
    side->addStretch(1);
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("AdvGlowButton3"));
    connect(closeButton, &QPushButton::clicked, this, &WakeUpTableWindow::closeWithSummary);
    side->addWidget(closeButton);

    connect(&m_service, &WakeUpService::stateChanged, this, &WakeUpTableWindow::refresh);
    connect(&m_service, &WakeUpService::rowLocated, this, [this](int row) {
        // Table rows count the title row as 0, so table row 1 is model row 0.
        const QModelIndex i = m_service.table.index(row - 1, 0);
        m_view->scrollTo(i, QAbstractItemView::PositionAtTop);
        m_view->setCurrentIndex(i);
    });

    m_batch = new WakeUpBatchWindow(service, this);
    // Centred on the screen.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // No stateChanged has reached this window yet, so the first state is fetched directly.
    refresh();
}

// The 叫醒, 时 and 分 columns are as wide as their drop-down list needs to
// show its value while a cell is edited (their texts alone are narrower),
// and at least as wide as their titles. The editor covers the cell without
// its grid line.
void WakeUpTableWindow::fitListColumns()
{
    QHeaderView *header = m_view->horizontalHeader();
    const int gridLine = m_view->showGrid() ? 1 : 0;
    for (int col : {WakeUp::ColSwitch, WakeUp::ColHour, WakeUp::ColMinute}) {
        // A combo box that is never shown, filled with the words of the real editor, so its size
        // hint includes the frame and the arrow. Row 1 stands for every row of the column.
        QComboBox probe;
        probe.addItems(m_service.table.editorFor(col, 1).words);
        const int section = col - 1; // the title column is the row header
        // Under ResizeToContents the header would work out the width itself and resizeSection
        // would have no lasting effect.
        header->setSectionResizeMode(section, QHeaderView::Fixed);
        // With a hint of 50 and the grid shown the section gets 51, unless its title needs more,
        // say 60, which then wins.
        header->resizeSection(section, std::max(probe.sizeHint().width() + gridLine, header->sectionSizeHint(section)));
    }
}

void WakeUpTableWindow::refresh()
{
    m_statusLabel->setText(m_service.status());
    m_lamp->setVisible(m_service.lamp());
    m_switch->setCurrentIndex(m_service.switchItem());
    m_switch->setEnabled(m_service.switchBoxEnabled());
    // The tick and the enabled state of the switch come from the same value, so the two cannot
    // disagree.
    m_unlockBox->setChecked(m_service.switchBoxEnabled());
    m_batchButton->setEnabled(m_service.batchEnabled());
}

void WakeUpTableWindow::showOnTop()
{
    // Set before show: on a hidden window this only changes the flag, and show() then counts as a
    // new showing. On a visible one setTopmost shows it again itself and show() has nothing left
    // to do.
    setTopmost(true);
    show();
    raise();
}

void WakeUpTableWindow::setTopmost(bool on)
{
    if (testAttribute(Qt::WA_WState_Created) && bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    // Read before the flag changes, because setWindowFlag hides the window and may create its
    // native window anew, losing position and visibility.
    const QRect g = geometry();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    setGeometry(g);
    if (visible) {
        // Changing the flags hides the window; showing it again keeps the
        // marks of the rows sent since it was opened.
        m_reshowing = true;
        show();
        // show() delivers the show event before it returns, so the mark is needed only around that
        // call. Left set, it would make the next real opening skip its preparation.
        m_reshowing = false;
    }
}

void WakeUpTableWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. They are no new opening and must not wipe what was typed into the locate box.
    if (event->spontaneous() || m_reshowing)
        return;
    m_service.prepareWindow();
    m_byNumber->setChecked(false);
    m_byPort->setChecked(false);
    m_numberEdit->clear();
    m_portEdit->clear();
}

void WakeUpTableWindow::closeEvent(QCloseEvent *event)
{
    // Any way of closing keeps the table in its file (关闭 saves in its summary).
    QString error;
    if (!m_service.save(WakeUpService::filePath(), &error))
        prompter().information(error);
    // Accepted even when saving failed: the user has seen the error, and the window still closes.
    event->accept();
}

bool WakeUpTableWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A mouse press in a locate field checks its radio button and empties the other field. The
    // event is then passed on, so the field still places its cursor. Entering a field with the Tab
    // key does not change the choice.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_numberEdit) {
            m_byNumber->setChecked(true);
            m_byPort->setChecked(false);
            m_portEdit->clear();
        } else if (watched == m_portEdit) {
            m_byPort->setChecked(true);
            m_byNumber->setChecked(false);
            m_numberEdit->clear();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WakeUpTableWindow::locateRow()
{
    // With neither button checked the service is still called, so the response to a missing choice
    // is decided there.
    if (m_byNumber->isChecked())
        m_service.locate(WakeUpService::LocateBy::Number, m_numberEdit->text());
    else if (m_byPort->isChecked())
        m_service.locate(WakeUpService::LocateBy::Port, m_portEdit->text());
    else
        m_service.locate(WakeUpService::LocateBy::None, QString());
}

void WakeUpTableWindow::closeWithSummary()
{
    const QString summary = m_service.closeSummary();
    if (!summary.isEmpty())
        prompter().information(summary);
    // hide() sends no close event, so closeEvent does not save the table a second time.
    hide();
}

void WakeUpTableWindow::openBatchWakeUp()
{
    // Leaves the topmost layer before the batch window appears; the next showOnTop puts the flag
    // back.
    setTopmost(false);
    m_batch->showOnTop();
}
