#include "platform/CertificateProblem.h"

#include <gtest/gtest.h>

namespace {

// A certificate refused for its dates is the machine's clock's fault only when the clock is far
// off: more than a day before the certificate starts, or more than a day from the service's own
// time.
TEST(CertificateProblem, DatesTellAnExpiredCertificateFromAClockThatIsOff)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);
    const QDateTime end = start.addDays(90);
    struct Row
    {
        const char* name;
        QDateTime now;
        QDateTime service;
        CertificateProblem problem;
    };
    const Row rows[] = {
        {"past its end", end.addDays(3), {}, CertificateProblem::Expired},
        {"past its end by a year, the service agrees", end.addDays(365), end.addDays(365),
         CertificateProblem::Expired},
        {"past its end, the service's clock a year behind", end.addDays(365), start.addDays(10),
         CertificateProblem::Clock},
        {"a year before its start", start.addDays(-365), {}, CertificateProblem::Clock},
        {"hours before its start", start.addSecs(-3600), {}, CertificateProblem::Clock},
        {"within its dates", start.addDays(10), {}, CertificateProblem::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CertificateProblems::OfDates(row.now, start, end, row.service), row.problem);
    }
    EXPECT_STREQ(CertificateProblems::Name(CertificateProblem::UnknownIssuer), "unknown-issuer");
    EXPECT_STREQ(CertificateProblems::Name(CertificateProblem::None), "");
}

} // namespace
