/*
 * Downloads an update installer and puts it in place only once it matches a signed manifest. Run
 * fetches the manifest and its Ed25519 signature through FetchSmall and checks them in
 * CheckManifest. It then opens a .part file named after the manifest's hash, hashes what an
 * earlier run left there and asks the server for the rest by byte range. WriteInstaller and
 * ReportProgress are libcurl callbacks sharing one Transfer on Run's stack: one writes, hashes and
 * caps the bytes, the other reports percentages and honours cancel. Only a file of the manifest's
 * exact size and SHA-256 that starts with "#!" is renamed to installerPath.
 */
#include "update/InstallerDownload.h"

#include "diag/CrashHandler.h"
#include "diag/Log.h"
#include "diag/LogMask.h"
#include "environment/Environment.h"
#include "platform/JsonReader.h"
#include "platform/PrivateFolder.h"
#include "service/CurlSetup.h"
#include "service/OrvaManager.h"
#include "update/UpdatePublicKey.h"
#include "update/VersionCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Serves as the connect limit of every request and as the whole-request limit of FetchSmall.
constexpr long kConnectTimeoutSeconds = 60;
// A transfer that moves less than a byte a second for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr long kReceiveBufferBytes = 512L * 1024;
// FetchSmall aborts a larger answer, which FetchManifest then treats as a missing signature.
constexpr std::size_t kMaxSignatureBytes = 4096;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// State shared by WriteInstaller and ReportProgress through libcurl's opaque pointer; Run reads
// its flags after curl_easy_perform returns.
struct Transfer
{
    int fd = -1;
    // The offset the Range request starts at; WriteInstaller drops it to zero when the server
    // sends the whole file.
    long long resumeFrom = 0;
    long long written = 0; // bytes in the file, resumed ones included
    long long expected = 0;
    // Set on the first write call, so the response status is checked once, before any byte reaches
    // the file.
    bool started = false;
    bool refused = false;  // not a 2xx answer, or a write that failed
    bool tooLarge = false; // more bytes than the manifest's size
    CURL* easy = nullptr;
    // Running SHA-256 of the bytes written to the file, resumed ones included.
    EVP_MD_CTX* hash = nullptr;
    // Points at Run's argument, which may be an empty function; ReportProgress checks for that.
    const std::function<void(int)>* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    // Starts at -1 so the first percentage computed is reported.
    int lastPercent = -1;
};

bool Is2xx(long status)
{
    return status >= 200 && status < 300;
}

bool RestartHash(EVP_MD_CTX* hash)
{
    return EVP_DigestInit_ex(hash, EVP_sha256(), nullptr) == 1;
}

// libcurl's write callback: returning anything but the given byte count makes libcurl end the
// transfer with a write error, which is how every refusal below stops the download.
size_t WriteInstaller(char* data, size_t size, size_t count, void* opaque) noexcept
{
    auto* transfer = static_cast<Transfer*>(opaque);
    const size_t bytes = size * count;
    if (!transfer->started) {
        transfer->started = true;
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        // An error page is refused before any of its body touches the .part file.
        if (!Is2xx(status)) {
            transfer->refused = true;
            return 0;
        }
        // A server that ignores the range sends the whole file again: start over from zero.
        if (transfer->resumeFrom > 0 && status != 206) {
            if (::ftruncate(transfer->fd, 0) != 0 || ::lseek(transfer->fd, 0, SEEK_SET) != 0 ||
                !RestartHash(transfer->hash)) {
                transfer->refused = true;
                return 0;
            }
            transfer->resumeFrom = 0;
            transfer->written = 0;
        }
    }
    // Checked before writing, so the file never passes the manifest's size: with 9,000 of 10,000
    // bytes written, a 2,000-byte block sets tooLarge and Run deletes the file.
    if (transfer->written + static_cast<long long>(bytes) > transfer->expected) {
        transfer->tooLarge = true;
        return 0;
    }
    size_t done = 0;
    // write may store fewer bytes than asked, so it loops until the whole block is in the file.
    while (done < bytes) {
        const ssize_t n = ::write(transfer->fd, data + done, bytes - done);
        if (n <= 0) {
            transfer->refused = true;
            return done;
        }
        done += static_cast<size_t>(n);
    }
    // The hash is fed only after the whole block is written, so on success the hash, written and
    // the file cover the same bytes.
    EVP_DigestUpdate(transfer->hash, data, bytes);
    transfer->written += static_cast<long long>(bytes);
    return bytes;
}

