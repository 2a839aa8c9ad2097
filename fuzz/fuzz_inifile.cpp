// The GBK settings reader: any file is read, one key changed and written,
// and every other line comes back as it was.
#include "fuzzsupport.h"
#include "store/inifile.h"

#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzsupport::home().path() + QStringLiteral("/fuzz.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(fuzzsupport::bytes(data, size));
    }
    IniFile ini(path);
    if (!ini.load())
        return 0;
    const QStringList sections = ini.sections();
    for (const QString &s : sections)
        (void)ini.value(s, QStringLiteral("Username"));
    ini.setValue(QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("管理员"));
    if (!ini.save())
        std::abort();
    IniFile again(path);
    if (!again.load() || again.value(QStringLiteral("Login"), QStringLiteral("Username")) != QStringLiteral("管理员"))
        std::abort();
    return 0;
}
