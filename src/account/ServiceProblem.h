#pragma once

#include <QString>

#include <string>

// What an account window says when the service could not be asked at all: the kind of
// certificate problem when there was one (the school's IT can act on it, the student should not
// retype the password), else the plain "远程连接异常". address is the request's.
namespace ServiceProblem {

[[nodiscard]] QString Text(const std::string& address);

// The IM step of a sign-in failed: said without the channel's internal name.
inline const QString kImSignInFailed = QStringLiteral("登录失败，消息服务暂时无法连接，请稍后再试");

} // namespace ServiceProblem
