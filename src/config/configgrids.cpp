#include "config/configgrids.h"

ConfigGrids::ConfigGrids(QObject *parent)
    : QObject(parent),
      ExtGrid(QStringLiteral("ExtGrid"), 25, 257),
      SysGrid(QStringLiteral("SysGrid"), 4, 28),
      routeGrid(QStringLiteral("routeGrid"), 5, 11),
      LineGrid(QStringLiteral("LineGrid"), 20, 33),
      PasGrid(QStringLiteral("PasGrid"), 4, 65),
      LineGroupGrid(QStringLiteral("LineGroupGrid"), 33, 33),
      RingGroupGrid(QStringLiteral("RingGroupGrid"), 33, 38)
{
}

ConfigGrid &ConfigGrids::grid(GridId id)
{
    return const_cast<ConfigGrid &>(std::as_const(*this).grid(id));
}

const ConfigGrid &ConfigGrids::grid(GridId id) const
{
    switch (id) {
    case GridId::Ext: return ExtGrid;
    case GridId::Sys: return SysGrid;
    case GridId::Route: return routeGrid;
    case GridId::Line: return LineGrid;
    case GridId::Pas: return PasGrid;
    case GridId::LineGroup: return LineGroupGrid;
    case GridId::RingGroup: break;
    }
    return RingGroupGrid;
}

ExtNumberView ConfigGrids::extNumbers() const
{
    return [this](int row) { return ExtGrid.cell(1, row); };
}

bool ConfigGrids::billingOn() const
{
    return SysGrid.cell(2, 10) == QStringLiteral("开");
}
