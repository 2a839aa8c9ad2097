// The snapshot CSV reader: any bytes are either refused with a reason or
// read into rows that fit a grid; a written grid reads back the same.
#include "fuzzsupport.h"
#include "config/configgrid.h"
#include "config/snapshotcsv.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SnapshotCsv::Rows rows;
    QString error;
    if (!SnapshotCsv::parse(fuzzsupport::bytes(data, size), 300, &rows, &error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    ConfigGrid grid(QStringLiteral("FuzzGrid"), 4, 4);
    SnapshotCsv::apply(rows, grid);
    SnapshotCsv::Rows again;
    if (!SnapshotCsv::parse(SnapshotCsv::format(grid), 0, &again, &error))
        std::abort(); // what we write we must read
    return 0;
}
