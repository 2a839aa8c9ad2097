// The dump check and the decoding of an accepted dump into grid texts.
// The input is the dump's bytes; the receive path keeps them as hex text.
// One set of grids serves every input: the cells an accepted dump wrote are
// put back to their first texts before the input ends, so every input starts
// from the same grids and frees in its run what it allocated (libFuzzer runs
// an input that keeps allocations a second time, looking for a leak).
#include "fuzzsupport.h"
#include "config/configgrids.h"
#include "config/memorymap.h"
#include "transfer/dumpformat.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {
ConfigGrids *g_grids = nullptr;
std::array<QVector<QStringList>, GridIdCount> g_firstTexts;

QVector<QStringList> textsOf(const ConfigGrid &g)
{
    QVector<QStringList> rows(g.rowCount());
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.colCount(); ++c)
            rows[r] << g.cell(c, r);
    return rows;
}

// Upper-case hex digits, two per byte, as the receive path keeps them; the
// text's buffer is kept for the next input. Not instrumented: its loop over
// every byte would only feed the fuzzer comparisons, and the sanitizers'
// checks, of the harness itself (its writes stay inside the text it sized).
__attribute__((no_sanitize("coverage", "address", "undefined"))) QStringView hexText(const uint8_t *data, size_t size)
{
    // Plain arrays and pointers: a call to a library accessor would not be
    // inlined into a function built without the sanitizer, and would run
    // instrumented once per byte.
    static quint32 pairs[256]; // the two characters of each byte, as stored
    if (pairs[0] == 0) {
        const char16_t digits[] = u"0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            const char16_t two[2] = {digits[b >> 4], digits[b & 0xF]};
            std::memcpy(&pairs[b], two, sizeof two);
        }
    }
    static QString text;
    text.resize(static_cast<qsizetype>(size * 2));
    quint32 *out = reinterpret_cast<quint32 *>(text.data());
    for (size_t i = 0; i < size; ++i)
        out[i] = pairs[data[i]];
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    g_grids = new ConfigGrids;
    for (int id = 0; id < GridIdCount; ++id)
        g_firstTexts[id] = textsOf(g_grids->grid(static_cast<GridId>(id)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString why;
    const std::optional<Dump::Image> image = Dump::read(hexText(data, size), &why);
    if (!image) {
        if (why.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (image->bytes.size() != memmap::ImageSize)
        std::abort();
    const QList<memmap::CellText> texts = memmap::decodeImage(image->bytes);
    memmap::applyTexts(*g_grids, texts);
    for (const memmap::CellText &t : texts)
        g_grids->grid(t.grid).setCell(t.col, t.row, g_firstTexts[static_cast<int>(t.grid)][t.row][t.col]);
    return 0;
}
