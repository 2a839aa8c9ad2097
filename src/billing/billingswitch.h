#pragma once
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class ConfigGrids;
class SwitchWriter;
class QCheckBox;
class QComboBox;

// The billing master switch (计费功能-系统总开关): SysGrid row 10 and its bit
// of system byte 0x18. setBilling writes a new value to the grid and sends the
// byte through the writer; a refused or failed send puts the grid back.
class BillingSwitch : public QObject
{
    Q_OBJECT
public:
    BillingSwitch(ConfigGrids &grids, SwitchWriter &writer, QObject *parent = nullptr);

    // "开" or "关" as the grid shows it.
    QString word() const;
    // JFSet: `on` into row 10, then the system byte. When the wake-up
    // service (row 25) reads "开", `startWakeUpWatch` starts the wake-up watcher.
    void setBilling(bool on);
    std::function<void()> startWakeUpWatch;

signals:
    // The grid's value may have changed (shown again by the tab).
    void changed();

private:
    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
};

// The top of the 通话计费 tab: the note on missing call records and the
// group "计费功能-系统总开关" with the unlock box and the switch box
// ("开", "关"), locked except between unlocking and picking.
class BillingSwitchPanel : public QWidget
{
    Q_OBJECT
public:
    BillingSwitchPanel(BillingSwitch &sw, std::function<bool()> allowed, QWidget *parent = nullptr);

    QCheckBox *unlockBox = nullptr; // unlocks the switch box (CheckBox9)
    QComboBox *switchBox = nullptr; // the switch, "开" or "关" (ComboBox5)

    // Shows the grid's value (download, grid edit, start); the box stays as
    // locked or unlocked as it is.
    void showWord(const QString &word);
    // The unlock box ticked or cleared (CheckBox9Click).
    void unlockSwitchBox();
    // A word picked in the switch box: sent, then the box locks (ComboBox5Select).
    void chooseSwitchWord(int index);

private:
    BillingSwitch &m_switch;
    std::function<bool()> m_allowed;
};
