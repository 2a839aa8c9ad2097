#pragma once
// A program folder with its own SQLite user table, for the login and user tests.
#include "support/helpers.h"

#include "app/userstore.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QUuid>

#include <gtest/gtest.h>

inline QString usersSchemaText()
{
    const QString path = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + QStringLiteral("/../schema/users.sql");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

class UserDb
{
public:
    UserDb()
    {
        ProgramFolder::ensureFolders();
        m_conn = QStringLiteral("users-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn);
        db.setDatabaseName(dbFile());
        opened = db.open();
        Rights a1;
        a1.set(1, true);
        manager.logIn(QStringLiteral("admin"), a1);
        QString err;
        const QString schema = usersSchemaText();
        schemaApplied = !schema.isEmpty() && UserStore::applySchema(db, schema, &err);
        schemaError = err;
    }
    ~UserDb()
    {
        close();
        QSqlDatabase::removeDatabase(m_conn);
    }
    void close()
    {
        if (db.isValid())
            db.close();
        db = QSqlDatabase();
    }
    QString dbFile() const { return home.file(QStringLiteral("Data/PBXDatabase.db")); }

    // Adds a user with the rights given by number.
    void add(const QString &name, const QString &password, const QList<int> &rights,
             const QString &display = {})
    {
        UserRecord r{name, display.isEmpty() ? name + QStringLiteral("姓名") : display, {}};
        for (int n : rights)
            r.rights.set(n, true);
        UserStore store(db);
        ASSERT_TRUE(store.addUser(r, password)) << store.lastError().toStdString();
    }

    TestHome home;
    // A session with the right to manage users, for the user window's work.
    UserSession manager;
    QSqlDatabase db;
    bool opened = false;
    bool schemaApplied = false;
    QString schemaError;

private:
    QString m_conn;
};
