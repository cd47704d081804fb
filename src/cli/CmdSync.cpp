// locator-cli sync: a locator's new records into the usage archive. It asks
// the archive for the locator's last archived second and transfers only from
// that day on, through the same transfer as `transfer`, then imports the
// file. With --watch it does so each time the locator turns up on the port.
#include "cli/ArchiveSupport.h"
#include "cli/CommandLine.h"
#include "cli/LinkSupport.h"
#include "cli/TransferJob.h"

#include "core/link/PacedWriter.h"
#include "core/link/SerialPort.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace Cli {

namespace {

const char kHelp[] = "Usage: locator-cli sync --port N [--watch [--poll-seconds S]] [--database DB]\n"
                     "                        [--out DIR] [--idle-timeout S] [--pace-ms MS]\n"
                     "\n"
                     "Identifies the locator on port N, asks the usage archive for the last\n"
                     "second it holds of that locator and transfers the locator's records from\n"
                     "that day to today (a locator never archived: all of them) into a new data\n"
                     "file, named and written as 'locator-cli transfer' writes it. The file is\n"
                     "then imported, and its path is printed with the records new to the\n"
                     "archive, those it held already (duplicate), the lines that are no record\n"
                     "(skipped) and the conflicts, as 'locator-cli archive import' prints them.\n"
                     "\n"
                     "A transfer that does not end complete (port lost, silence, power-down,\n"
                     "Ctrl+C) keeps what arrived: that file is imported too, so the file and the\n"
                     "archive agree, and the next sync fetches the rest.\n"
                     "\n"
                     "With --watch it waits for the locator to answer on port N (switched on,\n"
                     "back in range, plugged in), syncs, waits for it to leave and come back, and\n"
                     "so on until Ctrl+C, printing one line per event.\n"
                     "\n"
                     "Options:\n"
                     "  --port N          the COM port number (1 to 256)\n"
                     "  --watch           sync each time the locator appears on the port\n"
                     "  --poll-seconds S  with --watch, the time between two identify exchanges\n"
                     "                    (default 5; 0 asks again at once)\n"
                     "  --database DB     an SQLite file, or postgresql://user:password@host:port/db;\n"
                     "                    default: $LOCATOR_ARCHIVE, else <AppData>/korvex/archive.sqlite\n"
                     "  --out DIR         the folder for the data files (default: the data\n"
                     "                    folder, <Documents>/korvex/data)\n"
                     "  --idle-timeout S  give up a transfer when the locator is silent this long\n"
                     "                    (default 60 seconds, as the window's watchdog)\n"
                     "  --pace-ms MS      the pause after each command character (default 10)\n"
                     "\n"
                     "Exit status 1 when the sync did not end complete (the part that arrived is\n"
                     "imported first) or the archive could not be used. With --watch, Ctrl+C\n"
                     "while waiting ends it with status 0; a sync it stops part-way gives 1.\n";

constexpr int kDefaultPollSeconds = 5;

struct SyncOptions
{
    int port = 0;
    QString folder;
    int idleSeconds = 0;
    bool watch = false;
    int pollMs = kDefaultPollSeconds * 1000;
};

// One sync, or with --watch one after the other as the locator comes and
// goes. Everything runs from one event loop: the polls are a timer, the
// identify exchange and the transfer report back through callbacks.
class Sync
{
public:
    Sync(Context &ctx, Archive::Store &store, const SyncOptions &options)
        : m_ctx(ctx)
        , m_store(store)
        , m_options(options)
    {
        m_poll.setSingleShot(true);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_interrupt = QObject::connect(&Interrupts::instance(), &Interrupts::requested, [this] { onInterrupt(); });
    }
    ~Sync()
    {
        // The connection captures this object and Interrupts outlives it.
        QObject::disconnect(m_interrupt);
        m_probeWriter.cancel();
    }

    int run()
    {
        if (m_options.watch)
            event(QStringLiteral("waiting for a locator on %1").arg(PortName(m_options.port)));
        m_poll.start(0);
        m_loop.exec();
        return m_status;
    }

private:
    void poll();
    void onProbe(const Protocol::ProbeResult &probe, const QString &failure, bool refused);
    void startSync();
    void onTransferFinished();
    void afterSync(int status);
    void onInterrupt();
    void end(int status)
    {
        m_status = status;
        m_poll.stop();
        m_probeWriter.cancel();
        m_loop.quit();
    }
    void nextPoll() { m_poll.start(m_options.pollMs); }
    void event(const QString &text)
    {
        m_ctx.print(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text
                    + QLatin1Char('\n'));
    }
    QString who() const
    {
        const LocatorIdentity id = Printable(m_identity);
        return id.model + QLatin1Char(' ') + id.serialNo;
    }

