#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace TestCertificates
