#pragma once

#include "ui/WindowImplBase.h"

class CEditUI;
class CLabelUI;

// The small modal window in which a student gives the name and password a school's proxy asks
// for (407): the proxy's host, the two fields, a line saying why it asks again, 登录 and 取消.
class CProxyLoginForm final : public WindowImplBase
{
public:
    struct Answer
    {
        bool given = false; // false: cancelled
        QString user;
        QString password;
    };

    // Asks over parent on the UI thread; again says that the last answer was refused.
    static Answer Ask(const WindowHandle& parent, const QString& proxyHost, const QString& user, bool again);

    void Notify(TNotifyUI& msg) override;

    static inline const QString kRefusedAgain = QStringLiteral("用户名或密码不正确，请重新输入。");

protected:
    [[nodiscard]] QString GetLayoutFile() const override { return QStringLiteral("ProxyLoginForm.xml"); }
    [[nodiscard]] QString GetWindowClassName() const override { return QStringLiteral("CProxyLoginForm"); }
    void InitWindow() override;

private:
    CEditUI* m_user = nullptr;
    CEditUI* m_password = nullptr;
    CLabelUI* m_host = nullptr;
    CLabelUI* m_error = nullptr;
    Answer m_answer;
};
