/*
 * Carries the configuration grids between memory and their CSV files at start, at exit and before
 * a backup. Loading runs from loadAll through loadOrKeepAside and readFile into
 * SnapshotCsv::apply; both saves go through saveNamed, which hands a grid to saveGrid. The two
 * directions share m_unloaded: loading records the tables whose files were unusable, and saving
 * consults it before replacing such a file. loadAll therefore has to run before the first save.
 */
#include "config/snapshotfiles.h"

#include "config/changedmarks.h"
#include "core/prompter.h"
#include "config/configgrids.h"
#include "config/wakeuptable.h"
#include "store/programfolder.h"
#include "store/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const std::array<SnapshotFiles::File, 7> &SnapshotFiles::files()
{
    // Built once and kept until the program ends, so the pointers that find returns stay valid.
    // Each entry names its grid by member pointer and is used as `grids.*file.grid`. The line
    // count includes the titles: 257 for TP.csv is row 0 plus ports 1 to 256.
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

QStringList SnapshotFiles::titleRow(const QString &name)
{
    const auto words = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *w : list)
            out << QString::fromUtf8(w);
        return out;
    };
    // Group titles: "组号\外线" or "组号\序号", then the column numbers.
    const auto groupTitles = [](const QString &corner, int first) {
        QStringList out{corner};
        for (int c = 1; c <= 32; ++c)
            out << QString::number(c - 1 + first);
        return out;
    };
    if (name == QLatin1String("TP.csv"))
        return words({"端口", "分机号码", "摘机音", "闪断时间", "分机等级", "系统速拨", "允许强插", "外线来电",
                      "允许码", "限制码", "IP忙时", "IP拨号", "外线限时", "转移标志1", "转移标志2", "分机锁",
                      "内线呼叫", "单键拨号", "IP使用", "特殊外线组", "外线组", "遇忙无应答转移", "日间代接组",
                      "单键拨号组", "市话IP例外"});
    if (name == QLatin1String("SYSTEM.csv"))
        return words({"序号", "参数名称", "参数值", "说明"});
    if (name == QLatin1String("Route.csv"))
        return words({"序号", "允许码", "限制码", "IP号码", "状态"});
    if (name == QLatin1String("LINE.csv"))
        return words({"外线", "外线开关", "日间应答", "夜间应答", "特殊外线组", "连号", "来显制式", "响铃方式",
                      "长途线", "允许呼入", "单键拨号", "话务员提示1", "话务员提示2", "话务员提示3",
                      "话务员提示4", "日间响铃组", "夜间响铃组", "IP组", "话务员分机", "外线号码"});
    if (name == QLatin1String("PAS.csv"))
        return words({"序号", "随身密码", "速拨码", "说明"});
    if (name == QLatin1String("LINEGROUP.csv"))
        return groupTitles(QStringLiteral("组号\\外线"), 1);
    if (name == QLatin1String("RINGGROUP.csv"))
        return groupTitles(QStringLiteral("组号\\序号"), 0);
    if (name == wakeUpFileName())
        return WakeUp::titles();
    // An empty list makes SnapshotCsv::parse skip the title test and judge the encoding by the
    // bytes alone.
    return {};
}

// The title row is looked up by the exact file name, letter case included, so a copy under another
// name is read without that help.
bool SnapshotFiles::readFile(const QString &filePath, int maxRows, SnapshotCsv::Rows *rows, QString *error,
                             gbk::Encoding *encoding)
{
    QByteArray bytes;
    if (!SafeFile::readRegular(filePath, SnapshotCsv::MaxFileBytes, &bytes, error))
        return false;
    return SnapshotCsv::parse(bytes, maxRows, rows, error, encoding, titleRow(QFileInfo(filePath).fileName()));
}

