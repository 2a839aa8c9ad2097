#pragma once
#include "config/configgrid.h"
#include "store/hexunit.h"

#include <QObject>

// The seven grids by kind, in the order of the main window's pages.
enum class GridId { Ext, Sys, Route, Line, Pas, LineGroup, RingGroup };
constexpr int GridIdCount = 7;

// The seven configuration grids of the main window: the console's only copy
// of the switch configuration.
class ConfigGrids : public QObject
{
    Q_OBJECT
public:
    explicit ConfigGrids(QObject *parent = nullptr);

    ConfigGrid ExtGrid;
    ConfigGrid SysGrid;
    ConfigGrid routeGrid;
    ConfigGrid LineGrid;
    ConfigGrid PasGrid;
    ConfigGrid LineGroupGrid;
    ConfigGrid RingGroupGrid;

    ConfigGrid &grid(GridId id);
    const ConfigGrid &grid(GridId id) const;

    // Column 1 of the extension grid (row = port, 1..256).
    ExtNumberView extNumbers() const;
    // System row 10 (billing) reads "开".
    bool billingOn() const;
};
