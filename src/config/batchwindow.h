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

    QRadioButton *RadioButton1 = nullptr; // 选择全部端口
    QRadioButton *RadioButton2 = nullptr; // 选择部分端口
    QLineEdit *Edit11 = nullptr;          // 从
    QLineEdit *Edit12 = nullptr;          // 到
    QLabel *Label4 = nullptr;             // state word
    QLabel *Label5 = nullptr;             // progress
    QPushButton *Button1 = nullptr;       // 确定
    QPushButton *Button2 = nullptr;       // 关闭

protected:
    BatchWindow(BatchWindowLogic &logic, QWidget *parent);
    QWidget *buildRangeBox(const QString &allHint, const QString &someHint);
    QWidget *buildStatusBox();
    QWidget *buildButtons();
    QLineEdit *digitEdit(const QString &name);
    // An editable drop-down list of an option's words.
    static QComboBox *optionList(QWidget *parent, const QString &name, const QStringList &words);
    void clearRange();
    // Label4 and Label5 as the logic has them; true while a run goes.
    bool showLabels();
    void runEnded();
    void closeEvent(QCloseEvent *event) override;

    BatchWindowLogic &m_logic;
    QButtonGroup *m_range = nullptr;
    bool m_closeWhenDone = false;
};
