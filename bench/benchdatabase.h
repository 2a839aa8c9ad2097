#pragma once
// A fresh program folder with a new database for one benchmark program; the
// filling connection stays open while the object lives.
#include "store/database.h"
#include "store/programfolder.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

struct BenchDatabase {
    QTemporaryDir dir;
    QString path;
    Database fill{QStringLiteral("bench-fill")};
    BenchDatabase()
    {
        ProgramFolder::set(dir.path());
        path = Database::defaultPath();
        Database::create(path);
        fill.open(path);
    }
    QSqlDatabase db() const { return fill.db(); }
};
