/*
 * Serves the update endpoints over HTTP: a version check that links to the download, a JSON
 * manifest of the installer, its Ed25519 signature, and the installer itself. Register builds the
 * manifest and signature once from the service options and gives each to its handler through a
 * shared pointer, so they outlive Register. The download handler reopens the installer on every
 * request and streams it in blocks. Handlers hold the context by reference, so it must outlive the
 * server.
 */
#include "UpdateApi.h"

#include "ServiceContext.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {
constexpr const char* kDownloadPath = "/client/download/ExamoraUpdate.run";
constexpr const char* kManifestPath = "/client/download/ExamoraUpdate.run.manifest";
constexpr const char* kManifestSignaturePath = "/client/download/ExamoraUpdate.run.manifest.sig";
constexpr std::size_t kBlock = std::size_t{64} * 1024;

// The installer's manifest: its version as the service announces it, its size, its SHA-256 and its
// name; empty when the file cannot be read.
std::string Manifest(const std::string& filePath, const std::string& version)
{
    // Reads the whole installer into memory. A file that cannot be opened leaves failbit set
    // without eof, and the next check turns that into an empty manifest.
    std::ifstream in(filePath, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &digestSize, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    // Each digest byte becomes two lowercase digits, high nibble first: 0xA7 gives 10 → 'a' and 7
    // → '7', so "a7". SHA-256's 32 bytes make 64 characters.
    for (unsigned int i = 0; i < digestSize; ++i) {
        hex.push_back(kDigits[digest[i] >> 4U]);
        hex.push_back(kDigits[digest[i] & 0x0FU]);
    }
    return "{\"version\":\"" + version + "\",\"size\":" + std::to_string(content.size()) + ",\"sha256\":\"" +
           hex + "\",\"name\":\"ExamoraUpdate.run\"}\n";
}

// The Ed25519 signature (64 bytes) of content with the private key; empty when there is no key.
std::string Sign(const std::string& content, const std::string& keyPath)
{
    // With no manifest (no installer) or no key path, nothing is signed, so a signature is never
    // published without a manifest.
    FILE* keyFile = keyPath.empty() || content.empty() ? nullptr : std::fopen(keyPath.c_str(), "r");
    if (keyFile == nullptr) {
        return {};
    }
    EVP_PKEY* key = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    std::fclose(keyFile);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // The null digest and the one-shot EVP_DigestSign are the way Ed25519 signs. The key and
    // context are freed on every path, including a failed key load.
    const bool ok =
        key != nullptr && context != nullptr &&
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    // A signature of any other length, such as one from a key of another type, counts as none.
    return ok && length == 64 ? signature : std::string();
}
} // namespace

void UpdateApi::Register(httplib::Server& server, ServiceContext& context)
{
    server.Get("/client/version", [&context](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        response.set_content(context.options.updateVersion + "#http://" + host + kDownloadPath,
                             "text/plain; charset=utf-8");
    });
    // Made and signed once, as the service starts: the file is not expected to change while it runs.
    auto manifest = std::make_shared<const std::string>(
        context.options.updateFile.empty()
            ? std::string()
            : Manifest(context.options.updateFile, context.options.updateVersion));
    auto signature = std::make_shared<const std::string>(Sign(*manifest, context.options.updateKey));
    // A fixed body, or 404 with the reason when there is none.
    const auto serve = [&server](const char* path, const std::shared_ptr<const std::string>& body,
                                 const char* type, const char* missing) {
        // Each handler keeps its own shared pointer, so the body lives as long as the route. An
        // empty body answers 404 with the given reason.
        server.Get(path, [body, type, missing](const httplib::Request&, httplib::Response& response) {
            if (body->empty()) {
                response.status = 404;
                response.set_content(missing, "text/plain; charset=utf-8");
                return;
            }
            response.set_content(*body, type);
        });
    };
    serve(kManifestPath, manifest, "application/json", "no installer is published");
    serve(kManifestSignaturePath, signature, "application/octet-stream", "no signature is published");
    server.Get(kDownloadPath, [&context](const httplib::Request&, httplib::Response& response) {
        // ios::ate opens the file at its end, so tellg below gives the size. The stream is shared
        // with the provider lambda, which outlives this handler call.
        auto file =
            std::make_shared<std::ifstream>(context.options.updateFile, std::ios::binary | std::ios::ate);
        if (context.options.updateFile.empty() || !*file) {
            response.status = 404;
            response.set_content("no installer is published", "text/plain; charset=utf-8");
            return;
        }
        const auto size = static_cast<std::size_t>(file->tellg());
        file->seekg(0);
        // The server pulls the content in pieces, passing the offset already sent and the bytes
        // still wanted. Each call seeks to that offset, so a call does not rely on where the
        // previous one stopped.
        response.set_content_provider(
            size, "application/octet-stream",
            [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string block(std::min(length, kBlock), '\0');
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(block.data(), static_cast<std::streamsize>(block.size()));
                const auto got = static_cast<std::size_t>(file->gcount());
                // A file that shrank under us ends the transfer short, which the client sees.
                return got > 0 && sink.write(block.data(), got);
            });
    });
}
