#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Certificates the tests make for their own TLS servers (PEM, EC P-256): an authority of the
// tests' own, and server certificates it issues for a host with the validity a case needs.
namespace TestCertificates {

struct Pair
{
    QByteArray certificate;
    QByteArray key;
};

// The process's own authority ("Examora Test School CA"), made once.
[[nodiscard]] const Pair& Authority();

// A certificate for host (a name or an IP address) issued by issuer, or self-signed when issuer
// is null, valid from fromDays to toDays around now (negative: in the past).
[[nodiscard]] Pair Issue(const QString& host, int fromDays, int toDays, const Pair* issuer);

// The tests' authority in a store of its own that this process's channels read as the system's
// (SSL_CERT_FILE, as OpenSSL programs read it) while the object lives.
class TrustedAuthority
{
public:
    TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

    [[nodiscard]] QString StoreFile() const { return m_store.File("authorities.pem"); }

private:
    TestSupport::TempFolder m_store;
    std::optional<TestSupport::ScopedEnv> m_named;
};

} // namespace TestCertificates
