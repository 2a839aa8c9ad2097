#include "transfer/dumpparser.h"

#include "app/prompter.h"
#include "config/configgrids.h"
#include "store/inifile.h"
#include "store/programfolder.h"
#include "store/runlog.h"

namespace {
// A copy of one grid's texts, changed freely and put back in one step.
class Stage
{
public:
    explicit Stage(const ConfigGrid &g) : m_rows(g.rowCount())
    {
        for (int r = 0; r < g.rowCount(); ++r) {
            QStringList cells;
            cells.reserve(g.colCount());
            for (int c = 0; c < g.colCount(); ++c)
                cells << g.cell(c, r);
            m_rows[r] = cells;
        }
    }
    QString cell(int col, int row) const { return m_rows.value(row).value(col); }
    void set(int col, int row, const QString &text)
    {
        // Titles (row 0, col 0) are never data.
        if (row <= 0 || col <= 0 || row >= m_rows.size() || col >= m_rows[row].size())
            return;
        m_rows[row][col] = text;
    }
    void commit(ConfigGrid &g) const { g.setAllCells(m_rows); }

private:
    QVector<QStringList> m_rows;
};
} // namespace

DumpParser::DumpParser(ConfigGrids &grids) : m_grids(grids) {}

bool DumpParser::Parse(const QString &text, QString *why)
{
    const std::optional<Dump::Image> image = Dump::read(text, why);
    if (!image)
        return false;
    apply(*image);
    return true;
}

void DumpParser::apply(const Dump::Image &image)
{
    m_logFailures = 0;
    // The day log traces the trunk page. A line that cannot be written is
    // counted and does not stop the download.
    for (const QString &line : image.trunkPageLog)
        if (!WriteLog(line))
            ++m_logFailures;

    Stage ext(m_grids.ExtGrid), sys(m_grids.SysGrid), route(m_grids.routeGrid), line(m_grids.LineGrid),
        pas(m_grids.PasGrid), lineGroup(m_grids.LineGroupGrid), ringGroup(m_grids.RingGroupGrid);

    // (grid decoding goes here)

    ext.commit(m_grids.ExtGrid);
    sys.commit(m_grids.SysGrid);
    route.commit(m_grids.routeGrid);
    line.commit(m_grids.LineGrid);
    pas.commit(m_grids.PasGrid);
    lineGroup.commit(m_grids.LineGroupGrid);
    ringGroup.commit(m_grids.RingGroupGrid);
    if (progress)
        progress(Dump::Bytes);
}
