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
    WakeUpBatchWindow(WakeUpService &service, WakeUpTableWindow *wakeUpForm);

    void showOnTop();
    void sendBatch(); // 确定 (AdvGlowButton1)

    QLineEdit *Edit1() const { return m_edit; }
    QComboBox *ComboBox1() const { return m_hour; }
    QComboBox *ComboBox2() const { return m_minute; }
    QPushButton *okButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();

    WakeUpService &m_service;
    WakeUpTableWindow *m_wakeUpForm;
    QComboBox *m_hour = nullptr;
    QComboBox *m_minute = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_lamp = nullptr;
};