// libcurl's progress callback; a nonzero return aborts the transfer, so cancel works even before
// any byte arrives.
int ReportProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto* transfer = static_cast<Transfer*>(opaque);
    if (transfer->cancel != nullptr && transfer->cancel->load()) {
        return 1;
    }
    if (transfer->progress == nullptr || !*transfer->progress || transfer->written <= 0) {
        return 0;
    }
    // Percent of the whole file, resumed bytes included: 2,500,000 of 10,000,000 bytes gives 25;
    // progress is called only when that number changes.
    const int percent = static_cast<int>(static_cast<double>(transfer->written) /
                                         static_cast<double>(transfer->expected) * 100.0);
    if (percent != transfer->lastPercent) {
        transfer->lastPercent = percent;
        // This function is noexcept and runs inside libcurl, so an exception from progress is
        // swallowed instead of terminating the process.
        try {
            (*transfer->progress)(percent);
        } catch (...) {
        }
    }
    return 0;
}

// FetchSmall's write callback: appends until the limit in the pair's second member would be
// passed, then returns 0 so libcurl aborts and FetchSmall gives nullopt.
size_t KeepSmall(char* data, size_t size, size_t count, void* opaque) noexcept
{
    auto* kept = static_cast<std::pair<std::string, std::size_t>*>(opaque);
    const size_t bytes = size * count;
    if (kept->first.size() + bytes > kept->second) {
        return 0;
    }
    kept->first.append(data, bytes);
    return bytes;
}

// A small file from the update host (at most limit bytes); nothing when it cannot be had.
std::optional<std::string> FetchSmall(const std::string& address, std::size_t limit)
{
    std::pair<std::string, std::size_t> kept{std::string(), limit};
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return std::nullopt;
    }
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    CurlSetup::ForAddress(easy, address);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepSmall);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &kept);
    const CURLcode result = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    if (result != CURLE_OK || !Is2xx(status)) {
        return std::nullopt;
    }
    return std::move(kept.first);
}

// Only lowercase digits pass, matching HexOf's output so the final digest check is a plain string
// compare.
bool IsHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Two lowercase digits per byte, high nibble first: byte 0xA7 becomes "a7".
std::string HexOf(const unsigned char* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4U]);
        hex.push_back(kDigits[bytes[i] & 0x0FU]);
    }
    return hex;
}

// A manifest's text and signature checked: genuine, and fit for this client and the announced
// version.
std::optional<InstallerDownload::Manifest> CheckManifest(const std::string& text,
                                                         const std::string& signature,
                                                         const std::string& expectedVersion)
{
    // The signature covers the exact bytes received, and is checked before the text is parsed.
    if (!InstallerDownload::Verify(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   signature)) {
        LOG_WARN << "the update's manifest is not signed by us";
        return std::nullopt;
    }
    std::optional<InstallerDownload::Manifest> manifest = InstallerDownload::ReadManifest(text);
    if (!manifest) {
        LOG_WARN << "the update's manifest is malformed";
        return std::nullopt;
    }
    // The manifest must name the version the caller announced, so a genuine manifest of another
    // release cannot take its place.
    if (manifest->version != expectedVersion) {
        LOG_WARN << "the update's manifest is for version " << LogMask::Cut(manifest->version, 64)
                 << ", not the announced " << LogMask::Cut(expectedVersion, 64);
        return std::nullopt;
    }
    // Only a result of -1 passes; anything else is logged as a manifest not newer than this
    // client.
    if (CompareVersion(GetProductVersionString(), manifest->version) != -1) {
        LOG_WARN << "the update's manifest is for version " << LogMask::Cut(manifest->version, 64)
                 << ", which is not newer than this client";
        return std::nullopt;
    }
    return manifest;
}

