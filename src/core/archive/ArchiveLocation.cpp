#include "core/archive/ArchiveLocation.h"

#include "core/datafile/UserFolders.h"

#include <QDir>
#include <QUrl>

namespace Archive {

QString Location::display() const
{
    if (kind == Sqlite)
        return QDir::toNativeSeparators(path);
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(host);
    url.setPort(port);
    url.setUserName(user);
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}

QString DefaultSqlitePath()
{
    const QString appData = GetAppDataFolder();
    if (appData.isEmpty())
        return {};
    return appData + QStringLiteral("/korvex/archive.sqlite");
}

bool ParseLocation(const QString &text, Location *location, QString *error)
{
    Location out;
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text, QUrl::StrictMode);
        out.kind = Location::Postgres;
        out.host = url.host();
        out.port = url.port(5432);
        out.user = url.userName(QUrl::FullyDecoded);
        out.password = url.password(QUrl::FullyDecoded);
        out.database = url.path(QUrl::FullyDecoded).mid(1);
        if (!url.isValid() || out.host.isEmpty() || out.database.isEmpty() || out.database.contains(QLatin1Char('/'))) {
            *error = QStringLiteral("a PostgreSQL archive is given as postgresql://user:password@host:port/database");
            return false;
        }
    } else {
        if (text.isEmpty()) {
            *error = QStringLiteral("no archive file given");
            return false;
        }
        out.path = text;
    }
    *location = out;
    return true;
}

bool ChooseLocation(const QString &option, Location *location, QString *error)
{
    if (!option.isEmpty())
        return ParseLocation(option, location, error);
    const QString env = qEnvironmentVariable("LOCATOR_ARCHIVE");
    if (!env.isEmpty())
        return ParseLocation(env, location, error);
    const QString path = DefaultSqlitePath();
    if (path.isEmpty()) {
        *error = QStringLiteral("the per-user application data folder is unknown; give --database");
        return false;
    }
    return ParseLocation(path, location, error);
}

}  // namespace Archive
