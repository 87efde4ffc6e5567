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

// A certificate refused for its dates, by where now lies: before its start the machine's clock is
// behind (a service does not present a certificate of the future); past its end it has expired
// (or the clock is far ahead, which nothing at hand can tell apart); within them the refusal was
// for something else.
[[nodiscard]] CertificateProblem OfDates(const QDateTime& now, const QDateTime& notBefore,
                                         const QDateTime& notAfter);

} // namespace CertificateProblems
