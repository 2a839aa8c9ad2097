/*
 * Switches the exchange's billing function on or off from a small panel, with one cell of the
 * system grid as the value everything reads. A change goes into the grid first, is encoded from
 * there and handed to the writer; the outcome then keeps the new word or puts the old one back.
 * The panel holds no value of its own: on each changed() it reads word() again. Its combo box is
 * locked until the check box is ticked, and locks again after every choice.
 */
#include "billing/billingswitch.h"

#include "config/configgrids.h"
#include "config/memorymap.h"
#include "core/prompter.h"
#include "link/switchwriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// These words are both the text stored in the grid and the entries of the combo box, so
// comparisons with them must stay exact.
const QString kOn = QStringLiteral("开");
const QString kOff = QStringLiteral("关");
constexpr int kBillingRow = 10;
constexpr int kWakeUpRow = 25;
// What a refusal says the user waits to do, as for a cell edit.
const QString kEditAction = QStringLiteral("修改设置");
} // namespace

BillingSwitch::BillingSwitch(ConfigGrids &grids, SwitchWriter &writer, QObject *parent)
    : QObject(parent), m_grids(grids), m_writer(writer)
{
}

QString BillingSwitch::word() const
{
    // Anything but the exact "on" word, an empty cell included, counts as off.
    return m_grids.SysGrid.cell(2, kBillingRow) == kOn ? kOn : kOff;
}

void BillingSwitch::setBilling(bool on)
{
    // The system byte is configuration: a download would read the switch's
    // old value over it, and a run's frames must not be interleaved.
    if (const QString refused = m_writer.configurationRefusal(kEditAction); !refused.isEmpty()) {
        // Sent before the message, so the box no longer shows the refused choice while the user
        // reads it.
        emit changed(); // the box shows what the switch holds
        prompter().information(refused);
        return;
    }
    // The cell's raw text is kept, not word(), so a failed write restores exactly what was there.
    const QString old = m_grids.SysGrid.cell(2, kBillingRow);
    m_grids.SysGrid.setCell(2, kBillingRow, on ? kOn : kOff);
    WriteJob job;
    // The encoder works from the grid, so the new word must already be in its cell at this point.
    job.frames = memmap::framesOf(memmap::Encoder(m_grids).cell(GridId::Sys, 2, kBillingRow));
    job.check = SendCheck::LinkThenPort;
    job.configuration = true;
    job.what = QStringLiteral("计费功能总开关");
    job.done = [this, old](const WriteOutcome &out) {
        if (out.ok) {
            // Runs after either choice, on or off, provided the wake-up row is on and a callback
            // has been set.
            if (m_grids.SysGrid.cell(2, kWakeUpRow) == kOn && startWakeUpWatch)
                startWakeUpWatch();
            emit changed();
            return;
        }
        // The switch keeps its value: so does the grid.
        m_grids.SysGrid.setCell(2, kBillingRow, old);
        // Must follow the restored cell, because listeners read the word from the grid.
        emit changed();
        switch (out.guard) {
        case GuardResult::LinkDown:
            prompter().information(QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！"));
            break;
        case GuardResult::PortClosed:
            prompter().information(QStringLiteral("无法使用串口通信"));
            break;
        // The link and port checks passed but the write still failed. A dropped job tells its own
        // reason alone; otherwise the error, if there is one, goes on a second line.
        case GuardResult::Ok:
            if (out.dropped) // refused by a download that began meanwhile, or the exit
                prompter().information(out.error);
            else
                prompter().information(QStringLiteral("无法使用串口通信")
                                       + (out.error.isEmpty() ? QString() : QLatin1Char('\n') + out.error));
            break;
        }
    };
    m_writer.submit(std::move(job));
}

BillingSwitchPanel::BillingSwitchPanel(BillingSwitch &sw, std::function<bool()> allowed, QWidget *parent)
    : QWidget(parent), m_switch(sw), m_allowed(std::move(allowed))
{
    setObjectName(QStringLiteral("BillingSwitchPanel"));
    auto *note = new QLabel(QStringLiteral("如果通话结束，没有收到话单。请检查以下几项：\n"
                                           "1、点击 检测联机 按钮，检查与交换机的连接是否正常；\n"
                                           "2、在系统参数设置中检查计费功能是否已经打开；\n"
                                           "3、重新登陆或点击 校准时间 按钮，启动在线计费并收取离线话单。"),
                            this);
    note->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    auto *group = new QGroupBox(QStringLiteral("计费功能-系统总开关"), this);
    unlockBox = new QCheckBox(group);
    unlockBox->setObjectName(QStringLiteral("CheckBox9"));
    unlockBox->setToolTip(QStringLiteral("选中后才可以更改设置"));
    switchBox = new QComboBox(group);
    switchBox->setObjectName(QStringLiteral("ComboBox5"));
    // The order matters: showWord() and chooseSwitchWord() take index 0 as on and 1 as off.
    switchBox->addItems({kOn, kOff});
    switchBox->setEnabled(false);
    auto *g = new QHBoxLayout(group);
    g->addWidget(unlockBox);
    g->addWidget(switchBox);
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(note, 1);
    l->addWidget(group);
    connect(unlockBox, &QCheckBox::toggled, this, &BillingSwitchPanel::unlockSwitchBox);
    // activated comes only from a user's choice, so setting the index in showWord() cannot start a
    // write.
    connect(switchBox, &QComboBox::activated, this, &BillingSwitchPanel::chooseSwitchWord);
    connect(&m_switch, &BillingSwitch::changed, this, [this] { showWord(m_switch.word()); });
    showWord(m_switch.word());
}

void BillingSwitchPanel::showWord(const QString &word)
{
    // Keeps a refresh from the grid from looking like a change to anything listening to the box.
    const QSignalBlocker block(switchBox);
    switchBox->setCurrentIndex(word == kOn ? 0 : 1);
}

void BillingSwitchPanel::unlockSwitchBox()
{
    showWord(m_switch.word());
    // The permission is asked at each unlock, and not when locking, since the unticked box already
    // decides. With no `allowed` function everyone may unlock.
    switchBox->setEnabled(unlockBox->isChecked() && (!m_allowed || m_allowed()));
}

void BillingSwitchPanel::chooseSwitchWord(int index)
{
    // Asked again, as the permission may have changed since the box was unlocked.
    if (!m_allowed || m_allowed())
        m_switch.setBilling(index == 0);
    // Locks again and shows the grid's value: a refused change springs back.
    unlockBox->setChecked(false);
    // toggled fires only if the tick really changed; this direct call locks and refreshes the box
    // in either case.
    unlockSwitchBox();
}
