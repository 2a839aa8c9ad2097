#pragma once
#include "config/batchwindow.h"
#include "config/extbatch.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

// 分机参数批量设置 (TExtASetForm): the window of ExtBatch.
class ExtBatchWindow : public BatchWindow
{
    Q_OBJECT
public:
    ExtBatchWindow(ExtBatch &batch, QWidget *parent);

    QCheckBox *renumberBox = nullptr;         // 分机号码 (CheckBox1)
    QLineEdit *startNumberEdit = nullptr;     // the first new number (Edit1)
    QCheckBox *excludeBox = nullptr;          // 号码中不包含 (CheckBox47)
    QLineEdit *firstExcludedEdit = nullptr;   // a digit no new number holds (Edit47)
    QLineEdit *secondExcludedEdit = nullptr;  // another such digit (Edit48)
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
