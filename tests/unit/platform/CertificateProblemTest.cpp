#include "platform/CertificateProblem.h"

#include <gtest/gtest.h>

namespace {

// A certificate refused for its dates is the machine's clock's fault when the clock is before the
// certificate's start; past its end it has expired.
TEST(CertificateProblem, DatesTellAnExpiredCertificateFromAClockThatIsOff)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);
    const QDateTime end = start.addDays(90);
    struct Row
    {
        const char* name;
        QDateTime now;
        CertificateProblem problem;
    };
    const Row rows[] = {
        {"past its end", end.addDays(3), CertificateProblem::Expired},
        {"a second past its end", end.addSecs(1), CertificateProblem::Expired},
        {"a year before its start", start.addDays(-365), CertificateProblem::Clock},
        {"hours before its start", start.addSecs(-3600), CertificateProblem::Clock},
        {"within its dates", start.addDays(10), CertificateProblem::Other},
        {"on its last second", end, CertificateProblem::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CertificateProblems::OfDates(row.now, start, end), row.problem);
    }
    EXPECT_STREQ(CertificateProblems::Name(CertificateProblem::UnknownIssuer), "unknown-issuer");
    EXPECT_STREQ(CertificateProblems::Name(CertificateProblem::None), "");
}

} // namespace
