#pragma once

#include <string>

struct sockaddr;

// The address spaces of the rule browsers follow for private networks: a page of the public
// internet may not reach into a private network, nor a private one into this machine. Ordered from
// the most private up.
enum class AddressSpace
{
    Local = 0,   // this machine: 127.0.0.0/8, 0.0.0.0/8, ::1, ::
    Private = 1, // RFC 1918, shared (100.64/10), benchmarking (198.18/15), link-local, fc00::/7, fe80::/10
    Public = 2,  // everything else
};

namespace AddressSpaces {

// The space of an IPv4 or IPv6 socket address (an IPv4 address mapped into IPv6 counts as IPv4);
// Public for any other family.
[[nodiscard]] AddressSpace Of(const sockaddr* address);

// The space of a host as it is written in an address: an IP literal ("10.1.2.3", "[::1]") or
// "localhost" (and its subdomains); Public for any other name, which only resolving can place.
[[nodiscard]] AddressSpace OfHostText(const std::string& host);

// The most private space any of the host's addresses is in (resolved now); Public when it does not
// resolve.
[[nodiscard]] AddressSpace OfHost(const std::string& host);

} // namespace AddressSpaces
