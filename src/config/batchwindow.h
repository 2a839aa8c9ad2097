#pragma once
#include "config/extbatch.h"
#include "config/trunkbatch.h"

#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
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
    void clearRange();
    // Label4 and Label5 as the logic has them; true while a run goes.
    bool showLabels();
    void runEnded();
    void closeEvent(QCloseEvent *event) override;

    BatchWindowLogic &m_logic;
    QButtonGroup *m_range = nullptr;
    bool m_closeWhenDone = false;
};

// 分机参数批量设置 (TExtASetForm): the window of ExtBatch.
class ExtBatchWindow : public BatchWindow
{
    Q_OBJECT
public:
    ExtBatchWindow(ExtBatch &batch, QWidget *parent);

    QCheckBox *CheckBox1 = nullptr;  // 分机号码
    QLineEdit *Edit1 = nullptr;
    QCheckBox *CheckBox47 = nullptr; // 号码中不包含
    QLineEdit *Edit47 = nullptr;
    QLineEdit *Edit48 = nullptr;
    std::array<QCheckBox *, ExtOptionCount> optionBoxes{};
    std::array<QComboBox *, ExtOptionCount> optionLists{};

    // 确定 (Button1)
    void sendBatch();
    ExtBatchInput input() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    ExtBatch &m_batch;
};

// 中继批量参数设置 (TLineASetForm): the window of TrunkBatch.
class TrunkBatchWindow : public BatchWindow
{
    Q_OBJECT
public:
    TrunkBatchWindow(TrunkBatch &batch, QWidget *parent);

    QCheckBox *CheckBox2 = nullptr; // 外线总机
    QLineEdit *Edit2 = nullptr;
    std::array<QCheckBox *, TrunkOptionCount> optionBoxes{};
    std::array<QComboBox *, TrunkOptionCount> optionLists{};
    QCheckBox *CheckBox30 = nullptr; // 选中更改
    std::array<QCheckBox *, 4> promptBoxes{}; // CheckBox31..34

    void sendBatch(); // 确定 (Button1)
    TrunkBatchInput input() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void followPromptSwitch();

    TrunkBatch &m_batch;
};
