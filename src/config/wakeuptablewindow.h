#pragma once
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class WakeUpService;
class WakeUpBatchWindow;

// 叫醒设置: the wake-up table with its lists, the locate box, the master
// switch and the batch button. The work is WakeUpService's.
// (Legacy name TMCallForm.)
class WakeUpTableWindow : public QWidget
{
    Q_OBJECT
public:
    explicit WakeUpTableWindow(WakeUpService &service, QWidget *parent = nullptr);

    WakeUpBatchWindow *batchWindow() const { return m_batch; } // (batchForm)
    QTableView *tableView() const { return m_view; }           // the wake-up table (ExtGrid)

    // Shows the window above the others without taking the focus.
    void showOnTop();
    void setTopmost(bool on);

    void locateRow();        // 定位 (AdvGlowButton1)
    void closeWithSummary(); // 关闭 with the summary (AdvGlowButton3)
    void openBatchWakeUp(); // 批量设置

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void fitListColumns();

    WakeUpService &m_service;
    QTableView *m_view = nullptr;
    QLabel *m_statusLabel = nullptr; // (Label2)
    QLabel *m_lamp = nullptr;
    QCheckBox *m_unlockBox = nullptr; // unlocks the master switch (CheckBox1)
    QComboBox *m_switch = nullptr;
    QRadioButton *m_byNumber = nullptr;
    QRadioButton *m_byPort = nullptr;
    QLineEdit *m_numberEdit = nullptr; // locate by number (Edit1)
    QLineEdit *m_portEdit = nullptr;   // locate by port (Edit2)
    QPushButton *m_batchButton = nullptr;
    WakeUpBatchWindow *m_batch = nullptr;
    bool m_reshowing = false; // shown again after its flags changed, not a new showing
};
