/*
 * Turns one filled-in batch form into write steps for a range of trunks. sendBatch runs its checks
 * one after another and returns at the first that fails, so no step exists until all have passed.
 * compose then makes one step per trunk, and a step works out its record bytes only when its
 * function is called. The table from trunkOptionDefs ties each list option to a grid column and a
 * record byte, and is indexed by the TrunkOption value throughout.
 */
#include "config/trunkbatch.h"
#include "config/gridcells.h"

#include "config/memorymap.h"
#include "core/prompter.h"

#include <map>

namespace {
// The columns trunk record byte 0 is built from.
const QList<int> Byte0Columns = {1, 2, 3, 5, 6, 7, 8, 9};
} // namespace

const std::array<TrunkOptionDef, TrunkOptionCount> &trunkOptionDefs()
{
    static const std::array<TrunkOptionDef, TrunkOptionCount> defs = [] {
        const QStringList answer = {QStringLiteral("人工接听"), QStringLiteral("电脑话务员")};
        const char *answerHint = "电脑话务员时，来电方听语音直拨分机号码";
        const char *ringHint = "选择人工接听时的响铃分机所在分组";
        // Caption and hint hold Chinese text and go through fromUtf8; fromLatin1 would turn each
        // of their bytes into a character of its own. The object names are plain ASCII.
        auto def = [](const char *cb, const char *combo, const char *caption, const char *hint, QStringList words,
                      int col, int byte, QString fallback) {
            return TrunkOptionDef{QString::fromLatin1(cb), QString::fromLatin1(combo), QString::fromUtf8(caption),
                                  QString::fromUtf8(hint), words, col, byte, fallback};
        };
        // The entries stand in the order of TrunkOption, because the table is indexed with the
        // enum value; swapping two would send one option's text to another's column. Four options
        // (columns 1, 6, 2 and 3) share byte 0, which is why checkReadCells treats that byte
        // specially.
        return std::array<TrunkOptionDef, TrunkOptionCount>{
            def("CheckBox1", "ComboBox1", "外线开关：", "没插入外线的端口必须关闭",
                {QStringLiteral("关"), QStringLiteral("开")}, 1, 0, QStringLiteral("关")),
            def("CheckBox3", "ComboBox3", "来电制式：", "设置外线的来电显示制式，普通为FSK，特殊为DTMF",
                {QStringLiteral("普通"), QStringLiteral("特殊")}, 6, 0, QStringLiteral("普通")),
            def("CheckBox4", "ComboBox4", "IP组号：", "分机使用此外线出局时，如果加发IP，则使用此组IP号码",
                ConfigGrids::groupLabels(8), 17, 7, QStringLiteral("第1组")),
            def("CheckBox11", "ComboBox11", "呼入方式（日间）：", answerHint, answer, 2, 0, QStringLiteral("人工接听")),
            def("CheckBox12", "ComboBox12", "日间响铃组：", ringHint, ConfigGrids::groupLabels(32), 15, 4,
                QStringLiteral("第1组")),
            def("CheckBox21", "ComboBox21", "呼入方式（夜间）：", answerHint, answer, 3, 0, QStringLiteral("人工接听")),
            def("CheckBox22", "ComboBox22", "夜间响铃组：", ringHint, ConfigGrids::groupLabels(4), 16, 5,
                QStringLiteral("第1组")),
        };
    }();
    return defs;
}

TrunkBatch::TrunkBatch(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent)
    : BatchWindowLogic(grids, writer, panels, QStringLiteral("编辑中"), true, parent)
{
}

std::optional<TrunkBatch::Range> TrunkBatch::readRange(const TrunkBatchInput &in) const
{
    // 32 is the highest trunk number. An empty result makes sendBatch return without a message of
    // its own.
    const auto r = readBatchRange(in.allTrunks, in.someTrunks, in.fromTrunk, in.toTrunk, 32);
    if (!r)
        return std::nullopt;
    return Range{r->first, r->second};
}

