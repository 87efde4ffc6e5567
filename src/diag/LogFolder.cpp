#include "diag/LogFolder.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace LogFolder {

namespace {

QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder;
}

bool Stat(const QString& path, struct stat& status)
{
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

// The user's own folder inside a shared one: made for the user, and never a link or a folder of
// anyone else's.
QString PrivateInside(const QString& shared)
{
    const struct passwd* user = ::getpwuid(::geteuid());
    const QString folder =
        shared + QStringLiteral("examora-") +
        (user != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()));
    return PrivateFolder::Ensure(folder) ? WithSlash(folder) : QString();
}

// Why a log file already at path may not be written; empty when it may (or is not there).
QString FileRefusal(const QString& path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    if (S_ISLNK(status.st_mode)) {
        return QStringLiteral("its log file is a link");
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1) {
        return QStringLiteral("its log file is not a plain file of this user's");
    }
    return {};
}

} // namespace

void MakeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path path;
    for (const auto& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
    }
}

Choice Choose(const QString& wanted, const QString& fallback, const QString& fileName)
{
    const QString asked = WithSlash(QDir::cleanPath(QDir(wanted).absolutePath()));
    struct stat status = {};
    if (!Stat(asked, status)) {
        MakeFolders(QFile::encodeName(asked).toStdString());
    }
    if (!Stat(asked, status) || !S_ISDIR(status.st_mode)) {
        return {fallback, QStringLiteral("it is no folder and cannot be made")};
    }
    QString folder = asked;
    if (status.st_uid != ::geteuid()) {
        // Shared by everyone, but nobody may remove or rename another's files: a room of our own.
        const bool sharedSticky = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
        if (!sharedSticky) {
            return {fallback, QStringLiteral("it belongs to another user")};
        }
        folder = PrivateInside(asked);
        if (folder.isEmpty()) {
            return {fallback, QStringLiteral("it is shared, and no private folder could be made inside it")};
        }
    }
    if (const QString refusal = FileRefusal(folder + fileName); !refusal.isEmpty()) {
        return {fallback, refusal};
    }
    return {folder, {}};
}

} // namespace LogFolder
