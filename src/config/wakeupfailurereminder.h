#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WakeUpReminder;

// 提醒：叫醒失败！ — the failure reminder. Shows WakeUpReminder's state;
// closing it in any way runs the reminder's close.
// (Legacy name TFMCallTisForm.)
class WakeUpFailureReminder : public QWidget
{
    Q_OBJECT
public:
    explicit WakeUpFailureReminder(WakeUpReminder &reminder, QWidget *parent = nullptr);

    QLabel *headlineLabel() const { return m_labels[1]; } // (Label1)
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *closeButton() const { return m_close; }
    QCheckBox *autoBox() const { return m_auto; }
    QLineEdit *intervalBox() const { return m_interval; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();

    WakeUpReminder &m_reminder;
    QLabel *m_labels[7] = {}; // Label1..Label6 at their numbers: 1 the headline, 5 the ports, the others the lines
    QCheckBox *m_auto = nullptr;
    QLineEdit *m_interval = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_close = nullptr;
};
