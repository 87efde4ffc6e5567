/*
 * Sorts IPv4 and IPv6 addresses, and host names, into the Local, Private and Public spaces by
 * matching address prefixes. Socket addresses and parsed literals both go through the same IPv4
 * and IPv6 classifiers, and an IPv4-mapped IPv6 address is judged by its embedded IPv4 part. Host
 * text is tried first as a localhost name, then as an IP literal with optional brackets. OfHost
 * falls back to a resolver lookup and keeps the most private space among the results. Anything
 * unrecognized or unresolvable comes out Public.
 */
#include "audio/AddressSpace.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Whether the top bits of address (host order) match network's.
bool In(std::uint32_t address, std::uint32_t network, int bits)
{
    // Shifting a 32-bit value by 32 is undefined, so zero bits gives an empty mask that matches
    // every address; with bits 12 the mask is 0xFFF00000.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << static_cast<unsigned>(32 - bits);
    return (address & mask) == (network & mask);
}

AddressSpace OfV4(std::uint32_t address)
{
    if (In(address, 0x7F000000, 8) || In(address, 0x00000000, 8)) {
        return AddressSpace::Local;
    }
    if (In(address, 0x0A000000, 8) || In(address, 0xAC100000, 12) || In(address, 0xC0A80000, 16) ||
        In(address, 0xA9FE0000, 16) || In(address, 0x64400000, 10) || In(address, 0xC6120000, 15)) {
        return AddressSpace::Private;
    }
    return AddressSpace::Public;
}

AddressSpace OfV6(const in6_addr& address)
{
    const std::uint8_t* bytes = address.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) {
        return AddressSpace::Local;
    }
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        std::uint32_t v4 = 0;
        // Bytes 12 to 15 hold the IPv4 address in network order, hence the ntohl below.
        std::memcpy(&v4, bytes + 12, sizeof v4);
        return OfV4(ntohl(v4));
    }
    // Matches when the first seven bits are 1111110, or when the first ten bits are 1111111010.
    if ((bytes[0] & 0xFEU) == 0xFCU || (bytes[0] == 0xFEU && (bytes[1] & 0xC0U) == 0x80U)) {
        return AddressSpace::Private;
    }
    return AddressSpace::Public;
}

bool IsLocalhostName(std::string host)
{
    // Lowercases ASCII letters only, whatever the locale.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // Trailing dots are stripped so that "localhost." matches as well.
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    // A size above ten needs at least one character before ".localhost", so the bare suffix alone
    // is rejected.
    return host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
}

std::string WithoutBrackets(const std::string& host)
{
    return host.size() >= 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2)
                                                                         : host;
}

} // namespace

namespace AddressSpaces {

AddressSpace Of(const sockaddr* address)
{
    if (address == nullptr) {
        return AddressSpace::Public;
    }
    if (address->sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, address, sizeof v4);
        return OfV4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, address, sizeof v6);
        return OfV6(v6.sin6_addr);
    }
    return AddressSpace::Public;
}

AddressSpace OfHostText(const std::string& host)
{
    if (IsLocalhostName(host)) {
        return AddressSpace::Local;
    }
    const std::string literal = WithoutBrackets(host);
    in_addr v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) {
        return OfV4(ntohl(v4.s_addr));
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
        return OfV6(v6);
    }
    return AddressSpace::Public;
}

AddressSpace OfHost(const std::string& host)
{
    // Literals and localhost names are settled here without a lookup.
    AddressSpace space = OfHostText(host);
    if (space != AddressSpace::Public) {
        return space;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(WithoutBrackets(host).c_str(), nullptr, &hints, &found) != 0) {
        return AddressSpace::Public;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // Local sorts below Private and Private below Public, so min keeps the most private
        // address found; an entry of another family counts as Public.
        space = std::min(space, Of(entry->ai_addr));
    }
    freeaddrinfo(found);
    return space;
}

} // namespace AddressSpaces
