#pragma once
#include "config/configgrids.h"
#include "config/trunklist.h"
#include "config/wizardsender.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// What the two setting wizards send, worked out from the grids without any
// window: the installation wizard's trunk steps, the dedicated-line binding
// and the clearing of idle groups.
namespace wizard {

// ---------------------------------------------------------------------------
// Installation wizard

// Byte 0 of all 32 trunks after rewriting their rows for a step: opening
// the listed trunks (the others closed), or giving the listed trunks to the
// automatic attendant (the others to the operator). One step per trunk,
// with the status line "发送中...t...32" before its frame.
QList<Step> trunkSteps(const ConfigGrids &grids, trunklist::Step step, const std::array<bool, 33> &listed);

// ---------------------------------------------------------------------------
// Dedicated-line wizard

// An extension the user may choose: its row (1..127) and its number.
struct ExtChoice
{
    int row = 0;
    QString number;
    QString caption; // the number; with the port when the number is on several rows
};
// Rows 1 to 127 of the extension grid that hold a number (the ports a ring
// group can hold), in row order.
QList<ExtChoice> extensionChoices(const ConfigGrids &grids);
// Ring groups 1..32 without members; trunk groups 1..32 without trunks.
QList<int> freeRingGroups(const ConfigGrids &grids);
QList<int> freeTrunkGroups(const ConfigGrids &grids);

struct Binding
{
    int trunk = 0;       // 1..32
    int extRow = 0;      // 1..127
    QString extNumber;   // the number that row held when it was chosen
    int ringGroup = 0;   // 1..32
    int trunkGroup = 0;  // 1..32
};
// Why a binding can no longer be made as chosen (the grids changed since the
// lists were filled), or nothing.
std::optional<QString> staleBinding(const ConfigGrids &grids, const Binding &b);
// The trunk groups other than the binding's that hold its trunk.
QList<int> otherGroupsOfTrunk(const ConfigGrids &grids, const Binding &b);
// The binding's steps: 66 frames, plus 32 for each other group that held
// the trunk; the status texts "正在上传，N..66" along the way.
QList<Step> bindingSteps(const ConfigGrids &grids, const Binding &b);

// Ring groups 2..32 with members that no trunk rings by day; trunk groups
// 2..32 with trunks that no extension uses. Group 1 and the night ring
// groups are never idle.
QList<int> idleRingGroups(const ConfigGrids &grids);
QList<int> idleTrunkGroups(const ConfigGrids &grids);
// Clearing those groups: 31 frames per ring group (slots 1..31) and 32 per
// trunk group, with "正在清响铃组：n" / "正在清中继组：n" before each.
QList<Step> clearingSteps(const QList<int> &ringGroups, const QList<int> &trunkGroups);

} // namespace wizard
