#pragma once

#include <QDateTime>

// Why a service's certificate was refused, in the few kinds a student or a school's IT can act
// on: the same words on the error page, in the login window and in the log.
enum class CertificateProblem
{
    None,
    Expired,       // past its end date
    OtherHost,     // made out for another address
    UnknownIssuer, // from an authority this machine does not trust (a school's own CA not installed)
    Clock,         // this machine's clock is far off the certificate's dates
    Other,         // any other refusal (revoked, weak, malformed)
};

namespace CertificateProblems {

// The kind as one word, for the log and the error page's address ("expired", "other-host",
// "unknown-issuer", "clock", "certificate"; "" for None).
[[nodiscard]] const char* Name(CertificateProblem problem);

// OpenSSL's verdict on a chain (X509_V_OK or an X509_V_ERR_ code) as a kind.
[[nodiscard]] CertificateProblem OfVerdict(long verdict);

// A certificate refused for its dates, by how far now lies outside them: a clock more than a day
// before its start is this machine's fault; so is one more than a day past the end of a
// certificate that the service's own clock (serviceNow, when one is known) still takes.
[[nodiscard]] CertificateProblem OfDates(const QDateTime& now, const QDateTime& notBefore,
                                         const QDateTime& notAfter, const QDateTime& serviceNow = {});

} // namespace CertificateProblems
