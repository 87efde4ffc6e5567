#pragma once

#include "audio/AddressSpace.h"

#include <chrono>
#include <functional>
#include <string>

// Where a page's audio address really leads, found before FFmpeg opens it (FFmpeg follows
// redirects by itself and asks nobody). The rule browsers follow for private networks: no redirect
// may lead to a more private address space (AddressSpace) than the one the address itself is in,
// so that an address of the public internet cannot make the player fetch from the student's
// network or machine. Each hop is asked with HEAD, the connection's address checked before it is
// made. An address on this machine cannot go lower and is not walked.
namespace RedirectGuard {

struct Outcome
{
    std::string url;     // what to open: the last hop (the address itself when it was not walked)
    std::string refusal; // not empty when the address must not be opened, and why
    AddressSpace originSpace = AddressSpace::Public; // the space of the address itself
};

// Follows url's redirects (at most 8) within timeLimit; cancelled() is asked while it waits. A hop
// that fails for another reason ends the walk at that hop, whose opening then fails or succeeds
// by itself.
[[nodiscard]] Outcome Follow(const std::string& url, std::chrono::milliseconds timeLimit,
                             const std::function<bool()>& cancelled);

// Whether FFmpeg, having opened `opened`, ended at `location` within the rule: for a location on
// another host that is in a more private space than originSpace, the reason it is not.
[[nodiscard]] std::string CheckLocation(const std::string& opened, const std::string& location,
                                        AddressSpace originSpace);

} // namespace RedirectGuard
