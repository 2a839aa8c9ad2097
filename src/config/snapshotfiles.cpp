#include "config/snapshotfiles.h"

#include "core/prompter.h"
#include "config/configgrids.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const std::array<SnapshotFiles::File, 7> &SnapshotFiles::files()
{
    static const std::array<File, 7> table = {{
        {"TP.csv", &ConfigGrids::ExtGrid, 257},
        {"SYSTEM.csv", &ConfigGrids::SysGrid, 28},
        {"Route.csv", &ConfigGrids::routeGrid, 11},
        {"LINE.csv", &ConfigGrids::LineGrid, 33},
        {"PAS.csv", &ConfigGrids::PasGrid, 65},
        {"LINEGROUP.csv", &ConfigGrids::LineGroupGrid, 33},
        {"RINGGROUP.csv", &ConfigGrids::RingGroupGrid, 38},
    }};
    return table;
}

const SnapshotFiles::File *SnapshotFiles::find(const QString &name)
{
    for (const File &f : files())
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

SnapshotFiles::SnapshotFiles(ConfigGrids &grids) : m_grids(grids)
{
}

QString SnapshotFiles::dataFolder()
{
    return ProgramFolder::file(QStringLiteral("Data"));
}

QString SnapshotFiles::path(const QString &name)
{
    return ProgramFolder::file(QStringLiteral("Data/") + name);
}

bool SnapshotFiles::readFile(const QString &filePath, int maxRows, SnapshotCsv::Rows *rows, QString *error)
{
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取文件（%1）").arg(f.errorString());
        return false;
    }
    if (f.size() > SnapshotCsv::MaxFileBytes) {
        if (error)
            *error = QStringLiteral("文件过大（%1 字节），不是表格数据文件").arg(f.size());
        return false;
    }
    const QByteArray bytes = f.read(SnapshotCsv::MaxFileBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("无法读取文件（%1）").arg(f.errorString());
        return false;
    }
    return SnapshotCsv::parse(bytes, maxRows, rows, error);
}

QString SnapshotFiles::damagedName(const QString &name, const QDateTime &when)
{
    return name + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool SnapshotFiles::loadOrKeepAside(const QString &name, int maxRows, const QString &notLoaded,
                                    SnapshotCsv::Rows *rows, std::optional<Unloaded> *unloaded)
{
    unloaded->reset();
    const QString p = path(name);
    if (!QFileInfo::exists(p))
        return false;
    QString why;
    if (readFile(p, maxRows, rows, &why))
        return true;
    // Keep the damaged file: renamed aside, so that neither the exit nor a
    // backup writes over it.
    QString aside = damagedName(name, QDateTime::currentDateTime());
    for (int n = 2; QFileInfo::exists(path(aside)); ++n)
        aside = damagedName(name, QDateTime::currentDateTime()) + QStringLiteral("-%1").arg(n);
    const bool moved = QFile::rename(p, path(aside));
    *unloaded = Unloaded{{}, moved};
    const QString kept =
        moved ? QStringLiteral("原文件已改名保存为 Data\\%1，不会被覆盖。").arg(aside)
              : QStringLiteral("原文件无法改名，本次运行不会保存该表格，以免覆盖它；请另行备份 Data\\%1。").arg(name);
    prompter().information(QStringLiteral("数据文件 Data\\%1 无法载入：%2。\n").arg(name, why) + notLoaded
                           + QLatin1Char('\n') + kept);
    rows->clear();
    return false;
}

void SnapshotFiles::loadAll()
{
    m_unloaded.clear();
    for (const File &file : files()) {
        const QString name = QString::fromLatin1(file.name);
        SnapshotCsv::Rows rows;
        std::optional<Unloaded> unloaded;
        if (loadOrKeepAside(name, file.lines, QStringLiteral("该表格未载入，其他表格照常载入。"), &rows, &unloaded))
            SnapshotCsv::apply(rows, m_grids.*file.grid);
        else if (unloaded)
            m_unloaded.insert(name, *unloaded);
    }
    m_grids.afterLoad();
    for (auto it = m_unloaded.begin(); it != m_unloaded.end(); ++it)
        it->asStarted = SnapshotCsv::format(m_grids.*find(it.key())->grid);
}

bool SnapshotFiles::saveGrid(const ConfigGrid &grid, const QString &filePath, QString *error)
{
    return ProgramFolder::writeReplacing(filePath, SnapshotCsv::format(grid), error);
}

bool SnapshotFiles::saveNamed(const QString &name, QString *error)
{
    QString why;
    bool ok = true;
    if (name == wakeUpFileName()) {
        if (wakeUpTableSaver)
            ok = wakeUpTableSaver(path(name), &why);
    } else if (const File *f = find(name)) {
        // A grid whose file could not be loaded is saved only once it holds
        // something of its own, and never over a damaged file still there.
        const auto unloaded = m_unloaded.constFind(name);
        if (unloaded != m_unloaded.constEnd() && !unloaded->maySave(SnapshotCsv::format(m_grids.*f->grid)))
            return true;
        ok = saveGrid(m_grids.*f->grid, path(name), &why);
        if (ok)
            m_unloaded.remove(name);
    }
    if (!ok && error)
        *error = QStringLiteral("无法保存数据文件 Data\\%1：%2").arg(name, why);
    return ok;
}

bool SnapshotFiles::saveAll(QString *error)
{
    static const char *const order[] = {"TP.csv",        "SYSTEM.csv",    "Route.csv", "LINE.csv",
                                        "LINEGROUP.csv", "RINGGROUP.csv", "PAS.csv",   "MCALL.csv"};
    QStringList failures;
    for (const char *name : order) {
        QString why;
        if (!saveNamed(QString::fromLatin1(name), &why))
            failures << why;
    }
    if (error)
        *error = failures.join(QLatin1Char('\n'));
    return failures.isEmpty();
}

bool SnapshotFiles::saveForBackup(QString *error)
{
    static const char *const order[] = {"TP.csv",   "MCALL.csv", "SYSTEM.csv",    "Route.csv",
                                        "LINE.csv", "PAS.csv",   "LINEGROUP.csv", "RINGGROUP.csv"};
    for (const char *name : order)
        if (!saveNamed(QString::fromLatin1(name), error))
            return false;
    return true;
}

