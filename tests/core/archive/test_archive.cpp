// The archive on SQLite files, and `locator-cli archive` end to end.
#include "ArchiveScenarios.h"

#include "CliRunner.h"
#include "TestEnvironment.h"
#include "core/archive/ArchiveLocation.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestArchiveSqlite : public ArchiveScenarios
{
    Q_OBJECT

    int m_next = 0;

    QString freshAddress() override { return files.filePath(QStringLiteral("archive-%1.sqlite").arg(++m_next)); }
    void injectFailureAt(qint64 t) override
    {
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER injected BEFORE INSERT ON records WHEN NEW.t = %1"
                                      " BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                           .arg(t)));
    }
    void clearInjectedFailure() override
    {
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER injected")));
    }

    static QByteArray hashOf(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private slots:
    // An archive holds a user's work: a file and folders the program makes
    // are the user's only, and so are the files SQLite keeps beside it.
    void newArchiveIsTheUsersOnly()
    {
        const QString folder = files.filePath(QStringLiteral("new/deeper"));
        Archive::Location where;
        where.path = folder + QStringLiteral("/archive.sqlite");
        Archive::Store own;
        QString error;
        QVERIFY2(own.open(where, &error), qPrintable(error));
        QCOMPARE(own.importFile(file("a.csv", ArchiveFiles::Seconds(start, 5))).status,
                 Archive::ImportResult::Imported);
        const auto userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        for (const QString &made : {folder, files.filePath(QStringLiteral("new"))})
            QCOMPARE(QFileInfo(made).permissions(), userOnly | QFile::ExeOwner | QFile::ExeUser);
        for (const QString &made : {where.path, where.path + QStringLiteral("-wal")})
            QCOMPARE(QFileInfo(made).permissions(), userOnly);
    }

    // Refused files stay byte for byte as they were.
    void refusedFilesUntouched()
    {
        const QString path = store.location().path;
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("UPDATE archive_schema SET version = 99")));
        store.close();
        const QByteArray before = hashOf(path);
        QString error;
        QVERIFY(!store.open(store.location(), &error));
        QCOMPARE(hashOf(path), before);

        // Another program's database is not taken over.
        const QString foreign = files.filePath(QStringLiteral("other.sqlite"));
        {
            Archive::Location where;
            where.path = foreign;
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            db.setDatabaseName(foreign);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        const QByteArray foreignBefore = hashOf(foreign);
        Archive::Location where;
        where.path = foreign;
        QVERIFY(!store.open(where, &error));
        QVERIFY2(error.contains(QStringLiteral("not a usage archive")), qPrintable(error));
        QCOMPARE(hashOf(foreign), foreignBefore);
    }
};

// The command: per-file lines, the summary, failures, and the report formats.
class TestArchiveCli : public QObject
{
    Q_OBJECT

    TestEnvironment env;
    QTemporaryDir dir;
    const QDateTime start{QDate(2026, 3, 31), QTime(23, 59, 0)};

    QString write(const QString &name, const QList<QByteArray> &lines, const QByteArray &serial, const QByteArray &user)
    {
        return ArchiveFiles::Write(dir.filePath(name),
                                   ArchiveFiles::DataFile(lines, ArchiveFiles::Header(serial, user)));
    }

private slots:
    void initTestCase()
    {
        // Two locators, two users; 120 seconds that run over into April.
        write(QStringLiteral("in/a.csv"), ArchiveFiles::Seconds(start, 120), "1234", "BOB");
        write(QStringLiteral("in/b.csv"), ArchiveFiles::Seconds(start.addSecs(60), 120), "1234", "BOB");
        write(QStringLiteral("in/c.csv"), ArchiveFiles::Seconds(start, 8), "999", "ANN");
        ArchiveFiles::Write(dir.filePath(QStringLiteral("in/d.csv")), DataFileFormat::DefaultCommentBlock());
    }

