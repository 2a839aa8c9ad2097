#include "store/database.h"

#include "store/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

TData1::TData1(QString connectionName) : m_connection(std::move(connectionName)) {}

TData1::~TData1()
{
    close();
}

QString TData1::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("Data/PBXDatabase.db"));
}

QStringList TData1::schemaFiles()
{
    QStringList out;
    const QDir dir(QStringLiteral(":/schema"));
    for (const QString &name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

QStringList TData1::splitStatements(const QString &script)
{
    QStringList out;
    QString cur;
    bool inQuote = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (!inQuote && c == QLatin1Char('-') && i + 1 < script.size() && script[i + 1] == QLatin1Char('-')) {
            while (i < script.size() && script[i] != QLatin1Char('\n'))
                ++i;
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
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

bool TData1::applySchema(QSqlDatabase &db, QString *error)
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
                return false;
            }
        }
    }
    return true;
}

bool TData1::applyPragmas(QSqlDatabase &db, QString *error)
{
    for (const char *p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(p))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

static QSqlDatabase addConnection(const QString &name, const QString &path)
{
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(TData1::BusyTimeoutMs));
    return db;
}

bool TData1::open(const QString &path, QString *error)
{
    close();
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("找不到数据库文件 ") + QDir::toNativeSeparators(path);
        return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = addConnection(m_connection, path);
        QString err;
        if (!db.open())
            err = db.lastError().text();
        else if (!applyPragmas(db, &err) || !applySchema(db, &err))
            db.close();
        else
            ok = true;
        if (!ok && error)
            *error = err;
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(m_connection);
        return false;
    }
    m_path = path;
    return true;
}

QSqlQuery *TData1::prepared(const QString &sql, QString *error)
{
    if (const auto it = m_prepared.constFind(sql); it != m_prepared.constEnd())
        return it->get();
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("数据库未打开");
        return nullptr;
    }
    auto q = std::make_shared<QSqlQuery>(db());
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        if (error)
            *error = q->lastError().text();
        return nullptr;
    }
    m_prepared.insert(sql, q);
    return q.get();
}

void TData1::close()
{
    // Prepared statements go before their connection.
    m_prepared.clear();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_extensions.clear();
}

bool TData1::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase TData1::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool TData1::create(const QString &path, QString *error)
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
    if (!ok) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        if (error)
            *error = err.isEmpty() ? QStringLiteral("无法创建数据库") : err;
    }
    return ok;
}

bool TData1::loadExtensions(QString *error)
{
    m_extensions.clear();
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("select distinct ext from bill"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString ext = q.value(0).toString();
        if (!ext.isEmpty())
            m_extensions << ext;
    }
    return true;
}

TData1 &Data1()
{
    // Lives for the whole run; its connection closes with the application
    // object, while Qt's SQL layer still exists.
    static TData1 *module = [] {
        auto *m = new TData1;
        qAddPostRoutine([] { Data1().close(); });
        return m;
    }();
    return *module;
}
