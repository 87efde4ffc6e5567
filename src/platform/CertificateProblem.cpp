/*
 * Sorts certificate refusals into CertificateProblem kinds and names each kind. OfVerdict maps
 * OpenSSL verification codes, OfDates decides by where now falls against the validity dates, and
 * Name gives the one word used for each kind.
 */
#include "platform/CertificateProblem.h"

#include <openssl/x509_vfy.h>

namespace CertificateProblems {

const char* Name(CertificateProblem problem)
{
    switch (problem) {
    case CertificateProblem::None:
        return "";
    case CertificateProblem::Expired:
        return "expired";
    case CertificateProblem::OtherHost:
        return "other-host";
    case CertificateProblem::UnknownIssuer:
        return "unknown-issuer";
    case CertificateProblem::Clock:
        return "clock";
    case CertificateProblem::Other:
        // Other leaves the switch so that it and any value outside the enumeration both reach the
        // "certificate" word below.
        break;
    }
    return "certificate";
}

CertificateProblem OfVerdict(long verdict)
{
    switch (verdict) {
    case X509_V_OK:
        return CertificateProblem::None;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return CertificateProblem::OtherHost;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return CertificateProblem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CertificateProblem::Clock;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    // A self-signed leaf or chain counts as an unknown issuer, just like a missing issuer.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return CertificateProblem::UnknownIssuer;
    default:
        return CertificateProblem::Other;
    }
}

CertificateProblem OfDates(const QDateTime& now, const QDateTime& notBefore, const QDateTime& notAfter)
{
    // An invalid start date skips this test rather than blaming the clock.
    if (notBefore.isValid() && now < notBefore) {
        return CertificateProblem::Clock;
    }
    // The end date is inclusive: now equal to notAfter gives Other. An invalid end date falls
    // through to Expired.
    if (notAfter.isValid() && now <= notAfter) {
        return CertificateProblem::Other;
    }
    return CertificateProblem::Expired;
}

} // namespace CertificateProblems
