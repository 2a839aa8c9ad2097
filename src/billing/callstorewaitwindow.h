#pragma once
#include <QDialog>
#include <QTimer>

class CallPipeline;
class QLabel;
class QPushButton;

// The exit's wait for the calls not yet stored (another program holds the
// database): "正在保存 N 条话单…" with the count as it falls. It closes by
// itself once every call is stored. On the user's word (下次启动时保存) the
// calls that still wait go to the kept file instead, which the next start
// stores; the window closes once they are there. It cannot be closed or
// escaped meanwhile: no call is left behind silently.
class CallStoreWaitWindow : public QDialog
{
    Q_OBJECT
public:
    explicit CallStoreWaitWindow(CallPipeline &calls, QWidget *parent = nullptr);

    QLabel *countLabel = nullptr;
    QPushButton *keepButton = nullptr;
    // True once the user chose to keep the rest for the next start.
    bool keptForLater() const { return m_kept; }

    static QString countText(int calls);

protected:
    void reject() override; // Esc and the close button: the wait goes on
    void closeEvent(QCloseEvent *event) override;

private:
    // Closes the window once nothing waits.
    void refresh();
    void showState();
    void keepForLater();

    CallPipeline &m_calls;
    QLabel *m_reason = nullptr;
    QTimer m_poll;
    bool m_kept = false;
};
