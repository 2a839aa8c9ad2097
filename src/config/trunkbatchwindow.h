#pragma once
#include "config/batchwindow.h"
#include "config/trunkbatch.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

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
