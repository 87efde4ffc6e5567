/*
 * Turns the reply of the version request into a start-up decision. An update target comes back
 * only when the reply is "version#address", the version reads as a version, it is newer than the
 * local product version, and it has not failed to install within kRetryAfterFailureSeconds.
 * StartVersionCheck posts the request, and the transport's callback completes a shared
 * PendingDecision with Decide's result. RememberFailedVersion atomically writes
 * "version<TAB>seconds" beside the installer, and FailedLately reads that line back to hold off
 * offering the same version again.
 */
#include "update/UpdateCheck.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "environment/Environment.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"
#include "service/HttpTransport.h"
#include "update/PendingDecision.h"
#include "update/VersionCheck.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace UpdateCheck {

namespace {

bool IsBlank(char c)
{
    // A blank is a space or any byte up to 0x1D, so tab, CR and LF count. 0x1E, 0x1F and every
    // byte from 0x7F up, taken as unsigned, do not.
    return c == ' ' || static_cast<unsigned char>(c) <= 0x1D;
}

std::string TrimBlanks(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    // An empty or all-blank text gives an empty string, because begin reaches end.
    return text.substr(begin, end - begin);
}

constexpr char kFailedVersionName[] = "failed-version";

QString FailedVersionFile()
{
    return GetDataDir() + QStringLiteral("updatebox/") + QLatin1String(kFailedVersionName);
}

// Whether version failed to install less than kRetryAfterFailureSeconds ago.
bool FailedLately(const std::string& version)
{
    QFile file(FailedVersionFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // At most 256 bytes are read. The trimmed line must be exactly a version, a tab and a number
    // of seconds, e.g. "1.0.3\t5000". Any other shape counts as no recent failure.
    const QList<QByteArray> fields = file.read(256).trimmed().split('\t');
    if (fields.size() != 2 || fields[0].toStdString() != version) {
        return false;
    }
    bool number = false;
    const qint64 when = fields[1].toLongLong(&number);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A time in the future or a non-number counts as no recent failure. E.g. noted at 5000: at
    // 5000 + 86399 the version is still held back, and at 5000 + 86400 it is offered again.
    return number && when <= now && now - when < kRetryAfterFailureSeconds;
}

} // namespace

void RememberFailedVersion(const std::string& installerPath, const std::string& version)
{
    const QString file = QFileInfo(QString::fromStdString(installerPath)).absolutePath() + QLatin1Char('/') +
                         QLatin1String(kFailedVersionName);
    // The trailing newline is removed again by trimmed() when FailedLately reads the line.
    const QByteArray line = QByteArray::fromStdString(version) + '\t' +
                            QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n';
    if (!AtomicFile::Write(file, line, AtomicFile::FileAccess::OwnerOnly)) {
        LOG_ERROR << "cannot note the failed update:[" << file << "]";
    }
}

std::shared_ptr<PendingDecision> StartVersionCheck(const std::string& updateUrl)
{
    // Shared with the completion, which may come after the waiter gave up.
    auto decision = std::make_shared<PendingDecision>();
    HttpRequest request(updateUrl, nullptr, 0,
                        [updateUrl, decision](bool ret, int responseCode, const std::string& reply) {
                            decision->Complete(Decide(ret, responseCode, reply, updateUrl));
                        });
    request.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    request.AddHeader("Methord", "get");
    request.AddHeader("charset", "utf-8");
    request.Post();
    return decision;
}

Decision Decide(bool ret, int responseCode, const std::string& reply, const std::string& postUrl)
{
    LOG_VERB << "ret:[" << (ret ? 1 : 0) << "] response_code:[" << responseCode << "] reply:[" << reply
             << "] PostURL:[" << postUrl << "]";
    // A transport failure, a non-200 status or an empty body keeps the main window, as a default
    // Decision.
    if (!ret || responseCode != 200 || reply.empty()) {
        LOG_ERROR << "Get Version Information Failed.Result:[" << reply << "] PostURL:[" << postUrl << "]";
        return {};
    }
    // The first '#' splits the version from the address, so the address keeps any later '#'.
    const std::size_t hash = reply.find('#');
    if (hash == std::string::npos) {
        return {};
    }
    const std::string serverVersion = reply.substr(0, hash);
    if (!IsVersionText(serverVersion)) {
        // A captive portal's page or a proxy's error, not the service's answer.
        LOG_ERROR << "the version reply does not start with a version; no update offered:["
                  << LogMask::Cut(reply, 128) << "] PostURL:[" << postUrl << "]";
        return {};
    }
    const std::string localVersion = GetProductVersionString();
    LOG_VERB << "localVersion:[" << localVersion << "] serverVersion:[" << serverVersion << "]";
    // E.g. local "1.9" against server "1.10": the pieces 9 and 10 compare as numbers, giving -1,
    // so an update is offered.
    const int order = CompareVersion(localVersion, serverVersion);
    // The note of a failed install is only consulted for a newer server version.
    if (order == -1 && FailedLately(serverVersion)) {
        LOG_WARN << "the update to " << serverVersion << " failed lately; not offered again yet";
        return {};
    }
    if (order == 0) {
        LOG_VERB << "the local version is latest.";
        return {};
    }
    // 1 means the local version is newer, and 2 means either version text is empty. Both keep the
    // main window.
    if (order != -1) {
        LOG_VERB << "服务器版本低.";
        return {};
    }
    LOG_VERB << "Need Update.";
    const QString folder = GetDataDir() + QStringLiteral("updatebox");
    // Ours alone: nobody else may put a file where the installer is written and started.
    if (!PrivateFolder::Ensure(folder)) {
        LOG_ERROR << "the update folder cannot be made ours alone:[" << folder << "]";
    }
    // The download address is everything after the '#', with blanks trimmed from both ends.
    return {.showMainWindow = false,
            .target = {.downloadUrl = TrimBlanks(reply.substr(hash + 1)),
                       .installerPath = folder.toStdString() + "/ExamoraUpdate.run",
                       .version = serverVersion}};
}

} // namespace UpdateCheck
