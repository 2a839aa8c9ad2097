#include "store/database.h"

#include "store/nativestatement.h"
#include "store/programfolder.h"
#include "store/runlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

Database::Database(QString connectionName) : m_connection(std::move(connectionName)) {}

Database::~Database()
{
    close();
}

QString Database::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("Data/PBXDatabase.db"));
}

// The files come sorted by name, and applySchema() runs them in that order: a script that needs
// another's tables must sort after it.
QStringList Database::schemaFiles()
{
    QStringList out;
    const QDir dir(QStringLiteral(":/schema"));
    for (const QString &name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

// Cuts a script at semicolons outside single quotes, since a QSqlQuery on SQLite runs one
// statement at a time. A doubled quote inside a literal flips inQuote twice and so stays inside
// it. Block comments, double-quoted names and trigger bodies get no special treatment, so the
// schema files must not hold a semicolon inside one.
QStringList Database::splitStatements(const QString &script)
{
    QStringList out;
    QString cur;
    bool inQuote = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (!inQuote && c == QLatin1Char('-') && i + 1 < script.size() && script[i + 1] == QLatin1Char('-')) {
            while (i < script.size() && script[i] != QLatin1Char('\n'))
                ++i;
            // The line break stands in for the comment, so the words on either side stay apart:
            // "a--note", newline, "b" becomes "a", newline, "b".
            cur += QLatin1Char('\n');
            continue;
        }
        if (c == QLatin1Char('\''))
            inQuote = !inQuote;
        if (!inQuote && c == QLatin1Char(';')) {
            if (!cur.trimmed().isEmpty())
                out << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last statement may lack its semicolon.
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

// open() runs this on every start, so the scripts must also succeed on a database that already has
// their tables. It opens no transaction of its own; create() puts one around it. sqlError is
// filled only when a statement fails, not when the files are missing or unreadable.
bool Database::applySchema(QSqlDatabase &db, QString *error, QSqlError *sqlError)
{
    const QStringList files = schemaFiles();
    if (files.isEmpty()) {
        if (error)
            *error = QStringLiteral("程序中没有数据库结构文件");
        return false;
    }
    for (const QString &file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = f.errorString();
            return false;
        }
        for (const QString &stmt : splitStatements(QString::fromUtf8(f.readAll()))) {
            QSqlQuery q(db);
            if (!q.exec(stmt)) {
                if (error)
                    *error = QFileInfo(file).fileName() + QStringLiteral(": ") + q.lastError().text();
                if (sqlError)
                    *sqlError = q.lastError();
                return false;
            }
        }
    }
    return true;
}

// Must run outside a transaction, because SQLite does not switch to WAL inside one. The WAL mode
// stays with the file, but the other two settings belong to the connection and have to be repeated
// for each new one.
bool Database::applyPragmas(QSqlDatabase &db, QString *error, QSqlError *sqlError)
{
    // The write-ahead log goes back to JournalLimitBytes each time a
    // checkpoint has emptied it, whatever one large transaction made it.
    const QString limit = QStringLiteral("PRAGMA journal_size_limit=%1").arg(JournalLimitBytes);
    for (const QString &p : {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"), limit}) {
        QSqlQuery q(db);
        if (!q.exec(p)) {
            if (error)
                *error = q.lastError().text();
            if (sqlError)
                *sqlError = q.lastError();
            return false;
        }
    }
    return true;
}

// A call table made by an earlier console has no key column: its calls are
// keyed by SQLite's rowid, which is handed out again once the newest call
// was deleted. It is copied, in one transaction, into a table with a key that
// is never reused, each call keeping its rowid as its key; the schema then
// builds the indexes on the new table. An interrupted copy leaves the old
// table as it was. The copy goes in slices of CopySliceRows calls, counted
// in `progress`.
static bool callTableWithoutKey(bool *needed, QSqlQuery *info)
{
    // A missing table gives no rows, so the count is 0 and nothing needs converting. The older
    // table gives 12 columns and a sum of 0, which asks for the conversion; the keyed one gives 13
    // and 1, which does not.
    if (!info->exec(QStringLiteral("select count(*), sum(name='id') from pragma_table_info('bill')")) || !info->next())
        return false;
    *needed = info->value(0).toInt() > 0 && info->value(1).toInt() == 0;
    // Ends the select, so no open read is left on the database when the conversion starts.
    info->finish();
    return true;
}

static bool giveCallsTheirKey(QSqlDatabase &db, QString *error, QSqlError *sqlError, Database::Progress progress = {},
                              bool *converted = nullptr)
{
    auto fail = [&](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        if (sqlError)
            *sqlError = q.lastError();
        return false;
    };
    QSqlQuery info(db);
    bool needed = false;
    if (!callTableWithoutKey(&needed, &info))
        return fail(info);
    if (!needed)
        return true;
    // BEGIN IMMEDIATE takes the write lock at once, so no other connection can add calls while the
    // slices are copied. The old table has to be dropped before the rename, because its name must
    // be free; its indexes go with it. All slices share the one transaction.
    static const char *const steps[] = {
        "BEGIN IMMEDIATE",
        "CREATE TABLE bill_keyed (extname TEXT NOT NULL DEFAULT '', ext TEXT NOT NULL DEFAULT '', "
        "extbm TEXT NOT NULL DEFAULT '', trk TEXT NOT NULL DEFAULT '', dialnumber TEXT NOT NULL DEFAULT '', "
        "mddate TEXT NOT NULL DEFAULT '', kssj TEXT NOT NULL DEFAULT '', duration TEXT NOT NULL DEFAULT '', "
        "price TEXT NOT NULL DEFAULT '', money1 TEXT NOT NULL DEFAULT '', dialtype TEXT NOT NULL DEFAULT '', "
        "destination TEXT NOT NULL DEFAULT '', id INTEGER PRIMARY KEY AUTOINCREMENT)",
        "INSERT INTO bill_keyed (id, extname, ext, extbm, trk, dialnumber, mddate, kssj, duration, price, money1, "
        "dialtype, destination) SELECT rowid, extname, ext, extbm, trk, dialnumber, mddate, kssj, duration, price, "
        "money1, dialtype, destination FROM bill WHERE rowid>:last ORDER BY rowid LIMIT :slice",
        "DROP TABLE bill",
        "ALTER TABLE bill_keyed RENAME TO bill",
        "COMMIT",
    };
    QSqlQuery q(db);
    auto rollBack = [&] {
        // The error is taken from q before the ROLLBACK runs. If BEGIN itself failed there is
        // nothing to roll back, and the result of that ROLLBACK is ignored.
        const bool ok = fail(q);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return ok;
    };
    for (const char *step : steps) {
        const QString sql = QString::fromLatin1(step);
        // The copy step is recognised by its :last placeholder; the other steps run once as they
        // stand.
        if (!sql.contains(QLatin1String(":last"))) {
            if (!q.exec(sql))
                return rollBack();
            // Counted inside the transaction, so the total matches the rows the slices will find.
            if (sql.startsWith(QLatin1String("BEGIN")) && progress.total) {
                if (!q.exec(QStringLiteral("select count(*) from bill")) || !q.next())
                    return rollBack();
                *progress.total = q.value(0).toLongLong();
                q.finish();
            }
            continue;
        }
        // The slices, each from the key after the last one copied.
        if (!q.prepare(sql))
            return rollBack();
        // Starts below rowid 0. With slices of 1000 and rowids 1 to 2500, last goes -1, 1000,
        // 2000, 2500; the fourth insert then copies nothing and ends the loop.
        qint64 last = -1;
        qint64 copied = 0;
        for (;;) {
            q.bindValue(QStringLiteral(":last"), last);
            q.bindValue(QStringLiteral(":slice"), Database::CopySliceRows);
            if (!q.exec())
                return rollBack();
            const int n = q.numRowsAffected();
            if (n <= 0)
                break;
            copied += n;
            if (progress.done)
                *progress.done = copied;
            // The next slice starts from the highest key copied, not from the number of rows,
            // since deleted calls leave gaps in the rowids.
            if (!q.exec(QStringLiteral("select max(id) from bill_keyed")) || !q.next())
                return rollBack();
            last = q.value(0).toLongLong();
            q.finish();
            // Running the max(id) select on q replaced its prepared insert, so the insert is
            // prepared again for the next slice.
            if (!q.prepare(sql))
                return rollBack();
        }
    }
    // Set only after COMMIT, so a caller empties the log only when a copy really went through it.
    if (converted)
        *converted = true;
    RunLog::writeRunLog(QStringLiteral("数据库 ") + QDir::toNativeSeparators(db.databaseName())
                        + QStringLiteral(": 话单表已加上不重复使用的话单编号"));
    return true;
}

// The copy and the new indexes passed through the write-ahead log: it goes
// back to its limit now, not at some later checkpoint.
static void emptyTheLog(QSqlDatabase &db)
{
    // The result is not looked at: a reader on another connection can keep the log from being cut,
    // but the converted table is committed by then.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// Registers the connection without opening it. The caller must let the returned handle go out of
// scope before it removes the connection by name.
static QSqlDatabase addConnection(const QString &name, const QString &path)
{
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Database::BusyTimeoutMs));
    return db;
}

// The caller passes in otherwise what an unclassified error means at its stage: no access while
// opening, wrong tables while running the schema, damage while reading calls. An error without a
// numeric code, such as an empty QSqlError, gives that value too.
Database::Problem Database::problemOf(const QSqlError &error, Problem otherwise)
{
    // SQLite's primary result code (the extended codes carry it in the low byte).
    bool ok = false;
    const int extended = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        return otherwise;
    // SQLITE_READONLY_DIRECTORY: the file may be written, but the journal
    // files cannot be made beside it.
    if (extended == 1544)
        return Problem::FolderNotWritable;
    // 522, a short read, becomes 10 and so a disk error. 1544 would become 8 and read as missing
    // access to the file, which is why it is tested before this.
    const int code = extended & 0xff;
    switch (code) {
    case 26: // SQLITE_NOTADB
        return Problem::NotADatabase;
    case 11: // SQLITE_CORRUPT
        return Problem::Damaged;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return Problem::InUse;
    case 3:  // SQLITE_PERM
    case 8:  // SQLITE_READONLY
    case 14: // SQLITE_CANTOPEN
    case 23: // SQLITE_AUTH
        return Problem::NoAccess;
    case 10: // SQLITE_IOERR
    case 13: // SQLITE_FULL
        return Problem::DiskError;
    default:
        return otherwise;
    }
}

QString Database::createCommand()
{
    return ProgramFolder::consoleCommand(QStringLiteral("--create-database"));
}

QString Database::openFailureText(const QString &path, Problem problem)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString name = QFileInfo(path).fileName();
    // Both values go into one arg() call, so a percent sign with a digit in the file name is not
    // taken for the next placeholder.
    const QString restoreOrCreate =
        QStringLiteral("处理：从备份中恢复这个文件（连同它旁边的 %1-wal 和 %1-shm 文件，如果有的话）；"
                       "或者把这几个文件移到别处，再运行下面的命令新建一个空数据库：\n%2")
            .arg(name, createCommand());
    QString reason;
    // The default advice; the cases where restoring or creating a file is not the right remedy
    // replace it.
    QString todo = restoreOrCreate;
    switch (problem) {
    case Problem::Missing:
        reason = QStringLiteral("找不到这个文件。");
        todo = QStringLiteral("处理：从备份中恢复这个文件，或者运行下面的命令新建一个空数据库：\n") + createCommand();
        break;
    case Problem::Empty:
        reason = QStringLiteral("文件是空的（0 字节），不是数据库。");
        break;
    case Problem::NotADatabase:
        reason = QStringLiteral("这个文件不是数据库文件，或者文件头已损坏。");
        break;
    case Problem::Damaged:
        reason = QStringLiteral("数据库文件已损坏。");
        break;
    case Problem::InUse:
        reason = QStringLiteral("数据库正被另一个程序使用（已锁定）。");
        todo = QStringLiteral("处理：关闭正在使用它的程序（例如另一个正在运行的本程序），再重新启动本程序。");
        break;
    case Problem::NoAccess:
        reason = QStringLiteral("没有读写这个文件的权限。");
        todo = QStringLiteral("处理：让运行本程序的用户能读写这个文件和它所在的文件夹，再重新启动本程序。");
        break;
    case Problem::FolderNotWritable:
        reason = QStringLiteral("这个文件可以读写，但它所在的文件夹 %1 无法写入，数据库无法在其中建立它的日志文件"
                                "（%2-wal 和 %2-shm）。")
                     .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), name);
        todo = QStringLiteral("处理：让运行本程序的用户能写入这个文件夹，再重新启动本程序。");
        break;
    case Problem::DiskError:
        reason = QStringLiteral("读写文件时磁盘出错（磁盘可能已满或已损坏）。");
        // mid(3) drops the three characters of the leading "处理：", so the advice continues the
        // sentence instead of opening a second one.
        todo = QStringLiteral("处理：检查磁盘，腾出空间后重新启动本程序；文件已损坏时") + restoreOrCreate.mid(3);
        break;
    case Problem::WrongTables:
        reason = QStringLiteral("数据库里的表与本程序需要的表不符。");
        break;
    case Problem::Other:
        reason = QStringLiteral("无法打开这个数据库。");
        break;
    }
    return QStringLiteral("数据库文件：") + file + QStringLiteral("\n原因：") + reason + QStringLiteral("\n") + todo
           + QStringLiteral("\n在此之前，程序不带话单计费和用户登录运行。");
}