// The manifest of the installer at address, or why there is none: a transfer that failed (the host
// cannot be reached) or a manifest that is not genuine or not fit.
struct FetchedManifest
{
    // Stays Rejected unless the manifest itself could not be fetched.
    InstallerDownload::Outcome failure = InstallerDownload::Outcome::Rejected;
    std::optional<InstallerDownload::Manifest> manifest;
};

FetchedManifest FetchManifest(const std::string& address, const std::string& expectedVersion)
{
    const std::optional<std::string> text =
        FetchSmall(address + ".manifest", InstallerDownload::kMaxManifestBytes);
    if (!text) {
        LOG_WARN << "the update's manifest cannot be had";
        return {InstallerDownload::Outcome::TransferFailed, std::nullopt};
    }
    // A host that publishes a manifest without its signature publishes nothing we may install.
    const std::optional<std::string> signature = FetchSmall(address + ".manifest.sig", kMaxSignatureBytes);
    if (!signature) {
        LOG_WARN << "the update's manifest has no signature";
        return {InstallerDownload::Outcome::Rejected, std::nullopt};
    }
    return {InstallerDownload::Outcome::Rejected, CheckManifest(*text, *signature, expectedVersion)};
}

// The .part file for this manifest, opened for reading and writing: a regular file of ours,
// never followed through a link. Files of other manifests go.
int OpenPart(const QString& partPath)
{
    const QFileInfo part(partPath);
    // Example: for "setup.run.<16 hex digits>.part" fields 0 to 1 give "setup.run", so the pattern
    // "setup.run.*part" finds the .part files of other manifests, which are removed.
    const QString prefix = part.fileName().section(QLatin1Char('.'), 0, 1) + QLatin1Char('.');
    for (const QString& other :
         QDir(part.absolutePath())
             .entryList({prefix + QStringLiteral("*part")}, QDir::Files | QDir::System | QDir::Hidden)) {
        if (other != part.fileName()) {
            QFile::remove(part.absolutePath() + QLatin1Char('/') + other);
        }
    }
    const QByteArray local = partPath.toLocal8Bit();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW fails on a symbolic link, O_NONBLOCK keeps a FIFO in the file's place from
        // blocking the open, and a new file gets mode 0600.
        const int fd =
            ::open(local.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat status
        {
        };
        // Kept only as a regular file owned by this user; anything else is closed and unlinked and
        // the open is tried once more, a second failure giving -1.
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid()) {
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // A link or anything else in the file's place: it goes (the link, never what it points to).
        ::unlink(local.constData());
    }
    return -1;
}

// Hashes what the .part file already holds (a resumed download) and leaves it at its end.
bool HashExisting(int fd, long long size, EVP_MD_CTX* hash)
{
    std::array<unsigned char, 65536> block{};
    long long left = size;
    while (left > 0) {
        const ssize_t n =
            ::read(fd, block.data(), static_cast<std::size_t>(std::min<long long>(left, block.size())));
        // A short file or a read error gives false, and Run then empties the file and starts over.
        if (n <= 0) {
            return false;
        }
        EVP_DigestUpdate(hash, block.data(), static_cast<std::size_t>(n));
        left -= n;
    }
    return true;
}

} // namespace

