// Start-up time, memory and idle CPU of the client beside a bare QWebEngineView program that
// loads the same home page from the local service.
//
//   bench_startup [runs=5] [idle seconds=10]     (needs a display: xvfb-run -a -s -noreset bench_startup)
//
// Each run starts each program twice in a home of its own: a first start in a fresh home, and a
// daily start in the home that first start left (the web profile, the font and shader caches of
// the day before), which is how a student starts the client. Each start ends as a logout ends it
// (SIGTERM), so that the client writes out what it keeps.
//
// Time: from the process start to the home page loaded (it has the list of subjects), on the page's
// own clock, read over DevTools; and from the start to the page's navigation.
// Memory: the summed PSS of the process and all its descendants (Qt WebEngine's helpers), once
// loaded. CPU: user and system time of the same processes over the idle seconds on the loaded page,
// from two seconds after DevTools saw it loaded, and how often their threads woke up meanwhile (voluntary
// context switches, summed, and by thread: the web engine's part and the thread's name). A thread
// or process that ends within the idle seconds leaves out what it did in them.
#include "ClientSession.h"
#include "DevToolsClient.h"
#include "LocalServiceProcess.h"
#include "SealedDesktop.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

using TestSupport::TempFolder;
using TestSupport::WaitFor;

namespace {

struct Sample
{
    double startMs = 0;
    // From the process start to the page's navigation: the program and the engine starting.
    double navigationMs = 0;
    double pssMiB = 0;
    double idleCpuPercent = 0;
    double idleWakeupsPerSecond = 0;
    // The idle wake-ups a second of each thread ("part/thread name").
    std::map<QString, double> threadWakeups;
};

std::vector<qint64> ProcessTree(qint64 root)
{
    std::map<qint64, std::vector<qint64>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        // State, ppid, ...
        const QList<QByteArray> fields = TestSupport::ProcessStat(pid);
        if (fields.size() > 1) {
            children[fields[1].toLongLong()].push_back(pid);
        }
    }
    std::vector<qint64> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const qint64 child : children[tree[i]]) {
            tree.push_back(child);
        }
    }
    return tree;
}

double PssMiB(const std::vector<qint64>& pids)
{
    double kib = 0;
    for (const qint64 pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                kib += line.mid(4).trimmed().split(' ').first().toDouble();
            }
        }
    }
    return kib / 1024;
}

// The processor time of each process so far, in seconds.
std::map<qint64, double> CpuSeconds(const std::vector<qint64>& pids)
{
    std::map<qint64, double> seconds;
    for (const qint64 pid : pids) {
        if (const std::optional<double> spent = TestSupport::ProcessCpuSeconds(pid)) {
            seconds[pid] = *spent;
        }
    }
    return seconds;
}

// The --type a process was started with ("zygote", "gpu-process", "utility"), "main" without one.
QString TypeOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("?");
    }
    for (const QByteArray& argument : file.readAll().split('\0')) {
        if (argument.startsWith("--type=")) {
            return QString::fromLatin1(argument.mid(7));
        }
    }
    return QStringLiteral("main");
}

qint64 ParentOf(qint64 pid)
{
    const QList<QByteArray> fields = TestSupport::ProcessStat(pid);
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// A process's part: the client or bare view itself ("main"), the web engine's helpers by their type,
// and "renderer" for what a zygote forked (it keeps the zygote's command line).
QString PartOf(qint64 pid)
{
    QString type = TypeOf(pid);
    if (type == u"zygote" && TypeOf(ParentOf(pid)) == u"zygote") {
        return QStringLiteral("renderer");
    }
    return type;
}

// A thread's part and name ("part/thread name") and the times it went to sleep and was woken
// since it started.
struct Thread
{
    QString label;
    double switches = 0;
};

// The threads of these processes, by thread id.
std::map<qint64, Thread> Threads(const std::vector<qint64>& pids)
{
    std::map<qint64, Thread> threads;
    for (const qint64 pid : pids) {
        const QString part = PartOf(pid);
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly)) {
                continue;
            }
            QString name;
            double switches = 0;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Name:")) {
                    name = QString::fromUtf8(line.mid(5).trimmed());
                } else if (line.startsWith("voluntary_ctxt_switches:")) {
                    switches = line.mid(24).trimmed().toDouble();
                }
            }
            threads[task.toLongLong()] = Thread{part + QLatin1Char('/') + name, switches};
        }
    }
    return threads;
}