bool Database::open(const QString &path, QString *error)
{
    close();
    // The SQLite text goes to the run log, while the caller gets the wording made for the user. A
    // missing or empty file has no such text and leaves no log line.
    auto fail = [&](Problem p, const QString &detail) {
        m_problem = p;
        if (!detail.isEmpty())
            RunLog::writeRunLog(QStringLiteral("数据库 ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + detail);
        if (error)
            *error = openFailureText(path, p);
        return false;
    };
    const QFileInfo info(path);
    // Tested before connecting, because SQLite would create a missing file on opening it.
    if (!info.isFile())
        return fail(Problem::Missing, {});
    // SQLite takes an empty file for a new database: it is refused here
    // (unless its content still waits in the journal beside it).
    if (info.size() == 0 && QFileInfo(path + QStringLiteral("-wal")).size() == 0)
        return fail(Problem::Empty, {});
    // The outcome is carried out of the block below and acted on after it: db must be gone before
    // removeDatabase() runs.
    bool ok = false;
    Problem problem = Problem::Other;
    QString detail;
    {
        QSqlDatabase db = addConnection(m_connection, path);
        if (!db.open()) {
            problem = problemOf(db.lastError(), Problem::NoAccess);
            detail = db.lastError().text();
        } else if (QSqlError e; !applyPragmas(db, &detail, &e)) {
            problem = problemOf(e);
            db.close();
        } else if (bool converted = false;
                   !giveCallsTheirKey(db, &detail, &e, {}, &converted) || !applySchema(db, &detail, &e)) {
            problem = problemOf(e, Problem::WrongTables);
            db.close();
        } else {
            if (converted)
                emptyTheLog(db);
            ok = true;
        }
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(m_connection);
        return fail(problem, detail);
    }
    m_path = path;
    // Looks the connection up again, since the local handle is gone; false means that it is not to
    // be opened by this call.
    m_handle = QSqlDatabase::database(m_connection, false);
    return true;
}

// The cache owns the query, so the pointer is good until close(). Callers with the same SQL text
// get the same object and share its bindings and result: one must be done with it before another
// uses it. A failed prepare is not cached and is tried again next time.
QSqlQuery *Database::prepared(const QString &sql, QString *error)
{
    if (const auto it = m_prepared.constFind(sql); it != m_prepared.constEnd())
        return it->get();
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("数据库未打开");
        return nullptr;
    }
    auto q = std::make_shared<QSqlQuery>(db());
    // Rows can only be read onward, which spares Qt from keeping those already passed.
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        if (error)
            *error = q->lastError().text();
        return nullptr;
    }
    m_prepared.insert(sql, q);
    return q.get();
}