    Context &m_ctx;
    Archive::Store &m_store;
    const SyncOptions m_options;
    QEventLoop m_loop;
    QTimer m_poll;
    SerialPort m_probePort;
    PacedWriter m_probeWriter;
    bool m_present = false;  // the locator answered the last identify exchange
    LocatorIdentity m_identity;
    std::unique_ptr<SerialPort> m_working;
    std::unique_ptr<TransferJob> m_transfer;
    bool m_interrupted = false;
    int m_status = Success;
    QMetaObject::Connection m_interrupt;
};

void Sync::poll()
{
    QString failure;
    // The extra pause, as a known port's test gives the locator.
    if (!StartIdentify(
            m_probePort, m_probeWriter, m_options.port, true,
            [this](const Protocol::ProbeResult &probe, const QString &why) { onProbe(probe, why, false); }, &failure))
        onProbe({}, failure, m_probePort.accessRefused());
}

void Sync::onProbe(const Protocol::ProbeResult &probe, const QString &failure, bool refused)
{
    // Retrying will not help a port this user may not open.
    if (!m_options.watch || refused) {
        if (!probe.found)
            return end(m_ctx.fail(failure));
    }
    const LocatorIdentity identity{probe.identity.model.trimmed(), probe.identity.serialNo.trimmed(),
                                   probe.identity.user.trimmed()};
    if (m_present && (!probe.found || identity.serialNo != m_identity.serialNo)) {
        m_present = false;
        event(QStringLiteral("%1 left %2").arg(who(), PortName(m_options.port)));
    }
    if (!probe.found || m_present)
        return nextPoll();
    m_present = true;
    m_identity = identity;
    if (m_options.watch)
        event(QStringLiteral("%1 (user %2) appeared on %3")
                  .arg(who(), Printable(identity.user), PortName(m_options.port)));
    startSync();
}

void Sync::startSync()
{
    QString error;
    const std::optional<QDateTime> last = m_store.lastArchivedSecond(m_identity.serialNo, &error);
    if (!last && !error.isEmpty())
        return afterSync(m_ctx.fail(
            QStringLiteral("the archive %1 cannot be read: %2").arg(m_store.location().display(), OneLine(error))));
    // A locator whose clock runs ahead of this computer's may hold records
    // dated after today: the range then ends on the day it starts.
    const QDate from = last ? last->date() : QDate();
    const QDate to = last ? std::max(from, QDate::currentDate()) : QDate();
    m_working = std::make_unique<SerialPort>();
    if (!OpenWorkingPort(m_ctx, *m_working, m_options.port)) {
        m_working.reset();
        return afterSync(m_ctx.status());
    }
    m_transfer = std::make_unique<TransferJob>(m_ctx, *m_working, m_options.port, m_identity);
    if (!m_transfer->start(m_options.folder, last ? TransferJob::Range::ByDate : TransferJob::Range::All, from, to,
                           m_options.idleSeconds, [this] { onTransferFinished(); })) {
        m_transfer.reset();
        m_working.reset();
        afterSync(m_ctx.status());
    }
}

void Sync::onTransferFinished()
{
    int status = m_transfer->report(false);
    const QString file = m_transfer->keptFile();
    m_transfer.reset();
    m_working.reset();
    // What arrived goes into the archive however the transfer ended, so the
    // archive holds what the file holds and the next sync starts after it.
    if (!file.isEmpty()) {
        Archive::ImportCounts counts;
        QString lead;
        if (m_options.watch)
            lead = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
                + (status == Success ? QStringLiteral("synced ") : QStringLiteral("partly synced ")) + who()
                + QStringLiteral(", ");
        if (!ImportDataFile(m_ctx, m_store, file, &counts, lead))
            status = Failure;
    }
    afterSync(status);
}

void Sync::afterSync(int status)
{
    if (!m_options.watch || m_interrupted)
        return end(status);
    // Watching: the locator is present; the polls tell when it leaves.
    nextPoll();
}

void Sync::onInterrupt()
{
    m_interrupted = true;
    // A transfer stops itself with the abort exchange and ends the sync.
    if (m_transfer)
        return;
    m_probePort.close();
    if (m_options.watch)
        return end(Success);
    end(m_ctx.fail(QStringLiteral("interrupted before the transfer started")));
}

}  // namespace

int RunSync(Context &ctx, const QStringList &arguments)
{
    CommandLine line(ctx, kHelp,
                     {Options::Port,
                      Options::Pace,
                      Options::IdleTimeout,
                      Options::OutFolder,
                      Options::Database,
                      {"watch"},
                      {"poll-seconds", "S"}});
    if (!line.parse(arguments, CommandLine::Arguments::None))
        return ctx.status();

    SyncOptions options;
    options.watch = line.isSet("watch");
    int pollSeconds = kDefaultPollSeconds;
    if (line.isSet("poll-seconds") && !options.watch)
        return ctx.usage(QStringLiteral("--poll-seconds goes with --watch"));
    if (!line.readSeconds("poll-seconds", 0, 3600, &pollSeconds))
        return ctx.status();
    options.pollMs = pollSeconds * 1000;
    const std::optional<LinkOptions> link = line.linkOptions();
    if (!link)
        return ctx.status();
    options.port = link->port;
    options.idleSeconds = link->idleSeconds;
    const std::optional<QString> folder = line.dataFolder(QStringLiteral("the data files"));
    if (!folder)
        return ctx.status();
    options.folder = *folder;

    // The archive first: a sync it cannot take is not started.
    Archive::Store store;
    if (!OpenArchive(ctx, line.value(Options::Database.name), &store, Archive::Store::CreateIfMissing))
        return ctx.status();
    if (Interrupts::instance().count() > 0)
        return ctx.fail(QStringLiteral("interrupted before the transfer started"));
    Sync sync(ctx, store, options);
    return sync.run();
}

}  // namespace Cli
