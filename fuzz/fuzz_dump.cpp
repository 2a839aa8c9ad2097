// The dump check and the decoding of an accepted dump into grid texts.
// The input is the dump's bytes; the receive path keeps them as hex text.
#include "fuzzsupport.h"
#include "config/memorymap.h"
#include "transfer/dumpformat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzsupport::bytes(data, size);
    const QString text = QString::fromLatin1(raw.toHex().toUpper());
    QString why;
    const std::optional<Dump::Image> image = Dump::read(text, &why);
    if (!image) {
        if (why.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (image->bytes.size() != memmap::ImageSize)
        std::abort();
    const QList<memmap::CellText> texts = memmap::decodeImage(image->bytes);
    ConfigGrids grids;
    memmap::applyTexts(grids, texts);
    return 0;
}
