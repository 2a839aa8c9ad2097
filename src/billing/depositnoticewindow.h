#pragma once
#include <QTimer>
#include <QWidget>

class QLabel;

// The deposit notice "分机押金超额提示": a small fixed window that an
// account in arrears brings up, above the other windows and without taking
// the focus; its caption and task-bar button flash every second while it is
// shown. One instance for the program's life; every arrears event sets its
// two lines and shows it again.
// (Legacy name TTisForm.)
class DepositNoticeWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DepositNoticeWindow(QWidget *parent = nullptr);

    QLabel *firstLineLabel = nullptr;  // sLabel1
    QLabel *secondLineLabel = nullptr; // sLabel2
    QTimer flashTimer; // Timer1

    // Sets the two lines and shows the window (does not wait for the user).
    void showNotice(const QString &line1, const QString &line2);
    // The flash state the last tick asked for (true: flashing).
    bool flashing() const { return m_flashing; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void centreOnScreen(); // FormCreate
    void onFlashTick();    // Timer1Timer
    bool m_flashing = false;
};
