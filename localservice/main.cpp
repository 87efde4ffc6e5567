// examora-localservice: the exam service on this machine, for running the client without a
// network and for the tests. See --help.

#include "DataFolder.h"
#include "HttpService.h"
#include "ImServer.h"
#include "ServiceContext.h"
#include "environment/Environment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Ensured at every start and printed to the console, so a fresh database always has an account to
// sign in with.
constexpr const char* kDemoMobile = "13800000000";
constexpr const char* kDemoPassword = "examora123";

// The two ends of a socket pair: the signal handler writes to [1], and a notifier in the event
// loop watches [0].
int s_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    // Only write() is called here, which POSIX allows inside a signal handler. Its result is
    // ignored because the handler has nowhere to report it.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the service shuts down in order.
void QuitOnSignals(QCoreApplication& app)
{
    // When the pair cannot be made, SIGINT and SIGTERM keep their default action and end the
    // process without the ordered shutdown in main.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Returns the options, or nullopt with the reason in error. process() handles --help and unknown
// options itself, and both exit the program.
std::optional<ServiceOptions> ParseOptions(const QCoreApplication& app, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The Examora exam service on this machine: sign-on API, question-bank pages, analytics, "
        "version check and installer download on one HTTP port, the IM service on another.");
    parser.addHelpOption();
    const QCommandLineOption httpPort("http-port", "HTTP port on 127.0.0.1 (0: any free port).", "N",
                                      "18080");
    const QCommandLineOption imPort("im-port", "IM (WebSocket) port on 127.0.0.1 (0: any free port).", "N",
                                    "18081");
    const QCommandLineOption db(
        "db",
        "SQLite database file (created when missing; by default in $XDG_DATA_HOME/examora-localservice/).",
        "PATH");
    const QCommandLineOption version("update-version", "Version offered by the version check.", "VERSION");
    const QCommandLineOption file("update-file", "Installer served for download.", "PATH");
    const QCommandLineOption key(
        "update-key",
        "Ed25519 private key (PEM) that signs the installer's manifest; \"none\" serves no signature.",
        "PATH", QStringLiteral(EXAMORA_DEV_UPDATE_KEY));
    const QCommandLineOption apt("apt-folder",
                                 "An apt repository (./dev package leaves one in build/package/apt) "
                                 "served at /apt/.",
                                 "PATH");
    const QCommandLineOption smsLifetime("sms-lifetime", "Seconds an SMS code stays valid.", "S", "300");
    const QCommandLineOption smsInterval("sms-interval", "Shortest time between two codes to a number.", "S",
                                         "60");
    parser.addOptions({httpPort, imPort, db, version, file, key, apt, smsLifetime, smsInterval});
    parser.process(app);

    ServiceOptions options;
    bool ok[4] = {};
    options.httpPort = parser.value(httpPort).toInt(&ok[0]);
    options.imPort = parser.value(imPort).toInt(&ok[1]);
    options.smsLifetimeSeconds = parser.value(smsLifetime).toLongLong(&ok[2]);
    options.smsIntervalSeconds = parser.value(smsInterval).toLongLong(&ok[3]);
    // A value that is not a number, such as "abc", fails toInt. 70000 converts but is out of
    // range. 0 passes and lets the server pick any free port.
    if (!ok[0] || !ok[1] || options.httpPort < 0 || options.httpPort > 65535 || options.imPort < 0 ||
        options.imPort > 65535) {
        *error = "the ports must be numbers from 0 to 65535";
        return std::nullopt;
    }
    // Zero is accepted for both; only negatives and non-numbers are refused.
    if (!ok[2] || !ok[3] || options.smsLifetimeSeconds < 0 || options.smsIntervalSeconds < 0) {
        *error = "--sms-lifetime and --sms-interval take a number of seconds";
        return std::nullopt;
    }
    QString dbPath = parser.value(db);
    if (dbPath.isEmpty()) {
        QString problem;
        // A problem finding the default folder is only printed. The returned path is used either
        // way, and a real failure shows up when the database opens.
        dbPath = DataFolder::DefaultDatabase(&problem);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "examora-localservice: %s\n", qPrintable(problem));
        }
    }
    options.dbPath = dbPath.toStdString();
    options.updateVersion =
        parser.isSet(version) ? parser.value(version).toStdString() : GetProductVersionString();
    // Checked once at start: the manifest is built from this file then, while the download route
    // reopens the path on every request.
    if (parser.isSet(file)) {
        if (!QFileInfo(parser.value(file)).isFile()) {
            *error = "the installer " + parser.value(file) + " is not a readable file";
            return std::nullopt;
        }
        options.updateFile = parser.value(file).toStdString();
    }
    if (parser.isSet(apt)) {
        if (!QFileInfo(parser.value(apt)).isDir()) {
            *error = "the apt repository " + parser.value(apt) + " is not a folder";
            return std::nullopt;
        }
        options.aptFolder = parser.value(apt).toStdString();
    }
    // The default key is built into the program. "none" leaves updateKey empty, so no signature is
    // made and its route answers 404.
    if (parser.value(key) != QLatin1String("none")) {
        options.updateKey = parser.value(key).toStdString();
    }
    return options;
}

} // namespace

