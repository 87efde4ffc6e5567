/*
 * Checks that AddressSpaces sorts hosts into Local, Private or Public, from text, from a socket
 * address and from a host name. The table covers loopback and unspecified addresses, localhost in
 * any case, with a trailing dot or as a parent name, the private and link-local ranges,
 * IPv4-mapped IPv6 placed by its IPv4 part, and neighbours just outside each range, which fall to
 * Public.
 */
#include "audio/AddressSpace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

TEST(AddressSpaces, PlaceAddressesAsBrowsersDoForPrivateNetworks)
{
    const struct
    {
        const char* host;
        AddressSpace space;
    } rows[] = {
        {"127.0.0.1", AddressSpace::Local},
        {"127.255.1.2", AddressSpace::Local},
        {"0.0.0.0", AddressSpace::Local},
        {"[::1]", AddressSpace::Local},
        {"::", AddressSpace::Local},
        {"localhost", AddressSpace::Local},
        {"LOCALHOST.", AddressSpace::Local},
        {"admin.localhost", AddressSpace::Local},
        {"[::ffff:127.0.0.1]", AddressSpace::Local},
        {"10.0.0.1", AddressSpace::Private},
        {"172.16.0.1", AddressSpace::Private},
        {"172.31.255.255", AddressSpace::Private},
        {"192.168.1.1", AddressSpace::Private},
        {"169.254.169.254", AddressSpace::Private},
        {"100.64.0.1", AddressSpace::Private},
        {"198.18.0.1", AddressSpace::Private},
        {"[fd00::1]", AddressSpace::Private},
        {"[fe80::1]", AddressSpace::Private},
        {"[::ffff:192.168.0.1]", AddressSpace::Private},
        {"172.32.0.1", AddressSpace::Public},
        {"172.15.255.255", AddressSpace::Public},
        {"100.128.0.1", AddressSpace::Public},
        {"8.8.8.8", AddressSpace::Public},
        {"192.0.2.2", AddressSpace::Public},
        {"[2001:db8::1]", AddressSpace::Public},
        {"www.orva.example", AddressSpace::Public},
        {"notlocalhost", AddressSpace::Public},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(AddressSpaces::OfHostText(row.host), row.space);
    }

    // Of reads the family field to choose how to read the address, so the family must be set
    // before the call.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, "192.168.0.7", &v4.sin_addr), 1);
    EXPECT_EQ(AddressSpaces::Of(reinterpret_cast<const sockaddr*>(&v4)), AddressSpace::Private);
    // A mapped loopback address inside a sockaddr_in6 must come out Local, just as its text form
    // does.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.9", &v6.sin6_addr), 1);
    EXPECT_EQ(AddressSpaces::Of(reinterpret_cast<const sockaddr*>(&v6)), AddressSpace::Local);
    EXPECT_EQ(AddressSpaces::OfHost("localhost"), AddressSpace::Local);
}

} // namespace
