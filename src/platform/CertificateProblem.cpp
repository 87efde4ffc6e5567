#include "platform/CertificateProblem.h"

#include <cstdlib>

namespace CertificateProblems {

namespace {

constexpr qint64 kDay = 24 * 3600;

} // namespace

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
        break;
    }
    return "certificate";
}

CertificateProblem OfDates(const QDateTime& now, const QDateTime& notBefore, const QDateTime& notAfter,
                           const QDateTime& serviceNow)
{
    if (notBefore.isValid() && now.secsTo(notBefore) > kDay) {
        return CertificateProblem::Clock;
    }
    if (serviceNow.isValid() && std::abs(now.secsTo(serviceNow)) > kDay) {
        return CertificateProblem::Clock;
    }
    if (notAfter.isValid() && notAfter.secsTo(now) <= 0) {
        // Within its dates after all: the refusal was for something else.
        return notBefore.isValid() && now < notBefore ? CertificateProblem::Clock : CertificateProblem::Other;
    }
    return CertificateProblem::Expired;
}

} // namespace CertificateProblems
