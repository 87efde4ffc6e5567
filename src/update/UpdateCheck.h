#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The version check of start-up: one GET of the update address, whose reply "version#address"
// decides between the main window and the update window. The decision comes back as a value, once.
namespace UpdateCheck {

struct Target
{
    std::string downloadUrl{};   // UTF-8, blanks (space, 0x00–0x1D) trimmed from both ends
    std::string installerPath{}; // UTF-8: application folder + "updatebox/ExamoraUpdate.run"
    std::string version{};       // the server version the reply announced
};

struct Decision
{
    bool showMainWindow = true; // false when a newer version must be installed
    Target target{};            // filled when showMainWindow is false
};

class PendingDecision;

// How long start-up waits for the decision before the first window opens anyway: a version
// address that answers nothing (a firewall or a captive portal dropping its packets) must not
// hide the client. A decision that comes later is acted on then.
inline constexpr std::chrono::milliseconds kDecisionDeadline{2500};

// Posts the request and returns at once; the decision is completed when the request completes (on
// the transport's thread), whatever its outcome.
[[nodiscard]] std::shared_ptr<PendingDecision> StartVersionCheck(const std::string& updateUrl);

// The decision of one completed request; postUrl is the address asked.
[[nodiscard]] Decision Decide(bool ret, int responseCode, const std::string& reply,
                              const std::string& postUrl);

// An update to version that failed (no genuine installer, or one that would not run), noted beside
// the installer: the check offers that version again only after kRetryAfterFailureSeconds, so a
// start does not repeat the failure at once.
void RememberFailedVersion(const std::string& installerPath, const std::string& version);
inline constexpr std::int64_t kRetryAfterFailureSeconds = std::int64_t{24} * 3600;

} // namespace UpdateCheck
