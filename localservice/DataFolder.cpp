#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kDatabaseName = "localservice.db";

} // namespace

namespace DataFolder {

QString DefaultDatabase(QString* error)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = data + QStringLiteral("/examora-localservice");
    QString database = folder + QLatin1Char('/') + QLatin1String(kDatabaseName);
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = "cannot make the folder " + folder;
        return database;
    }
    const QString oldFolder = data + QStringLiteral("/Examora");
    const QString oldDatabase = oldFolder + QLatin1Char('/') + QLatin1String(kDatabaseName);
    const QFileInfo old(oldDatabase);
    if (!old.isFile() || old.isSymLink() || QFileInfo::exists(database)) {
        return database;
    }
    // The database first, then its write-ahead log: a move cut short between them leaves a
    // database that opens (SQLite takes a missing log as an empty one) rather than a log that
    // could be applied to another database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = oldDatabase + QLatin1String(suffix);
        if (!QFileInfo::exists(from)) {
            continue;
        }
        if (std::rename(QFile::encodeName(from).constData(),
                        QFile::encodeName(database + QLatin1String(suffix)).constData()) != 0) {
            *error =
                "cannot move " + from + " to " + folder + ": " + QString::fromLocal8Bit(std::strerror(errno));
            return database;
        }
    }
    // The earlier service made the client's folder for its database alone: an installation
    // refuses a folder holding what it did not put there, an empty one it takes.
    QDir().rmdir(oldFolder);
    return database;
}

} // namespace DataFolder
