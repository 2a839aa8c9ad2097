#include "config/configgrids.h"

ConfigGrids::ConfigGrids(QObject *parent)
    : QObject(parent),
      ExtGrid(QStringLiteral("ExtGrid"), 24, 257),
      SysGrid(QStringLiteral("SysGrid"), 4, 27),
      routeGrid(QStringLiteral("routeGrid"), 5, 11),
      LineGrid(QStringLiteral("LineGrid"), 19, 33),
      PasGrid(QStringLiteral("PasGrid"), 4, 65),
      LineGroupGrid(QStringLiteral("LineGroupGrid"), 33, 33),
      RingGroupGrid(QStringLiteral("RingGroupGrid"), 33, 38)
{
}

ExtNumberView ConfigGrids::extNumbers() const
{
    return [this](int row) { return ExtGrid.cell(1, row); };
}

bool ConfigGrids::billingOn() const
{
    return SysGrid.cell(2, 10) == QStringLiteral("开");
}
