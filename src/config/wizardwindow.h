#pragma once
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

class ClockPause;
class ConfigGrids;
class QLabel;
class QPushButton;
class QStackedWidget;
class SwitchWriter;
class WizardSender;

// What the wizards need from the main window, handed in from above.
struct WizardHooks
{
    // The current user holds a switch right (checked whenever a wizard acts).
    std::function<bool()> mayUseSwitch;
    // The switch-port settings: the dialog (over the given window), then
    // store, reopen, link test.
    std::function<void(QWidget *over)> portSettings;
    // A picture of the port-settings dialog filled in as the switch needs it.
    std::function<QPixmap()> portSample;
    // The live monitor panels redrawn from the grids.
    std::function<void()> redrawMonitor;
};

// The frame of a setting wizard: the close button above a stack of pages of
// which only the current page's tab shows (so pages cannot be jumped), the
// closing countdown, and the rules every wizard keeps: it stays above the
// other windows without taking the focus, the hourly clock set pauses while
// it is open, and a close during a send waits until the send has ended.
class WizardWindow : public QWidget
{
    Q_OBJECT
public:
    WizardWindow(const QString &objectName, const QString &caption, ConfigGrids &grids, SwitchWriter &writer,
                 ClockPause &clock, WizardHooks hooks, QWidget *parent);

    int currentPage() const; // 1-based
    QString tabCaption() const;
    WizardSender &sender() { return *m_sender; }
    QTimer &countdownTimer() { return m_countdownTimer; }
    QLabel *countdownLabel() const { return m_countdownLabel; }
    bool closePending() const { return m_closePending; }

    // Shows the window above the others without activating it.
    void showOnTop();

    void closeWizard() { close(); } // 关闭 (AdvGlowButton7)
    void finishNow() { close(); }   // 立即结束 (AdvGlowButton3)

protected:
    // Adds page n (sTabSheet<n>) with its tab caption.
    void addPage(const QString &caption, QWidget *page);
    // Shows page n alone and runs pageShown(n).
    void showPage(int n);
    virtual void pageShown(int) {}
    // Writes a text into the status line of the current page.
    virtual void showStatus(const QString &) {}
    // The last page: "已经完成向导内容，窗体即将自动关闭！", the countdown and
    // "立即结束"; `extra` goes beside the close button.
    QWidget *makeDonePage(QPushButton *extra = nullptr);
    void startCountdown();
    void stopCountdown() { m_countdownTimer.stop(); }
    // The user's switch right; false with a message when it is gone.
    bool checkRight();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    WizardHooks m_hooks;

private:
    void onCountdownTick(); // Timer2

    ClockPause &m_clock;
    WizardSender *m_sender = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_tab = nullptr;
    QStringList m_captions;
    QLabel *m_countdownLabel = nullptr; // (Label13)
    QTimer m_countdownTimer;
    int m_counter = 0;
    bool m_holding = false;
    bool m_closePending = false;
};

// Pieces of the wizard pages: a wrapped text, a bold heading, and a row of
// buttons on the right.
class QHBoxLayout;
QLabel *wizardText(const QString &text, QWidget *parent);
QLabel *wizardHeading(const QString &text, QWidget *parent);
QHBoxLayout *wizardButtonRow(QPushButton *a, QPushButton *b = nullptr);

// The countdown's text for a counter value: the value itself, "关闭中..." at
// 1, nothing at 0 (the window closes).
QString countdownText(int counter);