// Works like prepared(), with the same ownership and sharing, but a cached statement is reset
// before it is handed out, so an earlier caller's half-read result ends here.
NativeStatement *Database::native(const QString &sql, QString *error)
{
    if (const auto it = m_native.constFind(sql); it != m_native.constEnd()) {
        it->get()->reset();
        return it->get();
    }
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("数据库未打开");
        return nullptr;
    }
    auto q = std::make_shared<NativeStatement>(db(), sql);
    if (!q->isValid()) {
        if (error)
            *error = q->error();
        return nullptr;
    }
    m_native.insert(sql, q);
    return q.get();
}

void Database::close()
{
    // Prepared statements go before their connection.
    m_prepared.clear();
    m_native.clear();
    // This member is a handle too, and has to be let go before the connection is removed.
    m_handle = QSqlDatabase();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // Looked up without opening it, and in a block of its own so that the handle is gone
        // before the removal.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_extensions.clear();
}

bool Database::isOpen() const
{
    return m_handle.isOpen();
}

// With no handle kept, this falls back to the registered connection, unopened; if none is
// registered, the result is an invalid database.
QSqlDatabase Database::db() const
{
    return m_handle.isValid() ? m_handle : QSqlDatabase::database(m_connection, false);
}

// Refuses an existing file, so the clean-up after a failure can only delete what this call has
// made.
bool Database::create(const QString &path, QString *error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("数据库文件已存在：") + QDir::toNativeSeparators(path);
        return false;
    }
    if (!ProgramFolder::ensureParent(path)) {
        if (error)
            *error = QStringLiteral("无法创建目录：") + QDir::toNativeSeparators(QFileInfo(path).path());
        return false;
    }
    // The address of the argument keeps the name apart from those of other calls running at the
    // same time.
    const QString name = QStringLiteral("TData1-create-%1").arg(reinterpret_cast<quintptr>(&path));
    bool ok = false;
    QString err;
    {
        QSqlDatabase db = addConnection(name, path);
        if (!db.open()) {
            err = db.lastError().text();
        } else {
            ok = applyPragmas(db, &err) && db.transaction() && applySchema(db, &err);
            if (ok)
                ok = db.commit();
            else
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // The files are deleted only once the connection is gone. err is still empty if beginning or
    // committing the transaction failed, and the general text is used then.
    if (!ok) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        if (error)
            *error = err.isEmpty() ? QStringLiteral("无法创建数据库") : err;
    }
    return ok;
}

