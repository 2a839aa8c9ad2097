#pragma once
// A program folder with its own SQLite user table, for the login and user tests.
#include "support/helpers.h"

#include "app/userstore.h"
#include "store/database.h"
#include "store/programfolder.h"

#include <QSqlDatabase>
#include <QUuid>

#include <gtest/gtest.h>

// A fresh database made the way the set-up makes it (TData1::create), on a
// connection of its own.
class UserDb
{
public:
    UserDb()
    {
        ProgramFolder::ensureFolders();
        QString err;
        schemaApplied = Database::create(dbFile(), &err) && data.open(dbFile(), &err);
        schemaError = err;
        db = data.db();
        opened = db.isOpen();
        Rights a1;
        a1.set(1, true);
        manager.logIn(QStringLiteral("admin"), a1);
    }
    ~UserDb() { close(); }
    void close()
    {
        db = QSqlDatabase();
        data.close();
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
    Database data{QStringLiteral("users-") + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    // A session with the right to manage users, for the user window's work.
    UserSession manager;
    QSqlDatabase db;
    bool opened = false;
    bool schemaApplied = false;
    QString schemaError;
};
