// The GBK settings reader: any file is read, a key changed and written,
// and the new value read back; then another. The first value, 聽聽, is
// C2 A0 C2 A0 in GBK, which is UTF-8 as well, and E8 81 BD E8 81 BD in UTF-8,
// which is GBK as well: written into a file it can make the file read in the
// other encoding, unless the writer sees to it.
#include "fuzzsupport.h"
#include "store/inifile.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_inifile: %s\n", what);
    std::abort();
}
} // namespace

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
    {
        IniFile ini(path);
        if (!ini.load())
            return 0;
        const QStringList sections = ini.sections();
        for (const QString &s : sections)
            (void)ini.value(s, QStringLiteral("Username"));
    }
    const struct {
        const char *section, *key, *value;
    } writes[] = {{"Login", "Username", "聽聽"}, {"OM", "arage", "管理员"}};
    for (int n = 0; n < 2; ++n) {
        IniFile ini(path);
        if (!ini.load())
            fail("what we write we must read");
        ini.setValue(QString::fromLatin1(writes[n].section), QString::fromLatin1(writes[n].key),
                     QString::fromUtf8(writes[n].value));
        if (!ini.save())
            fail("a settings file in a writable folder is written");
        IniFile again(path);
        if (!again.load())
            fail("what we write we must read");
        for (int k = 0; k <= n; ++k)
            if (again.value(QString::fromLatin1(writes[k].section), QString::fromLatin1(writes[k].key))
                != QString::fromUtf8(writes[k].value))
                fail("a value written reads back as written");
    }
    return 0;
}