// Fills the list with the distinct, non-empty extensions in the call table, in text order, so
// "1000" comes before "801". The list is cleared first and stays empty if the query fails.
bool Database::loadExtensions(QString *error)
{
    m_extensions.clear();
    QSqlQuery q(db());
    // Each step asks for the smallest ext above the last one instead of reading every call; with
    // an index on ext that is one lookup per extension. Calls of 801, 801 and 805 give 801, then
    // 805, then null, which ends the recursion and is filtered out.
    if (!q.exec(QStringLiteral("with recursive v(x) as (select min(ext) from bill where ext>'' union all "
                               "select (select min(ext) from bill where ext>v.x) from v where v.x is not null) "
                               "select x from v where x is not null"))) {
        m_problem = problemOf(q.lastError(), Problem::Damaged);
        RunLog::writeRunLog(QStringLiteral("数据库 ") + QDir::toNativeSeparators(m_path) + QStringLiteral(": ")
                            + q.lastError().text());
        if (error)
            *error = openFailureText(m_path, m_problem);
        return false;
    }
    while (q.next()) {
        const QString ext = q.value(0).toString();
        if (!ext.isEmpty())
            m_extensions << ext;
    }
    return true;
}

// Looks through a connection of its own, so it can be asked before open(). A file that cannot be
// opened or queried gives false, leaving open() to report the problem.
bool Database::callsNeedTheirKey(const QString &path)
{
    const QString name = QStringLiteral("TData1-look-%1").arg(reinterpret_cast<quintptr>(&path));
    bool needed = false;
    {
        QSqlDatabase db = addConnection(name, path);
        // The size test comes first, because opening a missing file would create it.
        if (QFileInfo(path).size() > 0 && db.open()) {
            QSqlQuery info(db);
            callTableWithoutKey(&needed, &info);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return needed;
}

// Does the conversion ahead of open() and reports its progress; open() then finds the key in place
// and skips the copy. The path must name an existing file. It uses its own connection and leaves
// the object's members alone.
bool Database::prepareOlderFile(const QString &path, Progress progress, QString *error)
{
    const QString name = QStringLiteral("TData1-older-%1").arg(reinterpret_cast<quintptr>(&path));
    bool ok = false;
    {
        QSqlDatabase db = addConnection(name, path);
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            bool converted = false;
            // The first step that fails fills in error and keeps the later ones from running.
            ok = applyPragmas(db, error) && giveCallsTheirKey(db, error, nullptr, progress, &converted)
                 && applySchema(db, error);
            if (ok && converted)
                emptyTheLog(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

Database &Data1()
{
    // Lives for the whole run; its connection closes with the application
    // object, while Qt's SQL layer still exists.
    static Database *module = [] {
        auto *m = new Database;
        // Registered once, as the initialiser runs once. The object is never deleted, so this
        // routine, run when the application object is destroyed, is what closes the connection at
        // exit.
        qAddPostRoutine([] { Data1().close(); });
        return m;
    }();
    return *module;
}
