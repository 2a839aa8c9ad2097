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
