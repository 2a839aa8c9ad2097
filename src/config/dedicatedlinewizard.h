#pragma once
#include "config/wizardwindow.h"

class QComboBox;

// 专线专用设置向导 (legacy TzxzyForm): ties one trunk to one extension
// through a free ring group and a free trunk group, and clears groups that
// nothing uses any more. Pages: 1 the explanation, 2 the choices, 3 the
// closing countdown with "继续设置".
class DedicatedLineWizard : public WizardWindow
{
    Q_OBJECT
public:
    DedicatedLineWizard(ConfigGrids &grids, SwitchWriter &writer, ClockPause &clock, WizardHooks hooks,
              QWidget *parent = nullptr);

    // ComboBox1 trunk, ComboBox2 extension, ComboBox3 ring group, ComboBox4 trunk group.
    QComboBox *combo(int n) const { return m_combo[n - 1]; }
    QLabel *Label7() const { return m_label7; }

    void startWizard();          // 开始向导, 继续设置 (AdvGlowButton4)
    void bindTrunkToExtension(); // 确定选择 (AdvGlowButton1)
    void clearIdleGroups();      // 开始清除 (AdvGlowButton2)

protected:
    void pageShown(int n) override;
    void showStatus(const QString &text) override;

private:
    void fillLists();
    void setButtonsEnabled(bool on);

    QComboBox *m_combo[4] = {nullptr, nullptr, nullptr, nullptr};
    QLabel *m_label7 = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_bindButton = nullptr;
    QPushButton *m_clearButton = nullptr;
};
