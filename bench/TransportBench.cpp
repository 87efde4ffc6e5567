// How fast the HTTP transport gets small answers from the local service: N requests with at most
// K in flight, reported as requests per second and the median and 99th percentile latency, beside
// curl's command line doing the same work (one process, --parallel, connections reused).
//
// The transport's latency runs from creating the request to its completion, queueing on the
// worker included; curl's is its own time_total per transfer, which starts when curl schedules it
// and leaves out the time a finished transfer waits for curl to take it. The two medians measure
// different spans, so each side also gets the mean time a request spends in flight by Little's law
// (requests in flight over requests a second): the same quantity for both.
//
// Both wait on the same local service, which on a small machine takes about as much processor time
// per request as either client: the pace alone says more about the service and the machine's
// load than about the client. So each side also gets its own processor time per request (user and
// system, all threads: this process while the transport runs, curl's process from start to end),
// beside the service's over the same span. The goals: the transport at least curl's pace (requests
// a second, time in flight) at no more processor time per request than curl takes.
//
// The default is 20,000 requests: 2,000 are about 60 ms of work, where the noise of two processes
// on the machine and curl's own start (10-20 ms) decide the ratio.
//
//   bench_transport [requests] [in flight]        (defaults: 20,000 and 32)
#include "LocalServiceProcess.h"
#include "TestSupport.h"
#include "service/HttpTransport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result
{
    double seconds = 0;
    std::vector<double> latenciesMs;
    int failures = 0;
    // Processor time over the run: the client's own, and the local service's.
    double clientCpuSeconds = 0;
    double serviceCpuSeconds = 0;
};

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// User and system time of this process (RUSAGE_SELF) or of its children that have ended and been
// waited for (RUSAGE_CHILDREN).
double UsageSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// User and system time of the running local service so far.
double ServiceSeconds(qint64 pid)
{
    return TestSupport::ProcessCpuSeconds(pid).value_or(0);
}

void Report(const char* who, int requests, int inFlight, Result result)
{
    std::sort(result.latenciesMs.begin(), result.latenciesMs.end());
    const auto at = [&](double share) {
        if (result.latenciesMs.empty()) {
            return 0.0;
        }
        const auto index =
            static_cast<std::size_t>(share * static_cast<double>(result.latenciesMs.size() - 1));
        return result.latenciesMs[index];
    };
    const double perSecond = requests / result.seconds;
    std::printf("%-10s %d requests, %d in flight: %8.0f req/s   median %6.2f ms   p99 %6.2f ms   "
                "in flight %5.2f ms on average   CPU %5.1f us a request (service %5.1f us)   "
                "failures %d\n",
                who, requests, inFlight, perSecond, at(0.5), at(0.99), inFlight * 1000.0 / perSecond,
                result.clientCpuSeconds * 1e6 / requests, result.serviceCpuSeconds * 1e6 / requests,
                result.failures);
}

Result RunTransport(const std::string& address, int requests, int inFlight, qint64 servicePid)
{
    std::counting_semaphore<> slots(inFlight);
    std::mutex mutex;
    Result result;
    const double serviceBefore = ServiceSeconds(servicePid);
    const double clientBefore = UsageSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    for (int i = 0; i < requests; ++i) {
        slots.acquire();
        const auto sent = Clock::now();
        HttpRequest request(address, nullptr, 0, [&, sent](bool ok, int status, const std::string&) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            {
                const std::lock_guard lock(mutex);
                result.latenciesMs.push_back(ms);
                result.failures += ok && status == 200 ? 0 : 1;
            }
            slots.release();
        });
        request.SetTimeout(20000);
        request.Post();
    }
    for (int i = 0; i < inFlight; ++i) {
        slots.acquire();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.clientCpuSeconds = UsageSeconds(RUSAGE_SELF) - clientBefore;
    result.serviceCpuSeconds = ServiceSeconds(servicePid) - serviceBefore;
    return result;
}

Result RunCurl(const std::string& address, int requests, int inFlight, qint64 servicePid)
{
    QTemporaryDir folder;
    const QString config = folder.filePath("urls.txt");
    {
        std::string text;
        for (int i = 0; i < requests; ++i) {
            text += "url = \"" + address + "\"\noutput = \"/dev/null\"\n";
        }
        std::FILE* file = std::fopen(config.toLocal8Bit().constData(), "w");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    QProcess curl;
    const double serviceBefore = ServiceSeconds(servicePid);
    const double curlBefore = UsageSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    curl.start("curl",
               {"--silent", "--parallel", "--parallel-immediate", "--parallel-max", QString::number(inFlight),
                "--write-out", "%{http_code} %{time_total}\\n", "--config", config});
    curl.waitForFinished(-1);
    Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // curl has ended and QProcess has waited for it: its time is now among the children's.
    result.clientCpuSeconds = UsageSeconds(RUSAGE_CHILDREN) - curlBefore;
    result.serviceCpuSeconds = ServiceSeconds(servicePid) - serviceBefore;
    static const QRegularExpression line(QStringLiteral(R"(^(\d+) ([\d.]+)$)"),
                                         QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(QString::fromLocal8Bit(curl.readAllStandardOutput()));
    while (matches.hasNext()) {
        const auto match = matches.next();
        result.latenciesMs.push_back(match.captured(2).toDouble() * 1000);
        result.failures += match.captured(1) == "200" ? 0 : 1;
    }
    result.failures += requests - static_cast<int>(result.latenciesMs.size());
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : 32;
    if (requests <= 0 || inFlight <= 0) {
        std::fprintf(stderr, "usage: bench_transport [requests] [in flight]\n");
        return 2;
    }
    QTemporaryDir folder;
    LocalServiceProcess service;
    if (!service.Start(folder.filePath("bench.db"))) {
        std::fprintf(stderr, "the local service did not start:\n%s\n", qPrintable(service.Output()));
        return 1;
    }
    if (!InitHttpTransport()) {
        std::fprintf(stderr, "the HTTP transport did not start\n");
        return 1;
    }
    const std::string address = service.BaseUrl() + "health";
    // One round of each first, so neither pays for a cold service.
    const qint64 pid = service.ProcessId();
    RunTransport(address, inFlight * 2, inFlight, pid);
    RunCurl(address, inFlight * 2, inFlight, pid);

    const Result transport = RunTransport(address, requests, inFlight, pid);
    const Result curl = RunCurl(address, requests, inFlight, pid);
    ShutdownHttpTransport();
    Report("transport", requests, inFlight, transport);
    Report("curl CLI", requests, inFlight, curl);
    const double pace = curl.seconds / transport.seconds;
    const double cpu = transport.clientCpuSeconds / curl.clientCpuSeconds;
    std::printf(
        "pace %.2fx curl's (goal >= 1.0: %s); processor time a request %.2fx curl's (goal <= 1.0: %s)\n",
        pace, pace >= 1.0 ? "met" : "MISSED", cpu, cpu <= 1.0 ? "met" : "MISSED");
    return transport.failures == 0 && curl.failures == 0 ? 0 : 1;
}