std::optional<InstallerDownload::Manifest> InstallerDownload::ReadManifest(std::string_view text)
{
    const std::optional<Json::Value> document = JsonReader::Parse(text);
    if (!document || !document->isObject()) {
        return std::nullopt;
    }
    const Json::Value& size = JsonReader::MemberOf(*document, "size");
    Manifest manifest;
    manifest.version = JsonReader::TextOf(*document, "version");
    manifest.sha256 = JsonReader::TextOf(*document, "sha256");
    manifest.name = JsonReader::TextOf(*document, "name");
    // Needs an integral size, a nonempty version and name, and a sha256 of exactly 64 lowercase
    // hex digits.
    if (!size.isIntegral() || manifest.version.empty() || manifest.name.empty() ||
        manifest.sha256.size() != 64 || !IsHex(manifest.sha256)) {
        return std::nullopt;
    }
    // An integral size that does not fit in 64 bits becomes -1 before the range check.
    manifest.size = size.isInt64() ? size.asInt64() : -1;
    if (manifest.size <= kMinimumSize || manifest.size > kMaximumSize) {
        return std::nullopt;
    }
    return manifest;
}

bool InstallerDownload::Verify(const unsigned char* data, std::size_t size, const std::string& signature)
{
    std::string raw = signature;
    // A raw Ed25519 signature is 64 bytes; any other length is read as trimmed base64, which must
    // decode to 64 bytes.
    if (raw.size() != 64) {
        const QByteArray decoded =
            QByteArray::fromBase64Encoding(QByteArray::fromStdString(signature).trimmed(),
                                           QByteArray::AbortOnBase64DecodingErrors)
                .decoded;
        raw = decoded.toStdString();
    }
    if (raw.size() != 64) {
        return false;
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, UpdatePublicKey::kBytes,
                                                sizeof UpdatePublicKey::kBytes);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 verifies in one shot, so the init takes no digest and EVP_DigestVerify gets the
    // whole text at once.
    const bool ok = key != nullptr && context != nullptr &&
                    EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                     data, size) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