// Exits with 2 for bad options and 1 when the database, the IM port or the HTTP port fails;
// otherwise it returns the event loop's result.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("examora-localservice");

    ServiceContext context;
    QString error;
    const auto options = ParseOptions(app, &error);
    if (!options) {
        std::fprintf(stderr, "examora-localservice: %s\n", qPrintable(error));
        return 2;
    }
    context.options = *options;
    const EnvironmentSettings keys = CompiledInEnvironmentSettings();
    context.signSecret = keys.signSecret;
    context.imAppKey = keys.imAppKey;

    // Open returns the error text on failure and nothing on success, hence the test on a returned
    // value.
    if (const auto failure = context.store.Open(context.options.dbPath)) {
        std::fprintf(stderr, "examora-localservice: cannot open the database %s: %s\n",
                     context.options.dbPath.c_str(), failure->c_str());
        return 1;
    }
    // Created only when missing, so a demo account whose password or block state was changed keeps
    // it. A failed creation is not reported.
    if (!context.store.FindAccount(kDemoMobile)) {
        context.store.CreateAccount(kDemoMobile, kDemoPassword);
    }

    // Decides each IM sign-on. A wrong app key, an unknown IM account or a blocked account gets
    // 403 before the token is looked at.
    ImServer im([&context](const QString& appKey, const QString& account, const QString& token) {
        const auto found = context.store.FindAccountByImAccount(account.toStdString());
        if (appKey.toStdString() != context.imAppKey || !found || found->blocked) {
            return 403;
        }
        // 417: the session was ended by a later sign-in of the account (the older place ends its
        // sign-in); 302: the service does not know the session (the student signs in again).
        switch (context.store.CheckImToken(account.toStdString(), token.toStdString())) {
        case ServiceStore::ImToken::Valid:
            return 200;
        case ServiceStore::ImToken::Superseded:
            return 417;
        case ServiceStore::ImToken::Unknown:
            break;
        }
        return 302;
    });
    // The IM server listens and context.im is set before HTTP starts, so no HTTP handler runs
    // without the IM channel.
    if (!im.Listen(static_cast<quint16>(context.options.imPort))) {
        std::fprintf(stderr, "examora-localservice: cannot listen on 127.0.0.1:%d (is the port taken?)\n",
                     context.options.imPort);
        return 1;
    }
    // Holds a pointer to im, which lives in this stack frame. It is reset before main returns, so
    // it never outlives im.
    context.im = std::make_unique<ImChannel>(&im);

    HttpService http(context);
    if (const auto failure = http.Start(context.options.httpPort)) {
        std::fprintf(stderr, "examora-localservice: %s\n", failure->c_str());
        return 1;
    }
    // Signals reach the event loop only once both ports are up. A signal before this point ends
    // the process at once.
    QuitOnSignals(app);

    // Port() is the bound port, which differs from the option when 0 asked for any free one.
    const std::string base = "http://127.0.0.1:" + std::to_string(http.Port()) + "/";
    context.console.Print("demo account: " + std::string(kDemoMobile) + " / " + kDemoPassword);
    context.console.Print("database: " + context.options.dbPath);
    context.console.Print("pages: " + base + "Simulation/Subjects/31   SMS codes: " + base + "admin");
    context.console.Print("version check: " + base + "client/version (offers " +
                          context.options.updateVersion + ")");
    context.console.Print("ready " + base + " " + im.Url().toStdString());

    const int result = QCoreApplication::exec();
    // Promptly, and the ports free at once: delayed answers are cut, the IM port closes before
    // the HTTP service waits for its last requests.
    context.faults.Stop();
    im.Close();
    http.Stop();
    context.im.reset();
    return result;
}
