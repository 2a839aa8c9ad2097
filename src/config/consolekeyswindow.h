#pragma once
#include <QWidget>

#include <array>

class ConsoleKeys;
class QComboBox;
class QLabel;
class QPushButton;

// 专用话机 (TSphoneForm): the twenty key lists of the dedicated console
// telephone. The work is ConsoleKeys'.
class ConsoleKeysWindow : public QWidget
{
    Q_OBJECT
public:
    ConsoleKeysWindow(ConsoleKeys &keys, QWidget *parent);

    void showOnTop();
    // A download closes the window, so that it shows the keys the download
    // writes when it is shown again.
    void closeForDownload();

    std::array<QComboBox *, 20> lists{}; // ComboBox10 .. ComboBox29
    QLabel *stateLabel = nullptr;          // (Label2)
    QPushButton *editButton = nullptr;     // 编辑 (AdvGlowButton1)
    QPushButton *saveButton = nullptr;     // 保存 (AdvGlowButton2)
    QPushButton *defaultsButton = nullptr; // 恢复默认 (AdvGlowButton25)
    QPushButton *closeButton = nullptr;    // X (AdvGlowButton3)

    QVector<int> selection() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void select(const QVector<int> &selection);

    ConsoleKeys &m_keys;
    bool m_forced = false;
    // A close asked for while the codes go out (a logout): done once they stop.
    bool m_closeWhenDone = false;
};
