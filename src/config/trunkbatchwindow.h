/*
 * Declares the form that collects the batch trunk settings and passes them to a TrunkBatch, which
 * it only refers to and which must outlive it.
 */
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

    QCheckBox *operatorBox = nullptr;        // 外线总机 (CheckBox2)
    QLineEdit *operatorNumberEdit = nullptr; // (Edit2)
    // Both arrays are indexed by TrunkOption, in step with trunkOptionDefs() and
    // TrunkBatchInput::options; the constructor fills every slot.
    std::array<QCheckBox *, TrunkOptionCount> optionBoxes{};
    std::array<QComboBox *, TrunkOptionCount> optionLists{};
    QCheckBox *promptSwitchBox = nullptr; // 选中更改 (CheckBox30)
    std::array<QCheckBox *, 4> promptBoxes{}; // CheckBox31..34

    void sendBatch(); // 确定 (Button1)
    TrunkBatchInput input() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // Depends on the switch's tick and its enabled state, so it must run after either changes.
    void followPromptSwitch();

    TrunkBatch &m_batch;
};