// The cells of byte 0 that no ticked option sets must hold one of their
// words: the byte is never built from a guess.
bool TrunkBatch::checkReadCells(const TrunkBatchInput &in, const Range &r) const
{
    QList<int> setCols;
    bool byte0 = false;
    for (int i = 0; i < TrunkOptionCount; ++i) {
        const TrunkOptionDef &d = trunkOptionDefs()[static_cast<size_t>(i)];
        if (in.options[static_cast<size_t>(i)].ticked && d.byte == 0) {
            byte0 = true;
            setCols << d.col;
        }
    }
    // With only the IP group ticked (byte 7), byte 0 is not rebuilt and the grid need not be
    // looked at.
    if (!byte0)
        return true;
    const ConfigGrid &g = m_grids.LineGrid;
    for (int t = r.first; t <= r.last; ++t)
        for (int col : Byte0Columns) {
            // A column about to be set is skipped, since its new text replaces the cell. With only
            // the on/off option ticked, setCols is {1}, and columns 2, 3, 5, 6, 7, 8 and 9 are
            // checked for each trunk of the range.
            if (setCols.contains(col) || ConfigGrids::lineOptions(col).contains(g.cell(col, t)))
                continue;
            // Row 0 holds the column titles; for column 5 a blank title becomes 第5列.
            QString title = g.cell(col, 0).trimmed();
            if (title.isEmpty())
                title = QStringLiteral("第%1列").arg(col);
            // The two-string arg call fills %2 and %3 in one pass, so a percent sign in a title or
            // cell cannot be taken for a placeholder.
            prompter().information(QStringLiteral("外线%1的“%2”为“%3”，不是可选的内容，请先在中继设置中改正！")
                                       .arg(t)
                                       .arg(title, g.cell(col, t)));
            return false;
        }
    return true;
}

QVector<BatchStep> TrunkBatch::compose(const TrunkBatchInput &in, const Range &r)
{
    // The ticked cells of a row by record byte, in the order they are sent.
    std::map<int, CellTexts> cells;
    // Texts for the same byte share one list, so on/off and caller ID ticked together give one
    // entry under key 0 with columns 1 and 6, not two writes of the same byte. The map hands the
    // bytes out in ascending order.
    for (int i = 0; i < TrunkOptionCount; ++i) {
        const TrunkOptionDef &d = trunkOptionDefs()[static_cast<size_t>(i)];
        if (in.options[static_cast<size_t>(i)].ticked)
            cells[d.byte].append({d.col, in.options[static_cast<size_t>(i)].text});
    }
    // The four flags go to columns 11 to 14, all in byte 2. The flag means "not used", so true
    // writes 不允许.
    if (in.setPrompts)
        for (int n = 0; n < 4; ++n)
            cells[2].append({11 + n, in.promptOff[static_cast<size_t>(n)] ? QStringLiteral("不允许") : QStringLiteral("允许")});
    if (in.setOperator)
        cells[6].append({18, in.operatorNumber});

    QVector<BatchStep> steps;
    // Each step keeps its trunk number and its own copy of the cells, because it can run after
    // compose has returned. The byte is computed from the grid at that moment, so it takes in what
    // the grid holds then.
    for (int t = r.first; t <= r.last; ++t)
        steps.append({t, [this, t, cells] {
                          QList<BatchGroup> groups;
                          for (const auto &[byte, list] : cells)
                              groups.append(cellGroup(m_grids.LineGrid, t,
                                                      recordByteWith(m_grids, GridId::Line, t, byte, list), list));
                          return groups;
                      }});
    return steps;
}

void TrunkBatch::sendBatch(TrunkBatchInput &in)
{
    if (!begin(QStringLiteral("当前用户没有交换机外线设置的权限！"), QStringLiteral("中继参数")))
        return;
    const auto range = readRange(in);
    if (!range)
        return;
    if (in.setOperator) {
        // The operator must be the number of one of the first 32 ports.
        bool found = false;
        // An empty number never matches, which keeps a blank ExtGrid cell from passing as the
        // operator.
        for (int q = 1; q <= 32 && !found; ++q)
            found = !in.operatorNumber.isEmpty() && m_grids.ExtGrid.cell(ExtCol::Number, q) == in.operatorNumber;
        if (!found) {
            prompter().information(QStringLiteral("只能输入前32个端口对应的分机号码！"));
            return;
        }
    }
    bool any = in.setOperator;
    for (const auto &c : in.options)
        any = any || c.ticked;
    // Ticking 选中更改 alone is enough: with all four prompt boxes clear it writes 允许 to all four
    // columns.
    if (!any && !in.setPrompts) {
        prompter().information(QStringLiteral("请至少选择1个设置项目！"));
        return;
    }
    // A list text that is none of its words takes the list's first word.
    for (int i = 0; i < TrunkOptionCount; ++i) {
        // This is a reference into the caller's input, so the window can show the corrected word
        // afterwards. Options that are not ticked keep their text.
        TrunkBatchInput::Choice &c = in.options[static_cast<size_t>(i)];
        const TrunkOptionDef &d = trunkOptionDefs()[static_cast<size_t>(i)];
        if (c.ticked && !d.words.contains(c.text))
            c.text = d.fallback;
    }
    if (!checkReadCells(in, *range))
        return;
    // The trunk panels show which trunks are in service.
    guardAndRun(compose(in, *range), range->first, in.option(TrunkOption::OnOff).ticked);
}