// The stamp is only as fine as a second, so two calls within one second give the same name;
// loadOrKeepAside resolves the clash with a suffix.
QString SnapshotFiles::damagedName(const QString &name, const QDateTime &when)
{
    return name + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// There are three outcomes: true with the rows filled; false with `unloaded` empty when there is
// no file; false with `unloaded` set when the file was unusable. Callers need `unloaded` to tell
// the last two apart.
bool SnapshotFiles::loadOrKeepAside(const QString &name, int maxRows, const QString &notLoaded,
                                    SnapshotCsv::Rows *rows, std::optional<Unloaded> *unloaded)
{
    unloaded->reset();
    const QString p = path(name);
    if (!QFileInfo::exists(p))
        return false;
    QString why;
    gbk::Encoding encoding = gbk::Encoding::Gbk;
    if (readFile(p, maxRows, rows, &why, &encoding)) {
        // Edited elsewhere and saved in UTF-8: read as such, and said, since
        // it is written back in GBK.
        if (encoding != gbk::Encoding::Gbk)
            prompter().information(QStringLiteral("数据文件 Data\\%1 是 %2 编码，不是本系统使用的 GBK 编码；"
                                                  "已按 %2 读入，保存时将以 GBK 编码写回。")
                                       .arg(name, gbk::encodingName(encoding)));
        return true;
    }
    // Keep the damaged file: renamed aside, so that neither the exit nor a
    // backup writes over it.
    QString aside = damagedName(name, QDateTime::currentDateTime());
    // The first name already taken leads to "-2", the next to "-3", until one is free, so an
    // earlier damaged file is not replaced.
    for (int n = 2; QFileInfo::exists(path(aside)); ++n)
        aside = damagedName(name, QDateTime::currentDateTime()) + QStringLiteral("-%1").arg(n);
    // The rename comes before the message because the message tells the user whether it worked.
    // `asStarted` stays empty here; loadAll fills it once the grids are final.
    const bool moved = QFile::rename(p, path(aside));
    *unloaded = Unloaded{{}, moved};
    const QString kept =
        moved ? QStringLiteral("原文件已改名保存为 Data\\%1，不会被覆盖。").arg(aside)
              : QStringLiteral("原文件无法改名，本次运行不会保存该表格，以免覆盖它；请另行备份 Data\\%1。").arg(name);
    prompter().information(QStringLiteral("数据文件 Data\\%1 无法载入：%2。\n").arg(name, why) + notLoaded
                           + QLatin1Char('\n') + kept);
    // Parsing may have added rows before it met the error; they must not reach the caller.
    rows->clear();
    return false;
}

void SnapshotFiles::loadAll()
{
    m_unloaded.clear();
    QStringList loaded;
    for (const File &file : files()) {
        const QString name = QString::fromLatin1(file.name);
        SnapshotCsv::Rows rows;
        std::optional<Unloaded> unloaded;
        if (loadOrKeepAside(name, file.lines, QStringLiteral("该表格未载入，其他表格照常载入。"), &rows, &unloaded)) {
            SnapshotCsv::apply(rows, m_grids.*file.grid);
            loaded << name;
        } else if (unloaded) {
            m_unloaded.insert(name, *unloaded);
        }
    }
    // This runs after the last grid is filled and before `asStarted` is taken below, so that
    // whatever it changes counts as part of the start.
    m_grids.afterLoad();
    // Only grids read from their files get marks back; a missing or damaged file leaves its grid
    // without them.
    loadChangedMarks(loaded);
    // Taken any earlier, the start's own changes would look like new content and maySave would
    // allow the write. The keys come from files(), so find cannot return null here.
    for (auto it = m_unloaded.begin(); it != m_unloaded.end(); ++it)
        it->asStarted = SnapshotCsv::format(m_grids.*find(it.key())->grid);
}

bool SnapshotFiles::saveGrid(const ConfigGrid &grid, const QString &filePath, QString *error)
{
    QByteArray bytes;
    QString where;
    // The text is encoded and checked before the disk is touched, so a character GBK lacks leaves
    // the old file as it was.
    if (!SnapshotCsv::formatExact(grid, &bytes, &where)) {
        if (error)
            *error = QStringLiteral("%1的文字含有 GBK 编码无法保存的字符，原文件保持不变").arg(where);
        return false;
    }
    return ProgramFolder::writeReplacing(filePath, bytes, error);
}

// True means "no failure", not "written": a held-back grid, an unset wakeUpTableSaver and an
// unknown name all give true.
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
        // Once written, the file holds this grid's own content and the hold is lifted, even if the
        // grid later returns to what it held at the start. After a failed write the hold remains.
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
    // One failure does not stop the rest, so a single bad table cannot cost the user the others.
    for (const char *name : order) {
        QString why;
        if (!saveNamed(QString::fromLatin1(name), &why))
            failures << why;
    }
    if (QString why; !saveChangedMarks(&why))
        failures << why;
    if (error)
        *error = failures.join(QLatin1Char('\n'));
    return failures.isEmpty();
}

// Files written before the failing one stay written. The changed marks are not saved here, only in
// saveAll.
bool SnapshotFiles::saveForBackup(QString *error)
{
    static const char *const order[] = {"TP.csv",   "MCALL.csv", "SYSTEM.csv",    "Route.csv",
                                        "LINE.csv", "PAS.csv",   "LINEGROUP.csv", "RINGGROUP.csv"};
    for (const char *name : order)
        if (!saveNamed(QString::fromLatin1(name), error))
            return false;
    return true;
}


void SnapshotFiles::loadChangedMarks(const QStringList &loaded)
{
    const QString p = path(ChangedMarks::fileName());
    if (!QFileInfo::exists(p))
        return;
    // A file that cannot be read only costs the marks: the grids are loaded.
    QByteArray bytes;
    QString why;
    if (SafeFile::readRegular(p, kChangedMarksMaxBytes, &bytes, &why))
        ChangedMarks::apply(bytes, loaded, m_grids);
}

bool SnapshotFiles::saveChangedMarks(QString *error)
{
    const QString name = ChangedMarks::fileName();
    const QByteArray bytes = ChangedMarks::format(m_grids);
    QString why;
    bool ok = true;
    // No marks means no file: an old one is deleted, and when there is none either, the call
    // succeeds without touching the disk.
    if (!bytes.isEmpty()) {
        ok = ProgramFolder::writeReplacing(path(name), bytes, &why);
    } else if (QFileInfo::exists(path(name)) && !QFile::remove(path(name))) {
        // Marks of an earlier run would come back on cells the switch has.
        ok = false;
        why = QStringLiteral("无法删除旧的标记文件");
    }
    if (!ok && error)
        *error = QStringLiteral("无法保存数据文件 Data\\%1：%2").arg(name, why);
    return ok;
}
