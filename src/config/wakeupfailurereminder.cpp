/*
 * Mirrors the state of a WakeUpReminder in a stay-on-top window and passes the user's clicks and
 * typing back to it. The window decides nothing itself: controls call the reminder, the reminder
 * answers with its changed, opened, closed and flash signals, and refresh() then copies its texts
 * and flags into the widgets. Because refresh() writes into the same controls that report edits,
 * those connections must not echo a refresh back as user input. Closing the window also ends the
 * reminder, through closeEvent().
 */
#include "config/wakeupfailurereminder.h"

#include "config/wakeupwatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

WakeUpFailureReminder::WakeUpFailureReminder(WakeUpReminder &reminder, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_reminder(reminder)
{
    setObjectName(QStringLiteral("FMCallTisForm"));
    setWindowTitle(QStringLiteral("提醒：叫醒失败！"));
    // The window pops up unasked, so it must not take the keyboard from whatever the user is
    // typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(520, 300);

    auto *v = new QVBoxLayout(this);
    // Index 0 stays null so that an index equals the number in the object name.
    for (int i = 1; i <= 6; ++i) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setObjectName(QStringLiteral("Label%1").arg(i));
    }
    QFont big = m_labels[1]->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    m_labels[1]->setFont(big);
    m_labels[1]->setStyleSheet(QStringLiteral("color: red;"));
    v->addWidget(m_labels[1]);
    for (int i : {2, 3, 4, 6})
        v->addWidget(m_labels[i]);
    m_labels[5]->setVisible(false); // the ports the re-set reads

    auto *row = new QHBoxLayout;
    m_auto = new QCheckBox(QStringLiteral("自动重设叫醒"), this);
    m_auto->setObjectName(QStringLiteral("CheckBox1"));
    m_auto->setToolTip(QStringLiteral("选中后20秒后自动重设叫醒"));
    m_interval = new QLineEdit(this);
    m_interval->setObjectName(QStringLiteral("Edit1"));
    // An empty text passes this pattern too, so the reminder can be handed an empty interval.
    m_interval->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_interval));
    m_interval->setMaximumWidth(60);
    row->addWidget(m_auto);
    row->addWidget(m_interval);
    row->addWidget(new QLabel(QStringLiteral("分钟后再次叫醒"), this));
    row->addStretch(1);
    v->addLayout(row);
    auto *buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("重设叫醒"), this);
    m_reset->setObjectName(QStringLiteral("Button1"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("Button2"));
    buttons->addStretch(1);
    buttons->addWidget(m_reset);
    buttons->addWidget(m_close);
    v->addLayout(buttons);

    // toggled also fires for setChecked() in refresh(), while textEdited fires for typing alone.
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) { m_reminder.setAutoReset(on); });
    connect(m_interval, &QLineEdit::textEdited, this, [this](const QString &t) { m_reminder.setInterval(t); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_reminder.resetFailedWakeUps(); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_reminder, &WakeUpReminder::changed, this, &WakeUpFailureReminder::refresh);
    // Refreshed before it is shown, so the window does not appear with the texts of an earlier
    // failure.
    connect(&m_reminder, &WakeUpReminder::opened, this, [this] {
        refresh();
        show();
        raise();
    });
    // Hidden rather than closed: close() would go through closeEvent() and call closeReminder()
    // again.
    connect(&m_reminder, &WakeUpReminder::closed, this, &QWidget::hide);
    connect(&m_reminder, &WakeUpReminder::flash, this, [this](bool) { QApplication::alert(this); });

    // On an available area of 1920x1040 at 0,0 the 520x300 window moves to 959-259=700,
    // 519-149=370.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void WakeUpFailureReminder::refresh()
{
    setWindowTitle(m_reminder.caption());
    m_labels[1]->setText(m_reminder.headline());
    m_labels[2]->setText(m_reminder.line(0));
    m_labels[3]->setText(m_reminder.line(1));
    m_labels[4]->setText(m_reminder.line(2));
    m_labels[6]->setText(m_reminder.line(3));
    m_labels[5]->setText(m_reminder.ports());
    // Setting just a differing state keeps toggled from calling back into the reminder without
    // need.
    if (m_auto->isChecked() != m_reminder.autoReset())
        m_auto->setChecked(m_reminder.autoReset());
    // Rewriting an equal text would throw the cursor to the end while the user types.
    if (m_interval->text() != m_reminder.interval())
        m_interval->setText(m_reminder.interval());
    m_reset->setEnabled(m_reminder.resetEnabled());
    m_close->setEnabled(m_reminder.closeEnabled());
}

void WakeUpFailureReminder::closeEvent(QCloseEvent *event)
{
    m_reminder.closeReminder();
    event->accept();
}
