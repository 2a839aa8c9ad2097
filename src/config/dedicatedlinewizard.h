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

    QComboBox *trunkBox() const { return m_choiceBoxes[0]; }      // 专线的外线端口 (ComboBox1)
    QComboBox *extensionBox() const { return m_choiceBoxes[1]; }  // 专线的分机号码 (ComboBox2)
    QComboBox *ringGroupBox() const { return m_choiceBoxes[2]; }  // 空闲的响铃分组 (ComboBox3)
    QComboBox *trunkGroupBox() const { return m_choiceBoxes[3]; } // 空闲的外线分组 (ComboBox4)
    QLabel *statusLabel() const { return m_statusLabel; }         // (Label7)

    void startWizard();          // 开始向导, 继续设置 (AdvGlowButton4)
    void bindTrunkToExtension(); // 确定选择 (AdvGlowButton1)
    void clearIdleGroups();      // 开始清除 (AdvGlowButton2)

protected:
    void pageShown(int n) override;
    void showStatus(const QString &text) override;

private:
    void fillLists();
    void setButtonsEnabled(bool on);

    // The four choices in their order on the page: trunk, extension, ring group, trunk group.
    QComboBox *m_choiceBoxes[4] = {nullptr, nullptr, nullptr, nullptr};
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_bindButton = nullptr;
    QPushButton *m_clearButton = nullptr;
};
