// The backup archive restore: any bytes as a .QB file; nothing may be
// written outside the destination folder.
#include "fuzzsupport.h"
#include "store/backuparchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = fuzzsupport::home().path();
    const QString archive = root + QStringLiteral("/fuzz.QB");
    const QString dest = root + QStringLiteral("/Back");
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(fuzzsupport::bytes(data, size));
    }
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    QStringList written;
    QStringList skipped;
    QString error;
    BackupArchive::extract(archive, dest, {QStringLiteral("TP.csv"), QStringLiteral("SYSTEM.csv")}, &written,
                           &skipped, &error);
    for (const QString &name : written)
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..")
            || !QFileInfo::exists(dest + QLatin1Char('/') + name))
            std::abort(); // a base name, written into the destination
    if (written.removeDuplicates() != 0)
        std::abort(); // each table file taken once at most
    // Nothing but the archive, the program folder's own entries and Back.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name != QLatin1String("fuzz.QB") && name != QLatin1String("Back") && name != QLatin1String("Data")
            && name != QLatin1String("LOG") && name != QLatin1String("fuzz.ini"))
            std::abort();
    }
    return 0;
}
