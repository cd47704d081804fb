#pragma once

#include <QString>

// Where the archive lives: an SQLite file (the default, one per user) or a
// PostgreSQL database shared by a fleet's PCs.
namespace Archive {

struct Location
{
    enum Kind { Sqlite, Postgres } kind = Sqlite;
    QString path;  // SQLite: the database file
    // PostgreSQL
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;

    // For messages: never shows the password.
    QString display() const;
};

// <AppData>/korvex/archive.sqlite; empty when the folder is unknown.
QString DefaultSqlitePath();

// "postgresql://user:pass@host:port/db" (or "postgres://") selects PostgreSQL;
// any other text is the path of an SQLite file. False with *error set for a
// PostgreSQL address that cannot be used.
bool ParseLocation(const QString &text, Location *location, QString *error);

// The archive a command works on: `option` when given, else LOCATOR_ARCHIVE,
// else the default file.
bool ChooseLocation(const QString &option, Location *location, QString *error);

}  // namespace Archive
