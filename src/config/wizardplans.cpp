/*
 * Turns the wizards' choices into lists of steps, each pairing the memory bytes to write with the
 * grid cells that hold the same values, and some with a progress text. Nothing is sent or changed
 * here: the grids are only read, and the order of the list is the order of the work. For a
 * binding, the free groups are offered first, staleBinding checks the choice against the current
 * grids, and bindingSteps builds the plan. For a clean-up, the idle group lists supply what
 * clearingSteps empties.
 */
#include "config/wizardplans.h"
#include "config/gridcells.h"

#include "config/memorymap.h"

#include <QHash>

namespace wizard {

namespace {

const QString Open = QStringLiteral("开");
const QString Closed = QStringLiteral("关");
const QString Attendant = QStringLiteral("电脑话务员");
const QString Operator = QStringLiteral("人工接听");
const QString Special = QStringLiteral("特殊");
const QString Plain = QStringLiteral("普通");
const QString Member = QStringLiteral("√");

QString n2s(int n) { return QString::number(n); }
QString label(int group) { return QStringLiteral("第") + n2s(group) + QStringLiteral("组"); }

memmap::ByteWrite byteAt(memmap::Addr a, quint8 value) { return {a.page, a.address, value}; }

bool ringGroupEmpty(const ConfigGrids &g, int n)
{
    // Members stand in columns 2 to 32, which belong to slots 1 to 31, so column 1 is left out of
    // the test.
    for (int c = 2; c <= 32; ++c)
        if (!g.RingGroupGrid.cell(c, n).isEmpty())
            return false;
    return true;
}

bool trunkGroupEmpty(const ConfigGrids &g, int n)
{
    for (int c = 1; c <= 32; ++c)
        if (!g.LineGroupGrid.cell(c, n).isEmpty())
            return false;
    return true;
}

// The trunk row with the columns the wizards rewrite, and byte 0 from it.
Step trunkByte0Step(const ConfigGrids &grids, int t, const QHash<int, QString> &texts)
{
    Step s;
    // The grid still holds the old values at this point, so the new texts are handed to the
    // encoder along with it. The same texts become the step's cells, which keeps byte and grid in
    // agreement.
    const quint8 byte0 = memmap::Encoder(grids).optionByteWith(GridId::Line, t, 0, texts);
    s.writes = {byteAt(memmap::trunkRecordByte(t, 0), byte0)};
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        s.cells.append({GridId::Line, it.key(), t, it.value()});
    return s;
}

QString uploading(int n, int of = 66)
{
    return QStringLiteral("正在上传，") + n2s(n) + QStringLiteral("..") + n2s(of);
}

} // namespace

QList<Step> trunkSteps(const ConfigGrids &grids, trunklist::Step step, const std::array<bool, 33> &listed)
{
    const ConfigGrid &line = grids.LineGrid;
    QList<Step> steps;
    // All 32 trunks get a step, changed or not. The array is indexed by trunk number, so entry 0
    // is not used.
    for (int t = 1; t <= 32; ++t) {
        QHash<int, QString> texts;
        const bool on = listed[static_cast<size_t>(t)];
        // The list decides only the column this wizard step is about. The other one keeps its grid
        // value, reduced to one of its two words: a blank cell becomes 关 or 人工接听.
        if (step == trunklist::Step::OpenTrunks) {
            texts[1] = on ? Open : Closed;
            texts[2] = line.cell(2, t) == Attendant ? Attendant : Operator;
        } else {
            texts[2] = on ? Attendant : Operator;
            texts[1] = line.cell(1, t) == Open ? Open : Closed;
        }
        texts[3] = line.cell(3, t) == Attendant ? Attendant : Operator;
        texts[6] = line.cell(6, t) == Special ? Special : Plain;
        Step s = trunkByte0Step(grids, t, texts);
        s.before = QStringLiteral("发送中...") + n2s(t) + QStringLiteral("...32");
        steps.append(s);
    }
    return steps;
}

QList<ExtChoice> extensionChoices(const ConfigGrids &grids)
{
    QHash<QString, int> count;
    // Counted over all rows first, since a duplicate may stand further down. If 8001 is in rows 3
    // and 9, the choices read 8001（端口3） and 8001（端口9）, while a unique number stays bare.
    for (int r = 1; r <= 127; ++r)
        ++count[grids.ExtGrid.cell(ExtCol::Number, r)];
    QList<ExtChoice> out;
    for (int r = 1; r <= 127; ++r) {
        const QString n = grids.ExtGrid.cell(ExtCol::Number, r);
        if (n.isEmpty())
            continue;
        out.append({r, n, count.value(n) > 1 ? n + QStringLiteral("（端口") + n2s(r) + QStringLiteral("）") : n});
    }
    return out;
}

QList<int> freeRingGroups(const ConfigGrids &grids)
{
    QList<int> out;
    for (int n = 1; n <= 32; ++n)
        if (ringGroupEmpty(grids, n))
            out.append(n);
    return out;
}

QList<int> freeTrunkGroups(const ConfigGrids &grids)
{
    QList<int> out;
    for (int n = 1; n <= 32; ++n)
        if (trunkGroupEmpty(grids, n))
            out.append(n);
    return out;
}

std::optional<QString> staleBinding(const ConfigGrids &grids, const Binding &b)
{
    // The ranges are tested before the grids are read with these numbers. The first failed test
    // gives the message, and no value means the binding can be used.
    if (b.trunk < 1 || b.trunk > 32)
        return QStringLiteral("请输入正确的外线端口号！");
    if (b.extRow < 1 || b.extRow > 127 || b.extNumber.isEmpty())
        return QStringLiteral("请输入正确的分机号码！");
    if (b.ringGroup < 1 || b.ringGroup > 32)
        return QStringLiteral("请输入正确的响铃组号码！");
    if (b.trunkGroup < 1 || b.trunkGroup > 32)
        return QStringLiteral("请输入正确的外线组号码！");
    // The number was noted when the user chose it; if the row now holds another one, the binding
    // would reach the wrong extension.
    if (grids.ExtGrid.cell(ExtCol::Number, b.extRow) != b.extNumber)
        return QStringLiteral("分机端口") + n2s(b.extRow) + QStringLiteral("的号码已不是") + b.extNumber
               + QStringLiteral("，请重新选择分机号码！");
    if (!ringGroupEmpty(grids, b.ringGroup))
        return QStringLiteral("响铃组") + label(b.ringGroup) + QStringLiteral("已有响铃分机，请重新选择空闲的响铃分组！");
    if (!trunkGroupEmpty(grids, b.trunkGroup))
        return QStringLiteral("外线组") + label(b.trunkGroup) + QStringLiteral("已有外线，请重新选择空闲的外线分组！");
    return std::nullopt;
}

QList<int> otherGroupsOfTrunk(const ConfigGrids &grids, const Binding &b)
{
    QList<int> out;
    for (int j = 1; j <= 32; ++j)
        if (j != b.trunkGroup && grids.LineGroupGrid.cell(b.trunk, j) == Member)
            out.append(j);
    return out;
}

QList<Step> bindingSteps(const ConfigGrids &grids, const Binding &b)
{
    const ConfigGrid &line = grids.LineGrid;
    // Relies on a binding that staleBinding has accepted: the ranges and the emptiness of both
    // groups are not tested again here.
    const int a = b.trunk;
    const int R = b.ringGroup;
    const int G = b.trunkGroup;
    QList<Step> steps;

    // Trunk a, byte 0: in service, operator answers by day (so the day ring
    // group rings), the night and display standard kept when they are words.
    QHash<int, QString> texts;
    texts[1] = Open;
    texts[2] = Operator;
    texts[3] = line.cell(3, a) == Attendant ? Attendant : Operator;
    texts[6] = line.cell(6, a) == Special ? Special : Plain;
    Step first = trunkByte0Step(grids, a, texts);
    first.before = uploading(1);
    steps.append(first);

    // Trunk a, byte 4: the day ring group.
    Step ring;
    ring.writes = {byteAt(memmap::trunkRecordByte(a, 4), memmap::groupLabelByte(label(R)))};
    ring.cells = {{GridId::Line, 15, a, label(R)}};
    ring.after = uploading(2);
    steps.append(ring);

    // Ring group R: the extension alone.
    Step member;
    // Grid column c belongs to slot c - 1, so the single member in column 2 goes into slot 1.
    member.writes = {byteAt(memmap::dayRingGroupSlot(R, 1), memmap::portOneBased(b.extRow))};
    member.cells = {{GridId::RingGroup, 2, R, b.extNumber}};
    member.after = uploading(3);
    steps.append(member);
    // The remaining slots are cleared one step at a time, each with its own progress: column 3
    // reports 4 and column 32 reports 33, so the extension step follows with 34.
    for (int c = 3; c <= 32; ++c) {
        Step s;
        s.writes = {byteAt(memmap::dayRingGroupSlot(R, c - 1), 0x00)};
        s.cells = {{GridId::RingGroup, c, R, QString()}};
        s.after = uploading(c + 1);
        steps.append(s);
    }

    // The extension's trunk group.
    Step ext;
    ext.writes = {byteAt(memmap::extRecordByte(b.extRow, 4), memmap::groupLabelByte(label(G)))};
    ext.cells = {{GridId::Ext, 20, b.extRow, label(G)}};
    ext.after = uploading(34);
    steps.append(ext);

    // Trunk group G: the trunk alone.
    Step slot0;
    // Slots hold trunk numbers, whereas the grid has one column per trunk. Trunk 5 alone is
    // therefore the value 5 in slot 0 but a √ in column 5.
    slot0.writes = {byteAt(memmap::trunkGroupSlot(G, 0), static_cast<quint8>(a))};
    slot0.after = uploading(35, 65);
    steps.append(slot0);
    Step rest;
    for (int s = 1; s <= 31; ++s)
        rest.writes.append(byteAt(memmap::trunkGroupSlot(G, s), 0x00));
    // The whole grid row is rewritten here, together with the zeros for slots 1 to 31; the step
    // before carries no cells.
    for (int c = 1; c <= 32; ++c)
        rest.cells.append({GridId::LineGroup, c, G, c == a ? Member : QString()});
    steps.append(rest);

    // The trunk leaves every other trunk group that held it; those groups
    // are sent again in full.
    const QList<int> others = otherGroupsOfTrunk(grids, b);
    for (int j : others) {
        // Slots are packed without gaps, so removing one trunk moves the later ones up. A group of
        // trunks 2, 5 and 9 that loses 5 is sent as 2, 9 and thirty zeros, while in the grid only
        // the cell of trunk 5 changes.
        QList<int> members;
        for (int k = 1; k <= 32; ++k)
            if (k != a && grids.LineGroupGrid.cell(k, j) == Member)
                members.append(k);
        Step s;
        for (int slot = 0; slot < 32; ++slot)
            s.writes.append(byteAt(memmap::trunkGroupSlot(j, slot),
                                   slot < members.size() ? static_cast<quint8>(members[slot]) : quint8(0)));
        s.cells = {{GridId::LineGroup, a, j, QString()}};
        steps.append(s);
    }
    // The list is never empty here. With no other group this text lands on the step that clears
    // slots 1 to 31 and shows 35; with two groups it lands on the second and shows 37.
    steps.last().after = uploading(35 + int(others.size()));
    return steps;
}

QList<int> idleRingGroups(const ConfigGrids &grids)
{
    QList<int> out;
    // Starts at 2, so ring group 1 is never offered for clearing. A group counts as idle when it
    // has members but no trunk names it as its day ring group, compared by label text such as 第5组.
    for (int n = 2; n <= 32; ++n) {
        if (ringGroupEmpty(grids, n))
            continue;
        bool used = false;
        for (int t = 1; t <= 32 && !used; ++t)
            used = grids.LineGrid.cell(LineCol::DayRingGroup, t) == label(n);
        if (!used)
            out.append(n);
    }
    return out;
}

QList<int> idleTrunkGroups(const ConfigGrids &grids)
{
    QList<int> out;
    for (int n = 2; n <= 32; ++n) {
        if (trunkGroupEmpty(grids, n))
            continue;
        bool used = false;
        // All 256 extension rows are searched, more than the 127 offered for a binding, because a
        // reference from a higher row also keeps the group in use.
        for (int r = 1; r <= 256 && !used; ++r)
            used = grids.ExtGrid.cell(ExtCol::TrunkGroup, r) == label(n);
        if (!used)
            out.append(n);
    }
    return out;
}

QList<Step> clearingSteps(const QList<int> &ringGroups, const QList<int> &trunkGroups)
{
    QList<Step> steps;
    for (int n : ringGroups) {
        Step s;
        s.before = QStringLiteral("正在清响铃组：") + n2s(n);
        // One step clears a whole group. Ring groups are cleared from slot 1 on, leaving slot 0
        // and grid column 1 alone, while trunk groups below are cleared in all 32 slots.
        for (int c = 2; c <= 32; ++c) {
            s.writes.append(byteAt(memmap::dayRingGroupSlot(n, c - 1), 0x00));
            s.cells.append({GridId::RingGroup, c, n, QString()});
        }
        steps.append(s);
    }
    for (int n : trunkGroups) {
        Step s;
        s.before = QStringLiteral("正在清中继组：") + n2s(n);
        for (int slot = 0; slot < 32; ++slot)
            s.writes.append(byteAt(memmap::trunkGroupSlot(n, slot), 0x00));
        for (int c = 1; c <= 32; ++c)
            s.cells.append({GridId::LineGroup, c, n, QString()});
        steps.append(s);
    }
    // last() needs a non-empty list, so with nothing to clear the plan stays empty and carries no
    // closing text.
    if (!steps.isEmpty())
        steps.last().after = QStringLiteral("处理完毕！");
    return steps;
}

} // namespace wizard
