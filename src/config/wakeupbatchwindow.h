#pragma once
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WakeUpService;
class WakeUpTableWindow;

// 批量设置叫醒分机: one wake-up time for up to eight extensions. The work is
// WakeUpService's batch logic.
// (Legacy name TMCallASetForm.)
class WakeUpBatchWindow : public QWidget
{
    Q_OBJECT
public:
    WakeUpBatchWindow(WakeUpService &service, WakeUpTableWindow *tableWindow);

    void showOnTop();
    void sendBatch(); // 确定 (AdvGlowButton1)

    QLineEdit *numbersEdit() const { return m_numbersEdit; }  // the extension numbers (Edit1)
    QComboBox *hourBox() const { return m_hour; }      // (ComboBox1)
    QComboBox *minuteBox() const { return m_minute; }  // (ComboBox2)
    QPushButton *okButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();

    WakeUpService &m_service;
    WakeUpTableWindow *m_tableWindow; // the window it belongs to (wakeUpForm)
    QComboBox *m_hour = nullptr;
    QComboBox *m_minute = nullptr;
    QLineEdit *m_numbersEdit = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_lamp = nullptr;
    bool m_closeWhenDone = false; // closed while a batch went out
};