// The wake-ups of each thread id from before to after, summed by "part/thread name".
std::map<QString, double> WakeupsBetween(const std::map<qint64, Thread>& before,
                                         const std::map<qint64, Thread>& after)
{
    std::map<QString, double> byLabel;
    for (const auto& [id, thread] : after) {
        const auto earlier = before.find(id);
        // A thread id reused by another thread counts whole.
        const bool same = earlier != before.end() && earlier->second.label == thread.label;
        byLabel[thread.label] += thread.switches - (same ? earlier->second.switches : 0);
    }
    return byLabel;
}

// Milliseconds since the epoch, by the system clock the pages' own clock follows.
double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// On the page's own clock (milliseconds since the epoch): when its navigation started and when it
// had the bank's list, from which the subjects are listed in the same task; nothing without the
// list. Unlike the moment DevTools sees the subjects, this does not depend on how soon DevTools'
// polling gets there, which is 150-350 ms later and varies.
const char* const kPageTimes =
    "(() => { const list = performance.getEntriesByName(new URL('/Simulation/assets/bank.json', "
    "location.href).href)[0]; return list ? [performance.timeOrigin, performance.timeOrigin + "
    "list.responseEnd] : []; })()";

// Measures one started process whose page DevTools shows, and ends it. startedAt: NowMs() just
// before the process started.
Sample Measure(QProcess& process, DevToolsClient& devTools, double startedAt, const QString& home,
               int idleSeconds)
{
    Sample sample;
    const bool loaded = devTools.WaitForPage([&](const QString& url) { return url == home; }, 60000, 25);
    const auto end = qScopeGuard([&] {
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
    });
    if (!loaded || !WaitForTheSubjects(devTools, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the page did not load: [%s]\n", qPrintable(devTools.PageUrl()));
        return sample;
    }
    const QJsonArray times = devTools.Evaluate(QString::fromLatin1(kPageTimes)).toArray();
    if (times.size() != 2 || times[0].toDouble() < startedAt) {
        std::fprintf(stderr, "the page has no times of its start\n");
        return sample;
    }
    sample.navigationMs = times[0].toDouble() - startedAt;
    sample.startMs = times[1].toDouble() - startedAt;
    WaitFor([] { return false; }, std::chrono::seconds(2));
    const std::vector<qint64> tree = ProcessTree(process.processId());
    sample.pssMiB = PssMiB(tree);
    const std::map<qint64, double> cpuBefore = CpuSeconds(tree);
    const std::map<qint64, Thread> threadsBefore = Threads(tree);
    WaitFor([] { return false; }, std::chrono::seconds(idleSeconds));
    const std::vector<qint64> after = ProcessTree(process.processId());
    for (const auto& [pid, seconds] : CpuSeconds(after)) {
        const auto earlier = cpuBefore.find(pid);
        sample.idleCpuPercent +=
            100 * (seconds - (earlier != cpuBefore.end() ? earlier->second : 0)) / idleSeconds;
    }
    for (const auto& [thread, switches] : WakeupsBetween(threadsBefore, Threads(after))) {
        sample.threadWakeups[thread] = switches / idleSeconds;
        sample.idleWakeupsPerSecond += switches / idleSeconds;
    }
    return sample;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QProcessEnvironment SealedHome(const TempFolder& home, int devToolsPort)
{
    QProcessEnvironment environment = TestSupport::SealedEnvironment(home.Path());
    environment.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(devToolsPort));
    if (getuid() == 0) {
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    return environment;
}

// The starts of one kind: the first in a fresh home, or the daily one.
enum Start : std::size_t
{
    kFirst,
    kDaily,
    kStarts
};

void PrintLine(const char* what, const Sample& sample)
{
    std::printf(" %s %.0f ms (navigation %.0f) %.1f MiB %.2f%% CPU %.1f wake-ups/s", what, sample.startMs,
                sample.navigationMs, sample.pssMiB, sample.idleCpuPercent, sample.idleWakeupsPerSecond);
}

// The medians of one kind of start beside the bare view's, the goals, and where the wake-ups are:
// each thread's median a second, where either side has one of at least 0.1 (threads of the same
// part and name summed).
void Report(const char* title, const std::vector<Sample>& client, const std::vector<Sample>& bare,
            int idleSeconds)
{
    const auto median = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : samples) {
            values.push_back(sample.*field);
        }
        return Median(values);
    };
    const double clientMs = median(client, &Sample::startMs);
    const double bareMs = median(bare, &Sample::startMs);
    const double clientMiB = median(client, &Sample::pssMiB);
    const double bareMiB = median(bare, &Sample::pssMiB);
    const double clientCpu = median(client, &Sample::idleCpuPercent);
    const double bareCpu = median(bare, &Sample::idleCpuPercent);
    std::printf("\n%s, medians of %zu runs\n", title, client.size());
    std::printf("                         client      bare   ratio\n");
    std::printf("start to home page   %8.0f ms %6.0f ms   %.2f (goal <= 1.05)\n", clientMs, bareMs,
                bareMs > 0 ? clientMs / bareMs : 0);
    const double clientNavigation = median(client, &Sample::navigationMs);
    const double bareNavigation = median(bare, &Sample::navigationMs);
    std::printf("  to its navigation  %8.0f ms %6.0f ms\n", clientNavigation, bareNavigation);
    std::printf("memory (PSS, all)    %8.1f MiB %5.1f MiB  %.2f (goal <= 1.05)\n", clientMiB, bareMiB,
                bareMiB > 0 ? clientMiB / bareMiB : 0);
    std::printf("idle CPU over %2d s   %8.2f %%  %6.2f %%   %+.2f points (goal <= 0.1)\n", idleSeconds,
                clientCpu, bareCpu, clientCpu - bareCpu);
    const double clientWakeups = median(client, &Sample::idleWakeupsPerSecond);
    const double bareWakeups = median(bare, &Sample::idleWakeupsPerSecond);
    std::printf("idle wake-ups        %8.1f /s %5.1f /s   %.2f (goal <= 1.2)\n", clientWakeups, bareWakeups,
                bareWakeups > 0 ? clientWakeups / bareWakeups : 0);
    const auto threadMedians = [](const std::vector<Sample>& samples) {
        std::map<QString, std::vector<double>> values;
        for (const Sample& sample : samples) {
            for (const auto& [thread, woken] : sample.threadWakeups) {
                values[thread].push_back(woken);
            }
        }
        std::map<QString, double> medians;
        for (auto& [thread, list] : values) {
            list.resize(samples.size(), 0.0);
            medians[thread] = Median(list);
        }
        return medians;
    };
    std::map<QString, std::pair<double, double>> threads;
    for (const auto& [thread, woken] : threadMedians(client)) {
        threads[thread].first = woken;
    }
    for (const auto& [thread, woken] : threadMedians(bare)) {
        threads[thread].second = woken;
    }
    std::printf("idle wake-ups a second by thread     client   bare\n");
    for (const auto& [thread, woken] : threads) {
        if (woken.first >= 0.1 || woken.second >= 0.1) {
            std::printf("  %-32s %6.1f %6.1f\n", qPrintable(thread), woken.first, woken.second);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs a display: xvfb-run -a -s -noreset %s\n", argv[0]);
        return 1;
    }
    TempFolder data;
    LocalServiceProcess service;
    if (!service.Start(data.File("service.db"))) {
        std::fprintf(stderr, "the local service did not start\n");
        return 1;
    }
    const QString home = QString::fromStdString(service.BaseUrl()) + QStringLiteral("Simulation/Subjects/31");

    std::vector<Sample> client[kStarts];
    std::vector<Sample> bare[kStarts];
    for (int run = 0; run < runs; ++run) {
        {
            ClientSession session(service.BaseUrl(), service.ImUrl());
            for (std::size_t start = kFirst; start < kStarts; ++start) {
                const double startedAt = NowMs();
                session.Start();
                DevToolsClient devTools(session.DevToolsPort());
                client[start].push_back(Measure(session.Process(), devTools, startedAt, home, idleSeconds));
            }
        }
        {
            TempFolder folder;
            for (std::size_t start = kFirst; start < kStarts; ++start) {
                DevToolsClient devTools(DevToolsClient::FreePort());
                QProcess process;
                process.setProcessEnvironment(SealedHome(folder, devTools.Port()));
                const double startedAt = NowMs();
                process.start(QStringLiteral(EXAMORA_BARE_WEBVIEW), {home});
                bare[start].push_back(Measure(process, devTools, startedAt, home, idleSeconds));
            }
        }
        std::printf("run %d: first", run + 1);
        PrintLine("client", client[kFirst].back());
        PrintLine("; bare", bare[kFirst].back());
        std::printf("\n       daily");
        PrintLine("client", client[kDaily].back());
        PrintLine("; bare", bare[kDaily].back());
        std::printf("\n");
        std::fflush(stdout);
    }
    Report("first start, in a fresh home", client[kFirst], bare[kFirst], idleSeconds);
    Report("daily start, in the home of the first", client[kDaily], bare[kDaily], idleSeconds);
    for (std::size_t start = kFirst; start < kStarts; ++start) {
        for (const std::vector<Sample>* samples : {&client[start], &bare[start]}) {
            if (std::any_of(samples->begin(), samples->end(),
                            [](const Sample& s) { return s.startMs <= 0; })) {
                return 1;
            }
        }
    }
    return 0;
}
