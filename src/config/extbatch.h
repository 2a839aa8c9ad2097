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

// The options of the batch extension window, in the order of its form.
enum class ExtOption {
    OffHook,        // 提机方式 (CheckBox2, ComboBox2), col 2, byte 1
    ServiceClass,   // 服务级别 (CheckBox3, ComboBox3), col 4, byte 0
    CallExtensions, // 拨打分机 (CheckBox4, ComboBox4), col 16, byte 2
    IncomingTrunk,  // 外线呼入 (CheckBox5, ComboBox5), col 7, byte 0
    Lock,           // 清密码锁 (CheckBox6, ComboBox6), col 15, byte 2
    TrunkGroup,     // 选外线组 (CheckBox7, ComboBox7), col 20, byte 4
    OpenIp,         // 开放IP (CheckBox8, ComboBox8), col 11, byte 1
    IpDial,         // 加拨设置 (CheckBox9, ComboBox9), col 18, byte 2
    IpUse,          // IP使用 (CheckBox10, ComboBox10), col 10, byte 2
    IpException,    // IP例外 (CheckBox100, ComboBox100), col 24, byte 2
    TimeLimit,      // 通话限时 (CheckBox11, ComboBox11), col 12, byte 1
};
constexpr int ExtOptionCount = 11;

struct ExtOptionDef
{
    QString checkBox; // object names of the tick box and its list
    QString combo;
    QString caption;
    QString hint;
    QStringList words;     // the list's words, in its order
    QStringList gridWords; // what each word writes into the grid (the words themselves but for 清密码锁)
    int col = 0;           // ExtGrid column
    int byte = 0;          // extension record byte
    QString fallback;      // a typed text that is none of the words becomes this (empty: refused)
};
const std::array<ExtOptionDef, ExtOptionCount> &extOptionDefs();

// What the batch extension window holds when 确定 is clicked.
struct ExtBatchInput
{
    bool allPorts = false;  // RadioButton1 选择全部端口
    bool somePorts = false; // RadioButton2 选择部分端口
    QString fromPort;       // Edit11
    QString toPort;         // Edit12
    bool renumber = false;  // CheckBox1 分机号码
    QString startNumber;    // Edit1
    bool exclude = false;   // CheckBox47 号码中不包含
    QString excluded1;      // Edit47
    QString excluded2;      // Edit48
    struct Choice
    {
        bool ticked = false;
        QString text; // the list's text (a typed one too)
    };
    std::array<Choice, ExtOptionCount> options;
    Choice &option(ExtOption o) { return options[static_cast<size_t>(o)]; }
    const Choice &option(ExtOption o) const { return options[static_cast<size_t>(o)]; }
};

// 分机参数批量设置 without its window: gives a range of extension ports the
// same attributes and, if asked, consecutive new numbers that avoid up to two
// digits. Every check runs before the first frame; then the ports are sent
// one after the other through the one writer, and each value goes into
// ExtGrid once its frames have left the line.
class ExtBatch : public BatchWindowLogic
{
    Q_OBJECT
public:
    ExtBatch(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent = nullptr);

    // The idle state (FormShow).
    void showIdle();
    // 确定 (Button1). The list texts that were not words are corrected
    // in `input` as the lists then show them.
    void sendBatch(ExtBatchInput &input);

    // The new numbers of `count` ports from `startNumber`: each the previous
    // one plus 1, and with excluded digits a candidate that holds one in its
    // last four places grows at the lowest such place (1, 10, 100, 1000)
    // until none is left; the start number itself is not tested.
    static QStringList newNumbers(int startNumber, int count, const QString &excludedDigits);
    // The first clash of the number table (256 texts, port p at p - 1) with
    // the ports first..last being renumbered, as the message shown; empty
    // numbers clash with nothing.
    static std::optional<QString> checkNumberTable(const QStringList &numbers, int first, int last,
                                                   bool accessDigitNine);

private:
    struct Range { int first = 0; int last = 0; };
    std::optional<Range> readRange(const ExtBatchInput &in) const;
    bool checkStartNumber(const ExtBatchInput &in) const;
    bool checkExcluded(const ExtBatchInput &in) const;
    bool resolveOptions(ExtBatchInput &in) const;
    bool checkReadCells(const ExtBatchInput &in, const Range &r) const;
    QVector<BatchStep> compose(const ExtBatchInput &in, const Range &r, const QStringList &numbers);
};