InstallerDownload::Outcome InstallerDownload::Run(const std::string& downloadUrl,
                                                  const std::string& installerPath,
                                                  const std::string& expectedVersion,
                                                  const std::function<void(int)>& progress,
                                                  const std::atomic<bool>* cancel)
{
    InstallThreadCrashStack();
    const std::string address = COrvaManager::UrlEscape(downloadUrl);
    const QString folder = QFileInfo(QString::fromStdString(installerPath)).absolutePath();
    // A folder failing this check ends the run as TransferFailed before anything is requested.
    if (!PrivateFolder::Ensure(folder)) {
        LOG_ERROR << "the update folder is not ours alone:[" << folder << "]";
        return Outcome::TransferFailed;
    }
    const FetchedManifest fetched = FetchManifest(address, expectedVersion);
    if (!fetched.manifest) {
        return fetched.failure;
    }
    const std::optional<Manifest>& manifest = fetched.manifest;
    // The name carries the first 16 hex digits of the expected hash, so bytes of another installer
    // are never resumed.
    const std::string partPath = installerPath + "." + manifest->sha256.substr(0, 16) + ".part";
    DigestContext hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Transfer transfer;
    transfer.progress = &progress;
    transfer.cancel = cancel;
    transfer.expected = manifest->size;
    transfer.hash = hash.get();
    transfer.fd = OpenPart(QString::fromStdString(partPath));
    if (transfer.fd < 0 || hash == nullptr || !RestartHash(hash.get())) {
        LOG_ERROR << "cannot write the installer:[" << partPath << "]";
        if (transfer.fd >= 0) {
            ::close(transfer.fd);
        }
        return Outcome::TransferFailed;
    }
    struct stat status = {};
    // What the .part file already holds is taken as a prefix of the installer; hashing it lets the
    // download go on from its end.
    const long long existing = ::fstat(transfer.fd, &status) == 0 ? status.st_size : 0;
    if (existing > manifest->size || !HashExisting(transfer.fd, existing, hash.get())) {
        // Not a beginning of this installer: start over.
        if (::ftruncate(transfer.fd, 0) != 0 || ::lseek(transfer.fd, 0, SEEK_SET) != 0) {
            LOG_ERROR << "cannot start the download over:[" << partPath << "] " << std::strerror(errno);
            ::close(transfer.fd);
            return Outcome::TransferFailed;
        }
        RestartHash(hash.get());
    } else {
        // Both start at the existing size, so the range, the size cap and the percentage all count
        // the resumed bytes.
        transfer.resumeFrom = existing;
        transfer.written = existing;
    }

    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        ::close(transfer.fd);
        return Outcome::TransferFailed;
    }
    transfer.easy = easy;
    std::string range;
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    CurlSetup::ForAddress(easy, address);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteInstaller);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Larger reads than libcurl's 16 KiB: fewer calls, writes and hash updates per megabyte.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, kOverallSeconds);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (transfer.resumeFrom > 0) {
        LOG_INFO << "resuming the installer's download at byte " << transfer.resumeFrom;
        // A plain range, not libcurl's resume: a server that ignores it answers 200 with the whole
        // file, which the write step takes from the start (a resume would fail on it every time).
        range = std::to_string(transfer.resumeFrom) + "-";
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    // A .part file already holding the whole installer is not requested again; the complete test
    // below then carries the run past the status check.
    const CURLcode result = transfer.resumeFrom == manifest->size ? CURLE_OK : curl_easy_perform(easy);
    long answer = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer);
    curl_easy_cleanup(easy);
    ::close(transfer.fd);

    // Deletes the partial file and anything at installerPath, leaving nothing to resume or run.
    const auto reject = [&] {
        std::remove(partPath.c_str());
        std::remove(installerPath.c_str());
        return Outcome::Rejected;
    };
    if (transfer.tooLarge) {
        LOG_WARN << "the installer's download passed the manifest's size of " << manifest->size << " bytes";
        return reject();
    }
    // The .part file is kept, so a later run resumes from transfer.written.
    if (cancel != nullptr && cancel->load()) {
        LOG_INFO << "the installer's download was cancelled at byte " << transfer.written;
        return Outcome::Cancelled;
    }
    // complete lets a run pass when libcurl reports an error after the last byte, or when no
    // request was made.
    const bool complete = transfer.written == manifest->size;
    if (!complete && (result != CURLE_OK || transfer.refused || !Is2xx(answer))) {
        LOG_WARN << "the installer's download failed url:[" << address << "] status:[" << answer
                 << "] error:[" << curl_easy_strerror(result) << "]";
        // An error page never reached the file: the write step refuses anything but a 2xx answer.
        return Outcome::TransferFailed;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    EVP_DigestFinal_ex(hash.get(), digest.data(), &digestSize);
    // A transfer that ended cleanly but short lands here too and is rejected with its byte counts
    // logged.
    if (!complete || HexOf(digest.data(), digestSize) != manifest->sha256) {
        LOG_WARN << "the downloaded installer is not the manifest's (" << transfer.written << " of "
                 << manifest->size << " bytes)";
        return reject();
    }
    char start[2] = {};
    FILE* file = std::fopen(partPath.c_str(), "rb");
    // The file must begin with "#!", the marker of a script run through an interpreter.
    const bool script =
        file != nullptr && std::fread(start, 1, 2, file) == 2 && start[0] == '#' && start[1] == '!';
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!script) {
        LOG_WARN << "the downloaded file is not an installer";
        return reject();
    }
    // rename replaces any older installer at installerPath, and mode 0700 lets only this user
    // read, write and run it.
    if (std::rename(partPath.c_str(), installerPath.c_str()) != 0 ||
        ::chmod(installerPath.c_str(), 0700) != 0) {
        LOG_ERROR << "cannot put the installer in place:[" << installerPath << "]";
        return Outcome::TransferFailed;
    }
    return Outcome::Installed;
}
