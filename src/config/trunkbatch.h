#pragma once
#include "config/batchrunner.h"
#include "config/configgrids.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class StatusPanels;
class SwitchWriter;

// The list options of the batch trunk window.
enum class TrunkOption {
    OnOff,       // 外线开关 (CheckBox1, ComboBox1), col 1, byte 0
    CallerId,    // 来电制式 (CheckBox3, ComboBox3), col 6, byte 0
    IpGroup,     // IP组号 (CheckBox4, ComboBox4), col 17, byte 7
    DayAnswer,   // 呼入方式（日间） (CheckBox11, ComboBox11), col 2, byte 0
    DayRing,     // 日间响铃组 (CheckBox12, ComboBox12), col 15, byte 4
    NightAnswer, // 呼入方式（夜间） (CheckBox21, ComboBox21), col 3, byte 0
    NightRing,   // 夜间响铃组 (CheckBox22, ComboBox22), col 16, byte 5
};
constexpr int TrunkOptionCount = 7;

struct TrunkOptionDef
{
    QString checkBox;
    QString combo;
    QString caption;
    QString hint;
    QStringList words;
    int col = 0;  // LineGrid column
    int byte = 0; // trunk record byte
    QString fallback; // a typed text that is none of the words becomes this
};
const std::array<TrunkOptionDef, TrunkOptionCount> &trunkOptionDefs();

// What the batch trunk window holds when 确定 is clicked.
struct TrunkBatchInput
{
    bool allTrunks = false;  // RadioButton1 选择全部端口
    bool someTrunks = false; // RadioButton2 选择部分端口
    QString fromTrunk;       // Edit11
    QString toTrunk;         // Edit12
    bool setOperator = false; // CheckBox2 外线总机
    QString operatorNumber;   // Edit2
    struct Choice
    {
        bool ticked = false;
        QString text;
    };
    std::array<Choice, TrunkOptionCount> options;
    Choice &option(TrunkOption o) { return options[static_cast<size_t>(o)]; }
    const Choice &option(TrunkOption o) const { return options[static_cast<size_t>(o)]; }
    bool setPrompts = false;            // CheckBox30 选中更改
    std::array<bool, 4> promptOff = {}; // CheckBox31..34 不用第1路..第4路
};

// 中继批量参数设置 without its window: gives a range of trunks the same
// settings. Every check runs before the first frame; then the trunks are
// sent one after the other through the one writer, and each value goes into
// LineGrid once its frame has left the line.
class TrunkBatch : public BatchWindowLogic
{
    Q_OBJECT
public:
    TrunkBatch(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent = nullptr);

    // 确定 (Button1); list texts that were not words are corrected in
    // `input` as the lists then show them.
    void sendBatch(TrunkBatchInput &input);

private:
    struct Range { int first = 0; int last = 0; };
    std::optional<Range> readRange(const TrunkBatchInput &in) const;
    bool checkReadCells(const TrunkBatchInput &in, const Range &r) const;
    QVector<BatchStep> compose(const TrunkBatchInput &in, const Range &r);
};
