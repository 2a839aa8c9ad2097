#pragma once
#include "config/trunklist.h"
#include "config/wizardwindow.h"

class QLineEdit;

// 首次安装向导 (legacy TFastInstallForm): a working link, the trunks in
// service, and the trunks the automatic attendant answers. Pages: 1 the
// introduction, 2 the link check, 3 the trunks in service, 4 the attendant
// trunks, 5 the closing countdown.
class FirstInstallWizard : public WizardWindow
{
    Q_OBJECT
public:
    FirstInstallWizard(ConfigGrids &grids, SwitchWriter &writer, ClockPause &clock, WizardHooks hooks,
                     QWidget *parent = nullptr);

    QTimer &linkRecheckTimer() { return m_linkRecheckTimer; }
    QLabel *linkStateLabel() const { return m_linkStateLabel; } // 联机成功/失败 (Label3)
    QLabel *statusLine(trunklist::Step step) const;
    QLineEdit *listBox(trunklist::Step step) const;

    void startWizard();      // 开始向导 (AdvGlowButton4)
    void openPortSettings(); // 点击设置通信参数 (AdvGlowButton5)
    void showTrunkPage();    // 下一步 on page 2 (AdvGlowButton6)
    void sendOpenTrunks() { sendTrunks(trunklist::Step::OpenTrunks); }     // 下一步 on page 3 (AdvGlowButton1)
    void sendAttendantTrunks() { sendTrunks(trunklist::Step::Attendant); } // 完成设置 (AdvGlowButton2)

protected:
    void pageShown(int n) override;
    void showStatus(const QString &text) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeListPage(trunklist::Step step);
    void showLinkState();
    void sendTrunks(trunklist::Step step);
    QPushButton *stepButton(trunklist::Step step) const;

    QLabel *m_linkStateLabel = nullptr;
    QLabel *m_portSettingsHint = nullptr; // how to set the port (Label4)
    QLabel *m_sample = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QLineEdit *m_edit[2] = {nullptr, nullptr};
    QLabel *m_status[2] = {nullptr, nullptr};
    QPushButton *m_stepButton[2] = {nullptr, nullptr};
    QTimer m_linkRecheckTimer;
};
