// The receive cutter: arbitrary bytes in arbitrary chunks, with state events
// and call-record lines handed on. Every handed-on piece must come from the
// input, and a call-record line must start with "*".
#include "fuzzsupport.h"
#include "link/receivepath.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    ReceivePath rx;
    qsizetype handedOn = 0;
    rx.stateEvents = [&](const QByteArray &piece) { handedOn += piece.size(); };
    rx.callRecord = [&](const QByteArray &line) {
        if (!line.startsWith('*') || !line.endsWith("\r\n"))
            std::abort();
        // Priced text: printable 7-bit bytes only, control bytes made blanks.
        for (qsizetype i = 1; i < line.size() - 2; ++i)
            if (static_cast<quint8>(line[i]) < 0x20 || static_cast<quint8>(line[i]) > 0x7E)
                std::abort();
        handedOn += line.size();
    };
    // The first byte chooses the chunk size; the rest is the line.
    const int chunk = 1 + data[0] % 64;
    const QByteArray input = fuzzsupport::bytes(data + 1, size - 1);
    for (qsizetype i = 0; i < input.size(); i += chunk) {
        rx.chunkReceived(input.mid(i, chunk));
        if ((i / chunk) % 3 == 2)
            rx.ParseReceiveBuffer(); // a silence between chunks
    }
    rx.ParseReceiveBuffer();
    if (handedOn > input.size())
        std::abort();
    return 0;
}
