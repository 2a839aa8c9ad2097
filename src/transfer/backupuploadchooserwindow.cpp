/*
 * Shows the chooser's items as check boxes and passes the user's actions on to it. The chooser
 * owns the ticks and the running state: a toggled box calls setChecked, and the chooser's
 * checkedChanged and runningChanged signals lead back to refresh, which copies its state into the
 * widgets. While a run is in progress the controls are disabled and the dialog refuses to close;
 * after a run that tried at least one page, the chooser's closeWindow signal closes it.
 */
#include "transfer/backupuploadchooserwindow.h"

#include "transfer/backupupload.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Check box n (1..7) and the chooser's item it stands for.
constexpr int kItemOfBox[7] = {BackupUploadChooser::SystemItem,      BackupUploadChooser::TrunksItem,
                               BackupUploadChooser::NumbersItem,     BackupUploadChooser::PasswordsItem,
                               BackupUploadChooser::TrunkGroupsItem, BackupUploadChooser::RingGroupsItem,
                               BackupUploadChooser::RecordsItem};
} // namespace

// Builds the widgets first and connects the chooser last, so refresh cannot run before the boxes
// and the button exist.
BackupUploadChooserWindow::BackupUploadChooserWindow(BackupUploadChooser &chooser, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      m_chooser(chooser)
{
    setObjectName(QStringLiteral("UpSelForm"));
    setWindowTitle(QStringLiteral("上传备份"));
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("GroupBox1"));
    auto *inner = new QVBoxLayout(m_group);
    auto *hint = new QLabel(QStringLiteral("选择需要上传的项目，左键双击空白区域全选项目"), m_group);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents); // a double click on it counts as the empty area
    inner->addWidget(hint);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    inner->addLayout(grid);
    // CheckBox1..6 in two columns, CheckBox7 (the extension records) below 分机号码's row.
    const int cells[7][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {1, 1}};
    for (int n = 1; n <= 7; ++n) {
        auto *box = new QCheckBox(BackupUploadChooser::itemCaption(kItemOfBox[n - 1]), m_group);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(n));
        grid->addWidget(box, cells[n - 1][0], cells[n - 1][1]);
        m_boxes[static_cast<size_t>(n - 1)] = box;
        // Copied into the lambda by value, since the loop variable is gone by the time a box is
        // toggled.
        const int item = kItemOfBox[n - 1];
        connect(box, &QCheckBox::toggled, this, [this, item](bool on) { m_chooser.setChecked(item, on); });
    }
    m_group->installEventFilter(this);
    layout->addWidget(m_group);
    m_confirm = new QPushButton(QStringLiteral("确认上传"), this);
    m_confirm->setObjectName(QStringLiteral("AdvGlowButton22"));
    m_confirm->setMinimumHeight(32);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_confirm);
    row->addStretch(1);
    layout->addLayout(row);
    // Fixed only once the layout is filled, so that sizeHint covers all the widgets. 430 by 220 is
    // the minimum, and longer captions widen it.
    setFixedSize(sizeHint().expandedTo(QSize(430, 220)));

    connect(m_confirm, &QPushButton::clicked, &chooser, &BackupUploadChooser::uploadChosen);
    connect(&chooser, &BackupUploadChooser::checkedChanged, this, &BackupUploadChooserWindow::refresh);
    connect(&chooser, &BackupUploadChooser::runningChanged, this, &BackupUploadChooserWindow::refresh);
    // The chooser has already cleared its running state when this signal comes.
    connect(&chooser, &BackupUploadChooser::closeWindow, this, [this] { QDialog::done(QDialog::Accepted); });

    // FormCreate: the middle of the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // For example, a 430 by 220 dialog on a 1920 by 1080 screen goes to 745, 430.
        const QRect s = screen->geometry();
        move((s.width() - width()) / 2, (s.height() - height()) / 2);
    }
}

void BackupUploadChooserWindow::refresh()
{
    for (int n = 1; n <= 7; ++n) {
        QCheckBox *box = m_boxes[static_cast<size_t>(n - 1)];
        // Keeps toggled silent, so a value that came from the chooser is not sent back to it.
        const QSignalBlocker quiet(box);
        box->setChecked(m_chooser.checked(kItemOfBox[n - 1]));
        box->setEnabled(!m_chooser.running());
    }
    m_confirm->setEnabled(!m_chooser.running());
}

void BackupUploadChooserWindow::showEvent(QShowEvent *event)
{
    // Ticks from an earlier showing are not kept. untickAll emits even if nothing was ticked, so
    // refresh also sets the enabled states here.
    QDialog::showEvent(event);
    m_chooser.untickAll();
}

// Watches the group box for a left double click and ticks every item. The running test is needed
// here because tickAll has none of its own. The event is only observed: it goes on to the base
// class and then to the group box. The type is tested before the cast, which is valid only for
// mouse events.
bool BackupUploadChooserWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_group && event->type() == QEvent::MouseButtonDblClick && !m_chooser.running()
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_chooser.tickAll();
    return QDialog::eventFilter(watched, event);
}

// Esc comes here without a close event, so the running test is needed both here and in closeEvent.
void BackupUploadChooserWindow::reject()
{
    if (m_chooser.running())
        return; // a run in progress ends by itself
    QDialog::reject();
}

void BackupUploadChooserWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the dialog open, so it is still there to receive the chooser's
    // signals when the run ends.
    if (m_chooser.running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
