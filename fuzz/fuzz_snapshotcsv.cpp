// The snapshot CSV reader: any bytes are either refused with a reason or
// read into rows that fit a grid; a written grid reads back, cell for cell
// when GBK holds every character. The input is read with the trunk-group
// grid's title row ("组号\外线" in UTF-8 is GBK as well), so the title row's
// say in the encoding is fuzzed too.
#include "fuzzsupport.h"
#include "config/configgrid.h"
#include "config/snapshotcsv.h"
#include "config/snapshotfiles.h"

#include <cstdio>
#include <cstdlib>

namespace {
QStringList g_titles;

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_snapshotcsv: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    g_titles = SnapshotFiles::titleRow(QStringLiteral("LINEGROUP.csv"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SnapshotCsv::Rows rows;
    QString error;
    if (!SnapshotCsv::parse(fuzzsupport::bytes(data, size), 300, &rows, &error, nullptr, g_titles)) {
        if (error.isEmpty())
            fail("a refusal always says why");
        return 0;
    }
    ConfigGrid grid(QStringLiteral("FuzzGrid"), 4, 4);
    SnapshotCsv::apply(rows, grid);
    QByteArray written;
    QString where;
    const bool exact = SnapshotCsv::formatExact(grid, &written, &where);
    SnapshotCsv::Rows again;
    if (!SnapshotCsv::parse(written, 0, &again, &error, nullptr, g_titles))
        fail("what we write we must read");
    if (!SnapshotCsv::parse(written, 0, &again, &error))
        fail("what we write we must read");
    if (!exact)
        return 0;
    ConfigGrid back(QStringLiteral("FuzzGrid"), 4, 4);
    SnapshotCsv::apply(again, back);
    if (back.rowCount() != grid.rowCount() || back.colCount() != grid.colCount())
        fail("what we write reads back in another shape");
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.colCount(); ++c)
            if (back.cell(c, r) != grid.cell(c, r))
                fail("what we write reads back with other cells");
    return 0;
}
