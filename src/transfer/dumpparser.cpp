#include "transfer/dumpparser.h"
#include "config/gridcells.h"

#include "core/prompter.h"
#include "config/configgrids.h"
#include "config/memorymap.h"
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

DumpParser::DumpParser(ConfigGrids &grids, QObject *parent) : QObject(parent), m_grids(grids) {}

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
    // The day log traces the trunk page, its lines written at once. Lines
    // that cannot be written are counted and do not stop the download.
    if (!RunLog::writeLogLines(image.trunkPageLog))
        m_logFailures = static_cast<int>(image.trunkPageLog.size());

    // The console keys: login.ini [Sphone] K10-K29 hold each key's index in
    // the console-key window's target list. All twenty go in one write, and
    // a file that already holds them is not written again.
    IniFile ini(ProgramFolder::file(QStringLiteral("login.ini")));
    m_keysSaved = ini.load();
    bool keysChanged = false;
    for (int key = 10; key <= 29; ++key) {
        const memmap::Addr a = memmap::consoleKey(key);
        const auto code = static_cast<quint8>(image.bytes[a.page * memmap::PageSize + a.address]);
        const QString name = QStringLiteral("K%1").arg(key);
        const QString index = QString::number(memmap::consoleKeyIndex(code));
        if (ini.contains(QStringLiteral("Sphone"), name) && ini.value(QStringLiteral("Sphone"), name) == index)
            continue;
        ini.setValue(QStringLiteral("Sphone"), name, index);
        keysChanged = true;
    }
    m_keysSaved = m_keysSaved && (!keysChanged || ini.save());

    // The grids: every cell the image shows, on a staging copy first.
    QVector<Stage> stages;
    stages.reserve(GridIdCount);
    for (int g = 0; g < GridIdCount; ++g)
        stages.append(Stage(m_grids.grid(static_cast<GridId>(g))));
    for (const memmap::CellText &t : memmap::decodeImage(image.bytes))
        stages[static_cast<int>(t.grid)].set(t.col, t.row, t.text);
    for (int g = 0; g < GridIdCount; ++g)
        stages[g].commit(m_grids.grid(static_cast<GridId>(g)));

    // The billing and wake-up master switch boxes follow system rows 10 and
    // 25: item 0 for "开", item 1 for "关". Their handlers do not run, so
    // nothing is sent and no timer changes.
    const QString on = QStringLiteral("开");
    m_billingItem = m_grids.SysGrid.cell(SysCol::Value, SysRow::Billing) == on ? 0 : 1;
    m_wakeItem = m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp) == on ? 0 : 1;
    emit billingSwitchRead(m_billingItem);
    emit wakeSwitchRead(m_wakeItem);

    if (progress)
        progress(Dump::Bytes);
    if (!m_keysSaved)
        prompter().information(QStringLiteral("无法保存专用话机设置到 login.ini！"));
}
