#pragma once
#include "config/batchrunner.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What the two batch windows share: the port range, the state labels, the
// two buttons, staying on top without taking the focus, and a close that
// asks while a run goes and then stops it after the port in flight.
class BatchWindow : public QWidget
{
    Q_OBJECT
public:
    void showOnTop();

    QRadioButton *allPortsButton = nullptr;  // 选择全部端口 (RadioButton1)
    QRadioButton *somePortsButton = nullptr; // 选择部分端口 (RadioButton2)
    QLineEdit *fromPortEdit = nullptr;       // 从 (Edit11)
    QLineEdit *toPortEdit = nullptr;         // 到 (Edit12)
    QLabel *stateLabel = nullptr;            // state word (Label4)
    QLabel *progressLabel = nullptr;         // progress (Label5)
    QPushButton *okButton = nullptr;         // 确定 (Button1)
    QPushButton *closeButton = nullptr;      // 关闭 (Button2)

protected:
    BatchWindow(BatchWindowLogic &logic, QWidget *parent);
    QWidget *buildRangeBox(const QString &allHint, const QString &someHint);
    QWidget *buildStatusBox();
    QWidget *buildButtons();
    QLineEdit *digitEdit(const QString &name);
    // An editable drop-down list of an option's words.
    static QComboBox *optionList(QWidget *parent, const QString &name, const QStringList &words);
    void clearRange();
    // The state and progress labels as the logic has them; true while a run goes.
    bool showLabels();
    void runEnded();
    void closeEvent(QCloseEvent *event) override;

    BatchWindowLogic &m_logic;
    QButtonGroup *m_range = nullptr;
    bool m_closeWhenDone = false;
};
