#pragma once
#include "config/configgrid.h"
#include "config/hexunit.h"

#include <QList>
#include <QObject>

#include <functional>

// The seven grids by kind, in the order of the main window's pages.
enum class GridId { Ext, Sys, Route, Line, Pas, LineGroup, RingGroup };
constexpr int GridIdCount = 7;

// The seven configuration grids of the main window: the console's only copy
// of the switch configuration. Shapes, option lists, hints, read-only cells
// and fixed texts are set here; the texts of titles, names and explanations
// come with the snapshot files.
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

    // What a grid does itself whenever its snapshot has been loaded: the
    // trunk-group and ring-group grids set their titles and fixed texts, the
    // route grid empties its two status cells.
    void afterSnapshotLoad(GridId id);
    // Sets the read-only cells of every grid (they are not kept in snapshots).
    void applyReadOnlyFlags();
    // Everything that follows a load of the snapshot files (at start or from a
    // backup): the grids' own titles and fixed texts, then the read-only cells.
    void afterLoad();

    // The option words of the lists, in the order the lists offer them.
    static QStringList extOptions(int col);
    static QStringList lineOptions(int col);
    static QStringList sysOptions(int row);
    static QStringList groupLabels(int count); // "第1组" .. "第<count>组"
    // Hints by column (empty where a column has none).
    static QString extHint(int col);
    static QString lineHint(int col);
    // The lines of the "说明" panel of a grid's page (the system page's text
    // serves SysGrid and routeGrid).
    static QStringList helpLines(GridId id);
};