    void importsFolderAndGoesOnAfterAFailure()
    {
        // The default archive is in the per-user application data folder.
        CliResult r = RunCli({QStringLiteral("archive"), QStringLiteral("import"), dir.filePath(QStringLiteral("in"))});
        QCOMPARE(r.status, 1);
        QVERIFY(QFileInfo::exists(Archive::DefaultSqlitePath()));
        QVERIFY(Archive::DefaultSqlitePath().startsWith(env.configDir() + QStringLiteral("/korvex/")));
        const QList<QByteArray> out = r.out.split('\n');
        QVERIFY2(out.value(0).endsWith("a.csv: 120 new, 0 duplicate, 0 skipped, 0 conflicts"), r.out);
        QVERIFY2(out.value(1).endsWith("b.csv: 60 new, 60 duplicate, 0 skipped, 0 conflicts"), r.out);
        QVERIFY2(out.value(2).endsWith("c.csv: 8 new, 0 duplicate, 0 skipped, 0 conflicts"), r.out);
        QCOMPARE(out.value(3), QByteArray("3 of 4 files imported: 188 new, 60 duplicate, 0 skipped, 0 conflicts"));
        QCOMPARE(r.errLines().size(), 2);
        QVERIFY2(r.errLines()[0].contains("d.csv"), r.err);

        // LOCATOR_ARCHIVE chooses another archive; --database beats it.
        const QString other = dir.filePath(QStringLiteral("other.sqlite"));
        qputenv("LOCATOR_ARCHIVE", other.toLocal8Bit());
        r = RunCli({QStringLiteral("archive"), QStringLiteral("import"), dir.filePath(QStringLiteral("in/a.csv"))});
        qunsetenv("LOCATOR_ARCHIVE");
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains("120 new"));
        QVERIFY(QFileInfo::exists(other));
        r = RunCli({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--database"), other,
                    dir.filePath(QStringLiteral("in/a.csv"))});
        QVERIFY2(r.out.startsWith(dir.filePath(QStringLiteral("in/a.csv")).toUtf8()
                                  + ": 0 new, 120 duplicate, 0 skipped, 0 conflicts (already imported)"),
                 r.out);
    }

    // Every form of --database: SQLite paths, libpq's URIs and key=value
    // strings, and typos that must not quietly become an SQLite file. The
    // password is never shown, and what is shown reaches the same database.
    void connectionStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");  // "sqlite:PATH", "pg:FIELDS" or "error:PART OF THE MESSAGE"
        QTest::addColumn<QString>("shown");  // display(), when checked
        auto row = [](const char *tag, const QString &text, const QString &parsed, const QString &shown = {}) {
            QTest::newRow(tag) << text << parsed << shown;
        };
        row("file", QStringLiteral("archive.sqlite"), QStringLiteral("sqlite:archive.sqlite"));
        row("drive letter", QStringLiteral("C:/fleet/archive.sqlite"),
            QStringLiteral("sqlite:C:/fleet/archive.sqlite"));
        row("file with =", QStringLiteral("backup=old.sqlite"), QStringLiteral("sqlite:backup=old.sqlite"));
        row("file with colon", QStringLiteral("march:2026.sqlite"), QStringLiteral("sqlite:march:2026.sqlite"));
        row("uri", QStringLiteral("postgresql://ann:s3cret@db.example:5433/fleet"),
            QStringLiteral("pg:host=db.example port=5433 user=ann password=s3cret dbname=fleet"),
            QStringLiteral("postgresql://ann@db.example:5433/fleet"));
        row("uri parameters",
            QStringLiteral("postgres://db/fleet?sslmode=require&connect_timeout=5&application_name=pc%207"),
            QStringLiteral("pg:host=db dbname=fleet sslmode=require connect_timeout=5 application_name=pc 7"));
        row("ssl=true", QStringLiteral("postgresql://db/fleet?ssl=true"),
            QStringLiteral("pg:host=db dbname=fleet sslmode=require"));
        row("defaults only", QStringLiteral("postgresql://"), QStringLiteral("pg:"), QStringLiteral("postgresql://"));
        row("local socket", QStringLiteral("postgresql:///fleet"), QStringLiteral("pg:dbname=fleet"));
        row("socket folder encoded", QStringLiteral("postgresql://%2Frun%2Fpostgresql/fleet"),
            QStringLiteral("pg:host=/run/postgresql dbname=fleet"),
            QStringLiteral("postgresql:///fleet?host=/run/postgresql"));
        row("socket folder parameter", QStringLiteral("postgresql:///fleet?host=/run/postgresql"),
            QStringLiteral("pg:host=/run/postgresql dbname=fleet"));
        row("host list", QStringLiteral("postgresql://ann@[::1]:5432,db2:5433/fleet"),
            QStringLiteral("pg:host=::1,db2 port=5432,5433 user=ann dbname=fleet"),
            QStringLiteral("postgresql://ann@[::1]:5432,db2:5433/fleet"));
        row("empty password", QStringLiteral("postgresql://ann:@db/fleet"),
            QStringLiteral("pg:host=db user=ann dbname=fleet"));
        row("key=value", QStringLiteral("host=db dbname=fleet user=x"),
            QStringLiteral("pg:host=db user=x dbname=fleet"));
        row("key=value quoted", QStringLiteral(" host = db  password='s3 cret\\'s' sslmode=verify-full"),
            QStringLiteral("pg:host=db password=s3 cret's sslmode=verify-full"),
            QStringLiteral("postgresql://db?sslmode=verify-full"));
        row("service", QStringLiteral("service=fleet"), QStringLiteral("pg:service=fleet"),
            QStringLiteral("postgresql://?service=fleet"));
        row("no archive", QString(), QStringLiteral("error:no archive"));
        row("other scheme", QStringLiteral("mysql://db/fleet"), QStringLiteral("error:\"mysql:\""));
        row("capitals", QStringLiteral("PostgreSQL://ann:s3cret@db/fleet"), QStringLiteral("error:lower case"));
        row("one slash", QStringLiteral("postgresql:/db/fleet"), QStringLiteral("error:postgresql://"));
        row("no slash", QStringLiteral("postgres:db"), QStringLiteral("error:postgresql://"));
        row("unknown parameter", QStringLiteral("postgresql://ann:s3cret@db/fleet?sslmod=require"),
            QStringLiteral("error:\"sslmod\""));
        row("unknown keyword", QStringLiteral("host=db dbnme=fleet password=s3cret"),
            QStringLiteral("error:\"dbnme\""));
        row("misspelt first keyword", QStringLiteral("hots=db dbname=fleet"), QStringLiteral("error:\"hots\""));
        row("unclosed quote", QStringLiteral("host='db dbname=fleet"), QStringLiteral("error:closing quote"));
        row("bad port", QStringLiteral("postgresql://ann:s3cret@db:54x2/fleet"), QStringLiteral("error:port"));
        row("bad escape", QStringLiteral("postgresql://ann:s3cret@db/fleet%2"), QStringLiteral("error:escape"));
        row("semicolon", QStringLiteral("host=db options='-c a=1;b'"), QStringLiteral("error:';'"));
    }
    void connectionStrings()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QFETCH(QString, shown);
        Archive::Location where;
        QString error;
        const bool ok = Archive::ParseLocation(text, &where, &error);
        QVERIFY(!error.contains(QStringLiteral("s3cret")));
        if (parsed.startsWith(QStringLiteral("error:"))) {
            QVERIFY2(!ok, qPrintable(where.display()));
            QVERIFY2(error.contains(parsed.mid(6)), qPrintable(error));
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        if (parsed.startsWith(QStringLiteral("sqlite:"))) {
            QCOMPARE(where.kind, Archive::Location::Sqlite);
            QCOMPARE(where.path, parsed.mid(7));
            return;
        }
        QCOMPARE(where.kind, Archive::Location::Postgres);
        auto fields = [](const Archive::Location &l) {
            QStringList out;
            const QList<std::pair<QString, QString>> named = {{QStringLiteral("host"), l.host},
                                                              {QStringLiteral("port"), l.port},
                                                              {QStringLiteral("user"), l.user},
                                                              {QStringLiteral("password"), l.password},
                                                              {QStringLiteral("dbname"), l.database}};
            for (const auto &[key, value] : named) {
                if (!value.isEmpty())
                    out << key + QLatin1Char('=') + value;
            }
            for (const auto &[key, value] : l.options)
                out << key + QLatin1Char('=') + value;
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(QStringLiteral("pg:") + fields(where), parsed);
        const QString display = where.display();
        QVERIFY2(!display.contains(QStringLiteral("s3")), qPrintable(display));
        if (!shown.isEmpty())
            QCOMPARE(display, shown);
        Archive::Location again;
        QVERIFY2(Archive::ParseLocation(display, &again, &error), qPrintable(error));
        where.password.clear();
        QCOMPARE(fields(again), fields(where));

        // The connection keeps what the string sets, and gets sound defaults otherwise.
        const QString options = Archive::PostgresConnectOptions(where);
        QVERIFY2(
            options.contains(where.options.contains(std::pair(QStringLiteral("connect_timeout"), QStringLiteral("5")))
                                 ? QStringLiteral("connect_timeout='5'")
                                 : QStringLiteral("connect_timeout='10'")),
            qPrintable(options));
        QCOMPARE(options.count(QStringLiteral("connect_timeout=")), 1);
        QVERIFY2(options.contains(QStringLiteral("keepalives_idle='60'")), qPrintable(options));
    }

    // Names a spreadsheet would run, or a browser would read as markup, are
    // shown as text; conflicts are counted, listed and checked.
    void hostileNamesConflictsAndCheck()
    {
        const QString db = dir.filePath(QStringLiteral("hostile.sqlite"));
        auto cli = [&](QStringList args) {
            return RunCli(QStringList{QStringLiteral("archive")} + args
                          + QStringList{QStringLiteral("--database"), db});
        };
        const QString formula = write(QStringLiteral("hostile/formula.csv"), ArchiveFiles::Seconds(start, 10), "11",
                                      "=HYPERLINK(\"http://x\")");
        const QString markup = write(QStringLiteral("hostile/markup.csv"), ArchiveFiles::Seconds(start, 10), "22",
                                     "<script>alert('x')</script>");
        QList<QByteArray> clash = ArchiveFiles::Seconds(start, 10);
        for (QByteArray &line : clash)
            line[18] = 'X';
        const QString conflicting = write(QStringLiteral("hostile/@conflict.csv"), clash, "11", "BOB");
        CliResult r = cli({QStringLiteral("import"), formula, markup, conflicting});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("@conflict.csv: 0 new, 0 duplicate, 0 skipped, 10 conflicts\n"), r.out);
        QVERIFY2(r.out.contains("\n10 records are in conflict with archived ones"), r.out);

        r = cli({QStringLiteral("report"), QStringLiteral("--by"), QStringLiteral("user"), QStringLiteral("--format"),
                 QStringLiteral("csv")});
        QVERIFY2(r.out.contains("\n\"'=HYPERLINK(\"\"http://x\"\")\",Total,10,"), r.out);
        QVERIFY2(r.err.contains("10 seconds have conflicting records"), r.err);
        r = cli({QStringLiteral("report"), QStringLiteral("--by"), QStringLiteral("user"), QStringLiteral("--format"),
                 QStringLiteral("html")});
        QVERIFY2(!r.out.contains("<script") && r.out.contains("<td>&lt;script&gt;alert('x')&lt;/script&gt;</td>"),
                 r.out);
        QVERIFY(r.out.contains("10 seconds have conflicting records"));
        r = cli({QStringLiteral("report")});
        QVERIFY2(r.out.contains("\n10 seconds have conflicting records"), r.out);

        r = cli({QStringLiteral("conflicts")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count('\n'), 10);
        QVERIFY2(r.out.startsWith("Serial no. 11 31/03/2026 23:59:00: archived A,33KHz,D,1.25,17, conflicting "
                                  "X,33KHz,D,1.25,17 (from @conflict.csv)\n"),
                 r.out);
        r = cli({QStringLiteral("conflicts"), QStringLiteral("--format"), QStringLiteral("csv")});
        QVERIFY2(r.out.startsWith("serial,date,time,archived,conflicting,file\n11,31/03/2026,23:59:00,"
                                  "\"A,33KHz,D,1.25,17\",\"X,33KHz,D,1.25,17\",'@conflict.csv\n"),
                 r.out);

        r = cli({QStringLiteral("check")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("The daily totals agree with the 20 records\n"));
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(db);
            QVERIFY(raw.open());
            QVERIFY(
                QSqlQuery(raw).exec(QStringLiteral("UPDATE usage_days SET seconds = seconds + 1 WHERE mode = 1"
                                                   " AND locator = (SELECT id FROM locators WHERE serial = '22')")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        r = cli({QStringLiteral("check")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("serial no. 22") && r.err.contains("31/03/2026, Transmitter hold 4 seconds")
                     && r.err.contains("make 3"),
                 r.err);
    }

    // An import killed part-way (the PC switched off, the program ended by
    // force) leaves the archive as it was, and the file imports later.
    void importKilledPartWay()
    {
        const QString db = dir.filePath(QStringLiteral("killed.sqlite"));
        QCOMPARE(RunCli({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--database"), db,
                         dir.filePath(QStringLiteral("in/c.csv"))})
                     .status,
                 0);
        // Half a million seconds, written fast.
        QByteArray bytes = DataFileFormat::DefaultCommentBlock() + ArchiveFiles::Header("4321") + "\r\n";
        const int n = 500000;
        char line[64];
        for (int i = 0; i < n; ++i) {
            const QDate d = QDate(2026, 1, 1).addDays(i / 86400);
            const int s = i % 86400;
            bytes.append(line,
                         std::snprintf(line, sizeof line, "%02d/%02d/26,%02d:%02d:%02d,%c,0,D,1.25,17\r\n", d.day(),
                                       d.month(), s / 3600, s / 60 % 60, s % 60, "ATRP"[i % 4]));
        }
        const QString big = ArchiveFiles::Write(dir.filePath(QStringLiteral("big/big.csv")), bytes + '\x1a');
        QVERIFY(!big.isEmpty());

        QProcess importer;
        importer.start(QStringLiteral(LOCATOR_CLI_PATH),
                       {QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--database"), db, big});
        QVERIFY(importer.waitForStarted(30000));
        // Killed once it holds the archive's write lock: inside its transaction.
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            probe.setDatabaseName(db);
            probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QVERIFY(probe.open());
            auto importerWrites = [&] {
                QSqlQuery q(probe);
                if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                    return true;
                q.exec(QStringLiteral("ROLLBACK"));
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(importerWrites() || importer.state() == QProcess::NotRunning, 60000);
            QCOMPARE(importer.state(), QProcess::Running);
            importer.kill();
            QVERIFY(importer.waitForFinished(30000));
            QCOMPARE(importer.exitStatus(), QProcess::CrashExit);
            probe.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));

        CliResult r = RunCli({QStringLiteral("archive"), QStringLiteral("check"), QStringLiteral("--database"), db});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("The daily totals agree with the 8 records\n"));
        r = RunCli({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--database"), db, big});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("big.csv: 500000 new"), r.out);
    }

    void reportsGroupsInEveryFormat()
    {
        auto report = [](QStringList args) {
            return RunCli(QStringList{QStringLiteral("archive"), QStringLiteral("report")} + args);
        };
        CliResult r = report(
            {QStringLiteral("--by"), QStringLiteral("locator"), QStringLiteral("--by"), QStringLiteral("month")});
        QCOMPARE(r.status, 0);
        // 180 seconds of 1234 (60 in March, 120 in April), 8 of 999 in March.
        QVERIFY2(r.out.contains("Serial no. 1234 (LOC2000), March 2026\n  DarAdar      0 Hrs 0 Mins 15 Secs\n"), r.out);
        QVERIFY2(r.out.contains("Serial no. 1234 (LOC2000), April 2026\n"), r.out);
        QVERIFY2(r.out.contains("All\n  DarAdar      0 Hrs 0 Mins 47 Secs\n"), r.out);
        QVERIFY2(r.out.contains("  Total        0 Hrs 3 Mins 8 Secs\n"), r.out);

        r = report({QStringLiteral("--from"), QStringLiteral("01/04/2026"), QStringLiteral("--by"),
                    QStringLiteral("user"), QStringLiteral("--format"), QStringLiteral("csv")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.split('\n').value(0), QByteArray("user,mode,seconds,duration"));
        QVERIFY2(r.out.contains("\nBOB,Total,120,0 Hrs 2 Mins 0 Secs\n"), r.out);
        QVERIFY2(!r.out.contains("ANN"), r.out);

        r = report({QStringLiteral("--to"), QStringLiteral("31/03/2026"), QStringLiteral("--by"), QStringLiteral("day"),
                    QStringLiteral("--format"), QStringLiteral("json")});
        const QJsonObject json = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(json.value(QStringLiteral("groups")).toArray().size(), 1);
        QCOMPARE(json.value(QStringLiteral("total"))
                     .toObject()
                     .value(QStringLiteral("total"))
                     .toObject()
                     .value(QStringLiteral("seconds"))
                     .toInt(),
                 68);

        r = report(
            {QStringLiteral("--by"), QStringLiteral("locator"), QStringLiteral("--format"), QStringLiteral("html")});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith("<!DOCTYPE html>"));
        QCOMPARE(r.out.count("<figure>"), 2);  // a pie per locator
        QVERIFY(r.out.contains("fill=\"rgb(246,189,15)\""));  // Transmitter's colour
        QVERIFY(!r.out.contains("src=") && !r.out.contains("<script"));

        QCOMPARE(report({QStringLiteral("--by"), QStringLiteral("week")}).status, 2);
        QCOMPARE(report({QStringLiteral("--from"), QStringLiteral("2026-01-01")}).status, 2);
        // A report makes no archive where there is none.
        const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
        const CliResult none = report({QStringLiteral("--database"), missing});
        QCOMPARE(none.status, 1);
        QVERIFY2(none.err.contains("no archive"), none.err);
        QVERIFY(!QFileInfo::exists(missing));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const int opener = RunArchiveOpener(argc, argv); opener >= 0)
        return opener;
    int status = 0;
    {
        TestArchiveSqlite t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestArchiveCli t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "test_archive.moc"
