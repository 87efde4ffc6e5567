/*
 * Maps the transport's last recorded certificate problem for a request address to the sentence an
 * account window shows; a request with no certificate problem gets the generic remote-connection
 * text.
 */
#include "account/ServiceProblem.h"

#include "service/HttpTransport.h"

namespace ServiceProblem {

QString Text(const std::string& address)
{
    // The transport has logged the refusal with its kind.
    switch (LastCertificateProblem(address)) {
    case CertificateProblem::None:
        return QStringLiteral("远程连接异常");
    case CertificateProblem::Clock:
        return QStringLiteral("电脑的日期或时间不正确，请先校准时间再登录");
    case CertificateProblem::Expired:
        return QStringLiteral("考试服务的安全证书已过期，请联系学校的网络管理员");
    case CertificateProblem::OtherHost:
        return QStringLiteral("考试服务的安全证书与网址不符，请联系学校的网络管理员");
    case CertificateProblem::UnknownIssuer:
        return QStringLiteral("考试服务的安全证书不受信任，请联系学校的网络管理员");
    // Other, and any value outside the listed cases, falls through to the general
    // invalid-certificate sentence after the switch.
    case CertificateProblem::Other:
        break;
    }
    return QStringLiteral("考试服务的安全证书无效，请联系学校的网络管理员");
}

} // namespace ServiceProblem
