#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The download of the update's installer on libcurl's easy interface, on the calling thread.
//
// The update host publishes beside the installer its manifest, address + ".manifest" (a JSON
// object: "version", "size" in bytes, "sha256" in hex, "name"), and the Ed25519 signature of the
// manifest's exact bytes, address + ".manifest.sig" (64 raw bytes, or their Base64 text). The
// manifest is fetched and verified with the key compiled into the client before a byte of the
// installer is, and it must announce the version the version check announced, newer than this
// client, and a size within kMaximumSize: an installer signed for any older version can never be
// installed again. The installer is hashed while it arrives and the transfer stops as soon as it
// passes the manifest's size; it becomes the installer only when its size and SHA-256 are the
// manifest's and it is a shell archive.
//
// The transfer goes into a .part file named after the manifest's hash in the installer's folder
// (made 0700, a folder of ours alone), opened without following links; a broken transfer leaves it
// for the next attempt to resume with a range request. A .part of another manifest goes.
class InstallerDownload
{
public:
    static constexpr long long kMinimumSize = 10240;
    static constexpr long long kMaximumSize = 1LL << 30;
    static constexpr std::size_t kMaxManifestBytes = 65536;
    // A download that takes longer than this in all fails, however steadily it moves.
    static constexpr long kOverallSeconds = 3600;

    enum class Outcome
    {
        Installed,      // installerPath holds the verified installer, executable
        TransferFailed, // no connection, a broken or refused transfer: the partial file stays
        Rejected,       // no valid manifest, or a file that is not the manifest's: deleted
        Cancelled,      // cancel was set: the partial file stays
    };

    struct Manifest
    {
        std::string version;
        long long size = 0;
        std::string sha256; // 64 lower-case hex digits
        std::string name;
    };

    // progress gets the percent done (0–100). cancel, when set, ends the transfer soon.
    static Outcome Run(const std::string& downloadUrl, const std::string& installerPath,
                       const std::string& expectedVersion, const std::function<void(int percent)>& progress,
                       const std::atomic<bool>* cancel = nullptr);

    // A manifest's text read and checked for shape: nothing when it is no JSON object, a field is
    // missing or of the wrong kind, the size is not within kMinimumSize + 1 and kMaximumSize, or
    // the hash is not 64 hex digits.
    [[nodiscard]] static std::optional<Manifest> ReadManifest(std::string_view text);

    // Whether signature (64 raw bytes, or their Base64 text) is the Ed25519 signature of data by
    // the compiled-in key.
    [[nodiscard]] static bool Verify(const unsigned char* data, std::size_t size,
                                     const std::string& signature);
};
