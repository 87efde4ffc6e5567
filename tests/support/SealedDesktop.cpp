/*
 * Gives each test process a private home and desktop. SealThisProcess makes a temporary folder,
 * points HOME and the XDG variables into it, clears proxy and desktop-session variables and
 * deletes the folder at exit. SealedEnvironment builds the same layout for a child program,
 * starting from the current environment. Both go through MakeFolders and the kFolders table, so
 * variable and folder names match in parent and child. With EXAMORA_OWN_KEYRING=1, SealThisProcess
 * keeps HOME, the session bus and the data and runtime folders that the surrounding script set up.
 */
#include "SealedDesktop.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace TestSupport {
namespace {

// name → folder below home.
const std::pair<const char*, const char*> kFolders[] = {
    {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},      {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
};

// What points a program at the developer's network and desktop settings: a proxy of the
// environment, and the names by which libproxy and the web engine pick the desktop's settings.
// A test that wants one sets it itself.
const char* const kOutsideSettings[] = {
    "http_proxy",
    "https_proxy",
    "HTTPS_PROXY",
    "HTTP_PROXY",
    "all_proxy",
    "ALL_PROXY",
    "no_proxy",
    "NO_PROXY",
    "XDG_CURRENT_DESKTOP",
    "DESKTOP_SESSION",
    "GNOME_DESKTOP_SESSION_ID",
    "KDE_FULL_SESSION",
};

bool OwnKeyring()
{
    return qEnvironmentVariable("EXAMORA_OWN_KEYRING") == QLatin1String("1");
}

void MakeFolders(const QString& home)
{
    for (const auto& [name, folder] : kFolders) {
        // mkpath also creates missing parents, so a home that does not exist yet is made as well.
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
    }
    // The runtime folder is made owner-only (0700), as XDG runtime folders are expected to be
    // private.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::string& SealedHome()
{
    // A function-local static, so the atexit handler reads the path set later by SealThisProcess.
    static std::string home;
    return home;
}

} // namespace

void SealThisProcess(bool keepDisplay)
{
    if (!keepDisplay) {
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }
    // mkdtemp replaces the six trailing X characters in place, so pattern becomes the real folder
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "examora-test-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        // Tests cannot run without a private home, so the whole process stops with status 1.
        std::exit(1);
    }
    SealedHome() = pattern;
    // A captureless lambda converts to the plain function pointer atexit takes; removal errors are
    // ignored so exit goes on.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(SealedHome(), ignored);
    });
    const QString home = QString::fromStdString(pattern);
    MakeFolders(home);
    for (const char* name : kOutsideSettings) {
        qunsetenv(name);
    }
    // with-keyring.sh made a home, data and runtime folder for its keyring: those stay.
    const bool ownKeyring = OwnKeyring();
    if (!ownKeyring) {
        qputenv("HOME", home.toUtf8());
        // Without a bus address, nothing in the process reaches the developer's session bus.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    for (const auto& [name, folder] : kFolders) {
        const bool keyringFolder =
            std::string_view(name) == "XDG_DATA_HOME" || std::string_view(name) == "XDG_RUNTIME_DIR";
        // With the script's keyring, XDG_DATA_HOME and XDG_RUNTIME_DIR keep the script's values,
        // while config, cache and state still move into home.
        if (!(ownKeyring && keyringFolder)) {
            qputenv(name, (home + QLatin1Char('/') + QLatin1String(folder)).toUtf8());
        }
    }
}

QProcessEnvironment SealedEnvironment(const QString& home)
{
    // cleanPath drops a trailing slash, so a TempFolder::Path() such as "/tmp/x/" becomes "/tmp/x"
    // and the joined folders have no double slash.
    const QString root = QDir::cleanPath(home);
    MakeFolders(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root);
    for (const auto& [name, folder] : kFolders) {
        environment.insert(QLatin1String(name), root + QLatin1Char('/') + QLatin1String(folder));
    }
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The flag is removed so the child does not see the switch that keeps the script's keyring
    // folders.
    environment.remove(QStringLiteral("EXAMORA_OWN_KEYRING"));
    for (const char* name : kOutsideSettings) {
        environment.remove(QLatin1String(name));
    }
    return environment;
}

} // namespace TestSupport
