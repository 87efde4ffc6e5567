#include "GuiTestSupport.h"
#include "LocalServiceProcess.h"
#include "TestSupport.h"
#include "account/ForgetPwdForm.h"
#include "account/LoginForm.h"
#include "account/LognComboxWnd.h"
#include "account/OrvaEditPasswd.h"
#include "account/OrvaEditUserName.h"
#include "account/RegisterForm.h"
#include "account/ServiceProblem.h"
#include "diag/Log.h"
#include "environment/Environment.h"
#include "im/SDKInstance.h"
#include "messages/WindowMessages.h"
#include "platform/AppFolder.h"
#include "platform/IniFile.h"
#include "platform/JsonReader.h"
#include "service/HttpReply.h"
#include "service/HttpTransport.h"
#include "settings/ConfigService.h"
#include "settings/CredentialCache.h"
#include "ui/ButtonUI.h"
#include "ui/EditUI.h"
#include "ui/LabelUI.h"
#include "ui/ListUI.h"
#include "ui/OptionUI.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <type_traits>

#include <signal.h>

extern "C" bool ExamoraTestNeedsOwnKeyring()
{
    return true;
}

using namespace GuiTestSupport;
using namespace std::chrono_literals;
using TestSupport::TempFolder;
using TestSupport::WaitFor;

namespace {

constexpr const char* kDemoMobile = LocalServiceProcess::kDemoMobile;
constexpr const char* kDemoPassword = LocalServiceProcess::kDemoPassword;
constexpr int kSmsIntervalSeconds = 5;

// The field has the keyboard, its whole text selected, so that what is typed next replaces it.
void ExpectToBeTypedOver(COrvaEditField* field)
{
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(WaitFor([&] { return field->GetEdit()->IsFocused(); })) << field->GetEditName().toStdString();
    const auto* edit = qobject_cast<QLineEdit*>(field->GetEdit()->GetWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->selectedText(), edit->text());
}

// The client's whole account stack against the real local service process: its own application
// folder (OrvaLogConf.ini pointing at the service, orva.ini, the log), the real transport and the
// real libnim.so.
class AccountWindowsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_service = new LocalServiceProcess;
        // A short shortest time between two codes to one number: tests reset the same account
        // twice (waiting it out), and one asks too soon on purpose (well within it, however slow
        // the machine).
        ASSERT_TRUE(s_service->Start(s_folder->File("service.db"),
                                     {"--sms-interval", QString::number(kSmsIntervalSeconds)}))
            << s_service->Output().toStdString();
        const QString base = QString::fromStdString(s_service->BaseUrl());
        s_folder->Write("OrvaLogConf.ini",
                        QStringLiteral("[global]\ndefault_loglevel=6\nenvIndex=0\n"
                                       "[offcieDomain]\nlocal=%1\n[homePageUrl]\nlocal=%1\n"
                                       "[tikuDomain]\nlocal=%1\n[imServer]\nlocal=%2\n")
                            .arg(base, s_service->ImUrl())
                            .toUtf8());
        AppFolder::Override(s_folder->Path());
        ASSERT_TRUE(InitOrvaPLog());
        ASSERT_TRUE(InitHttpTransport());
        const std::string config = R"({"app_key":")" + GetEnvironmentSettings().imAppKey +
                                   R"(","server_address":")" + s_service->ImUrl().toStdString() + R"("})";
        ASSERT_TRUE(nim::SDKInstance::Get().Init(EXAMORA_APP_DIR "/", "Examora", config));
    }
    static void TearDownTestSuite()
    {
        ShutdownHttpTransport();
        delete s_service;
        delete s_folder;
        AppFolder::Override(QStringLiteral(EXAMORA_APP_DIR "/"));
    }
    void SetUp() override
    {
        QFile::remove(s_folder->File("orva.ini"));
        ASSERT_TRUE(TestSupport::DrainKeyring());
        CredentialCache::Instance().Clear();
    }
    void TearDown() override
    {
        if (m_window != nullptr && m_window->GetHWND().IsWindow()) {
            m_window->Close(1);
            WaitFor([&] { return !m_window->GetHWND().IsWindow(); });
        }
        if (m_reset != nullptr && m_reset->GetHWND().IsWindow()) {
            m_reset->Close(1);
            WaitFor([&] { return !m_reset->GetHWND().IsWindow(); });
        }
        if (m_register != nullptr && m_register->GetHWND().IsWindow()) {
            m_register->Close(1);
            WaitFor([&] { return !m_register->GetHWND().IsWindow(); });
        }
        nim::SDKInstance::Get().Logout(3, {});
    }

    // Opens a login window the way the main window does, owned by a recording window; on the
    // number just registered or reset when one is given.
    void Open(const QString& presetNumber = {})
    {
        OpenOwned(m_window, QStringLiteral("用户登录"),
                  [&](CLoginForm& form) { form.SetPresetNumber(presetNumber); });
    }
    // Makes a window the way the main window does: owned by the recording window, set up, shown.
    template <typename Window>
    void OpenOwned(std::unique_ptr<Window>& window, const QString& title,
                   const std::type_identity_t<std::function<void(Window&)>>& setUp = {})
    {
        m_owner.Create({}, QStringLiteral("owner"), WS_POPUP, 0);
        window = std::make_unique<Window>();
        window->SetOwner(m_owner.GetHWND());
        if (setUp) {
            setUp(*window);
        }
        window->Create(m_owner.GetHWND(), title, WS_POPUP, 0);
        window->ShowWindow();
    }
    template <typename T = CControlUI>
    T* Find(const char* name)
    {
        return m_window->FindControl<T>(QString::fromLatin1(name));
    }
    void Type(const char* field, const QString& text)
    {
        auto* edit = Find<COrvaEditField>(field)->GetEdit();
        edit->SetFocus();
        static_cast<QLineEdit*>(edit->GetWidget())->clear();
        QTest::keyClicks(edit->GetWidget(), text);
    }
    void SignIn(const QString& number, const QString& password)
    {
        Type("login_edit_user_name", number);
        Type("login_edit_pwd", password);
        Click(Find("login_btn_login"));
    }
    [[nodiscard]] QString Tip(const char* label) { return Find<CLabelUI>(label)->GetText(); }
    [[nodiscard]] bool Closed() const { return !m_window->GetHWND().IsWindow(); }
    // Waits for a sign-in step to end with a message on the label, the button enabled again.
    bool WaitForTip(const char* label)
    {
        return WaitFor([&] { return Find(label)->IsVisible() && Find("login_btn_login")->IsEnabled(); }, 30s);
    }

    // A control call to the service: its HTTP status ("none" without an answer) and body.
    static std::pair<std::string, std::string> Call(const std::string& path, const std::string& form,
                                                    bool post)
    {
        using Answer = std::pair<std::string, std::string>;
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        HttpRequest request(s_service->BaseUrl() + path, form.data(), form.size(),
                            [promise](bool, int status, const std::string& reply) {
                                promise->set_value({std::to_string(status), reply});
                            });
        if (post) {
            request.SetMethodAsPost();
        }
        request.Post();
        // Windows keep handling their messages meanwhile: the transport's thread may be waiting
        // for one of them to take a reply before it gets to this request.
        const bool answered = WaitFor([&] { return future.wait_for(0s) == std::future_status::ready; },
                                      std::chrono::milliseconds(10000));
        return answered ? future.get() : Answer{"none", ""};
    }
    static std::string Admin(const std::string& path, const std::string& form)
    {
        return Call(path, form, true).first;
    }
    // The tracking records the service stored for an action.
    static Json::Value Tracks(const std::string& action)
    {
        return JsonReader::Parse(Call("admin/tracks?action=" + action, "", false).second)
            .value_or(Json::Value());
    }
    static std::string SmsCode(const std::string& mobile)
    {
        return JsonReader::TextOf(
            JsonReader::Parse(Call("admin/sms?mobile=" + mobile, "", false).second).value_or(Json::Value()),
            "code");
    }

    // Opens a registration window owned by the recording window.
    void OpenRegister() { OpenOwned(m_register, QStringLiteral("注册账号")); }
    // Saves the demo account remembered, signing in by itself, with the keyring holding it.
    static void RememberDemo(const QString& password = QString::fromLatin1(kDemoPassword))
    {
        CConfigService::Instance().SaveUser({.userName = QString::fromLatin1(kDemoMobile),
                                             .userPwd = password,
                                             .userTicket = "t",
                                             .appkey = "k",
                                             .account = "a",
                                             .token = "n",
                                             .isRememberPwd = true,
                                             .isAutoLogin = true});
        ASSERT_TRUE(TestSupport::DrainKeyring());
        ASSERT_EQ(IniFile::ReadString(s_folder->File("orva.ini"), "User_0", "userPwd", {}), QString())
            << "the keyring holds the password";
        CredentialCache::Instance().Clear(); // as a new process would start
    }
    template <typename T = CControlUI>
    T* R(const char* name)
    {
        return m_register->FindControl<T>(QString::fromLatin1(name));
    }
    void TypeIn(CControlUI* field, const QString& text)
    {
        auto* edit = static_cast<COrvaEditField*>(field)->GetEdit();
        edit->SetFocus();
        static_cast<QLineEdit*>(edit->GetWidget())->clear();
        QTest::keyClicks(edit->GetWidget(), text);
    }
    // Opens a password reset window owned by the recording window.
    void OpenReset(const QString& presetNumber = {})
    {
        OpenOwned(m_reset, QStringLiteral("忘记密码"),
                  [&](CForgetPwdForm& form) { form.SetPresetNumber(presetNumber); });
    }
    template <typename T = CControlUI>
    T* F(const char* name)
    {
        return m_reset->FindControl<T>(QString::fromLatin1(name));
    }
    // A whole reset in a new window: number, the code the service would have sent, the password
    // twice. False (with the message shown) when the window did not close.
    bool ResetPassword(const std::string& mobile, const QString& password)
    {
        OpenReset();
        TypeIn(F("forget_pwd_edit_user_name"), QString::fromStdString(mobile));
        // A code asked for within the service's interval of the last one is refused (416): then
        // once more, the interval passed.
        const auto codeSent = [&] {
            Click(F("forget_pwd_btn_sms_code"));
            WaitFor(
                [&] {
                    return F("forget_pwd_btn_sms_code")->GetText().endsWith(QLatin1Char('s')) ||
                           F("forget_lab_tip_err_sms_code")->IsVisible();
                },
                30s);
            return F("forget_pwd_btn_sms_code")->GetText().endsWith(QLatin1Char('s'));
        };
        if (!codeSent()) {
            EXPECT_EQ(Admin("admin/sms-age",
                            "mobile=" + mobile + "&seconds=" + std::to_string(kSmsIntervalSeconds)),
                      "200");
            if (!codeSent()) {
                ADD_FAILURE() << F<CLabelUI>("forget_lab_tip_err_sms_code")->GetText().toStdString();
                return false;
            }
        }
        TypeIn(F("forget_edit_sms_code"), QString::fromStdString(SmsCode(mobile)));
        TypeIn(F("forget_pwd_edit_pwd"), password);
        TypeIn(F("forget_pwd_edit_pwd_confirm"), password);
        Click(F("forget_pwd_btn_reset"));
        const bool closed = WaitFor([&] { return !m_reset->GetHWND().IsWindow(); }, 30s);
        if (!closed) {
            ADD_FAILURE() << F<CLabelUI>("forget_pwd_lab_tip_err_msg_confirm")->GetText().toStdString();
        }
        return closed;
    }
    // A whole registration in a new window; false (with the message shown) when it did not close.
    bool RegisterAccount(const std::string& mobile, const QString& password)
    {
        OpenRegister();
        TypeIn(R("register_edit_user_name"), QString::fromStdString(mobile));
        Click(R("register_btn_sms_code"));
        if (!WaitFor([&] { return !SmsCode(mobile).empty(); }, 30s)) {
            ADD_FAILURE() << R<CLabelUI>("register_lab_tip_err_sms_code")->GetText().toStdString();
            return false;
        }
        TypeIn(R("register_edit_sms_code"), QString::fromStdString(SmsCode(mobile)));
        TypeIn(R("register_edit_pwd"), password);
        Click(R("register_chk_agree"));
        Click(R("register_btn_submit"));
        const bool closed = WaitFor([&] { return !m_register->GetHWND().IsWindow(); }, 30s);
        if (!closed) {
            ADD_FAILURE() << R<CLabelUI>("register_lab_tip_err_msg")->GetText().toStdString();
        }
        return closed;
    }
    // How many IM sign-ins the window has started (its VERB lines say so).
    static qsizetype ImSignInsStarted() { return s_folder->Read("Log/Servdesk.log").count("isRelogin:[0]"); }
    [[nodiscard]] bool OwnerGot(UINT message) const
    {
        return std::find(m_owner.messages.begin(), m_owner.messages.end(), message) != m_owner.messages.end();
    }

    static inline TempFolder* s_folder = nullptr;
    static inline LocalServiceProcess* s_service = nullptr;
    RecordingWindow m_owner{TestLayout(QStringLiteral("Blank.xml"))};
    std::unique_ptr<CLoginForm> m_window;
    std::unique_ptr<CRegisterForm> m_register;
    std::unique_ptr<CForgetPwdForm> m_reset;
};

TEST_F(AccountWindowsTest, AManualSignInGoesThroughAllThreeStepsAndRemembersTheAccount)
{
    Open();
    EXPECT_FALSE(Find("login_btn_login")->IsEnabled()) << "nothing typed yet";
    SaveToGallery(m_window->GetWidget(), "login_empty");
    Find<COptionUI>("login_opn_chk_rember")->Selected(true);
    Type("login_edit_user_name", QString::fromLatin1(kDemoMobile));
    Type("login_edit_pwd", QString::fromLatin1(kDemoPassword));
    EXPECT_TRUE(Find("login_btn_login")->IsEnabled());
    SaveToGallery(m_window->GetWidget(), "login_filled");
    Click(Find("login_btn_login"));
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << Tip("login_lab_tip_err_msg").toStdString();
    EXPECT_GT(m_window->UserId(), 0);
    EXPECT_FALSE(m_window->Ticket().empty());
    const QList<SavedUser> users = CConfigService::Instance().LoadUsers();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.front().userName, QString::fromLatin1(kDemoMobile));
    EXPECT_EQ(users.front().userPwd, QString::fromLatin1(kDemoPassword));
    EXPECT_EQ(users.front().userTicket, QString::fromStdString(m_window->Ticket()));
    EXPECT_TRUE(users.front().isRememberPwd);
    EXPECT_FALSE(users.front().isAutoLogin);
}

TEST_F(AccountWindowsTest, WrongInputIsRefusedOnItsLabelAndTheServicesRefusalsToo)
{
    Open();
    struct Case
    {
        const char* name;
        QString number;
        QString password;
        const char* label;
        QString text;
        bool sends;
    };
    const Case cases[] = {
        {"10 digits", "1380000000", "x", "login_lab_tip_err_account", "您填写的手机号格式错误", false},
        {"a letter", "1380000000a", "x", "login_lab_tip_err_account", "您填写的手机号格式错误", false},
        {"wrong password (401)", kDemoMobile, "wrong", "login_lab_tip_err_msg", "账号或密码输入错误！", true},
        {"unknown account (301)", "13999999999", "x", "login_lab_tip_err_account",
         "账号不存在，请注册后重试！", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The number field takes at most 11 digits: the letter is put in as a paste would.
        Find<COrvaEditUserName>("login_edit_user_name")->SetText(row.number);
        Type("login_edit_pwd", row.password);
        // Out of the fields: a field with the focus lights its border again whenever the window is
        // activated, over the red of its message.
        Find("login_btn_login")->SetFocus();
        Click(Find("login_btn_login"));
        if (row.sends) {
            ASSERT_TRUE(WaitForTip(row.label));
        }
        EXPECT_TRUE(Find(row.label)->IsVisible());
        EXPECT_EQ(Tip(row.label), row.text);
        const char* field =
            row.label == std::string("login_lab_tip_err_account") ? "login_edit_user_name" : "login_edit_pwd";
        EXPECT_EQ(Find(field)->GetAttribute(QStringLiteral("bordercolor")), QStringLiteral("#FFFF0000"));
        EXPECT_TRUE(Find("login_btn_login")->IsEnabled());
        // The keyboard is where the fix is, with the text selected to be typed over.
        ExpectToBeTypedOver(Find<COrvaEditField>(field));
        if (row.label == std::string("login_lab_tip_err_account")) {
            SaveToGallery(m_window->GetWidget(), "login_error_account");
        } else {
            SaveToGallery(m_window->GetWidget(), "login_error_password");
        }
    }
    // Enter in a field does not sign in, Escape does not close the window.
    Type("login_edit_user_name", QStringLiteral("1380000000"));
    for (const char* field : {"login_edit_user_name", "login_edit_pwd"}) {
        auto* edit = Find<COrvaEditField>(field)->GetEdit();
        edit->SetFocus();
        QTest::keyClick(edit->GetWidget(), Qt::Key_Return);
        QTest::keyClick(edit->GetWidget(), Qt::Key_Escape);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(Closed());
    EXPECT_NE(Tip("login_lab_tip_err_account"), QStringLiteral("您填写的手机号格式错误"))
        << "Enter signed in";

    // An empty password: a message of its own, without the server's exclamation mark.
    Type("login_edit_user_name", QString::fromLatin1(kDemoMobile));
    Find<COrvaEditPasswd>("login_edit_pwd")->SetText(QString());
    Click(Find("login_btn_login"));
    EXPECT_EQ(Tip("login_lab_tip_err_msg"), QStringLiteral("账号或密码输入错误"));
    EXPECT_FALSE(Find("login_lab_tip_err_account")->IsVisible()) << "one message at a time";
}

// Typing starts in the first field to fill; Tab goes from the number to the password (not to the
// list button inside the number field); a message goes as soon as its field is edited.
// A screen reader finds every control of the login window by role and name, icon buttons
// included, and the password field as one.
TEST_F(AccountWindowsTest, TheLoginWindowNamesItsControlsForAScreenReader)
{
    Open();
    const auto of = [&](const char* name) {
        return QAccessible::queryAccessibleInterface(Find<CControlUI>(name)->GetWidget());
    };
    const struct
    {
        const char* control;
        QAccessible::Role role;
        QString name;
    } rows[] = {
        {"login_btn_view_passwd", QAccessible::Button, QStringLiteral("显示密码")},
        {"login_btn_clear_passwd", QAccessible::Button, QStringLiteral("清除密码")},
        {"login_btn_com", QAccessible::Button, QStringLiteral("选择已保存的账号")},
        {"login_opn_chk_rember", QAccessible::CheckBox, QStringLiteral("记住密码")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        EXPECT_EQ(of(row.control)->role(), row.role);
        EXPECT_EQ(of(row.control)->text(QAccessible::Name), row.name);
    }
    QAccessibleInterface* password =
        QAccessible::queryAccessibleInterface(Find<COrvaEditField>("login_edit_pwd")->GetEdit()->GetWidget());
    EXPECT_EQ(password->role(), QAccessible::EditableText);
    EXPECT_TRUE(password->state().passwordEdit);
    EXPECT_FALSE(password->text(QAccessible::Name).isEmpty());
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_window->GetWidget());
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("用户登录"));
}

TEST_F(AccountWindowsTest, TheKeyboardStartsInTheFirstEmptyFieldAndMessagesFollowTheEdits)
{
    CConfigService::Instance().SaveUser({.userName = QString::fromLatin1(kDemoMobile)});
    Open();
    m_window->GetWidget()->activateWindow();
    auto* number = Find<COrvaEditField>("login_edit_user_name");
    auto* password = Find<COrvaEditField>("login_edit_pwd");
    ASSERT_TRUE(WaitFor([&] { return password->GetEdit()->IsFocused(); }))
        << "the number is filled in: the password comes first";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(number->GetEdit()->IsFocused());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(password->GetEdit()->IsFocused()) << "Tab skips the list button";

    SignIn(QStringLiteral("1380000"), QStringLiteral("secret"));
    ASSERT_TRUE(Find("login_lab_tip_err_account")->IsVisible());
    Type("login_edit_user_name", QStringLiteral("13800000001"));
    EXPECT_FALSE(Find("login_lab_tip_err_account")->IsVisible()) << "the message goes with the edit";
    EXPECT_EQ(number->GetAttribute(QStringLiteral("bordercolor")),
              QString::fromLatin1(COrvaEditField::kActiveBorder))
        << "no longer red, lit while it has the keyboard";

    // The window manager's close (Alt+F4) closes it as its own close button does.
    static_cast<void>(m_window->GetWidget()->close());
    EXPECT_TRUE(WaitFor([&] { return Closed(); }));
    EXPECT_EQ(m_window->UserId(), 0);

    // The reset window starts in the number field when it has none.
    OpenReset();
    m_reset->GetWidget()->activateWindow();
    EXPECT_TRUE(
        WaitFor([&] { return F<COrvaEditField>("forget_pwd_edit_user_name")->GetEdit()->IsFocused(); }));
}

// The account windows by keyboard alone: Tab visits every control in the order the window shows
// them; Space turns a box; Enter signs in nowhere (the login window keeps it from every control);
// the remembered accounts open with Alt+Down or F4 and are chosen with the arrows and Enter.
TEST_F(AccountWindowsTest, EachAccountWindowIsWalkedInVisualOrderAndTheAccountListByKeys)
{
    // A walk names a composite field by the field, not by the edit inside it.
    const auto walk = [](WindowImplBase& window, const QStringList& fields) {
        QStringList names = TabWalk(window);
        for (const QString& field : fields) {
            names.replaceInStrings(window.FindControl<COrvaEditField>(field)->GetEdit()->GetName(), field);
        }
        return names;
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    CConfigService& config = CConfigService::Instance();
    config.SaveUser({.userName = "13700000001", .userPwd = "one", .isRememberPwd = true});
    config.SaveUser({.userName = "13700000002"});
    Open();
    ASSERT_TRUE(Activate(*m_window));
    auto* number = Find<COrvaEditField>("login_edit_user_name");

    // F4 and Alt+Down open the list on its first account; arrows move, Enter chooses, Escape closes.
    number->GetEdit()->SetFocus();
    press(Qt::Key_F4);
    ASSERT_TRUE(WaitFor([] { return CLognComboxWnd::Current() != nullptr; }));
    ASSERT_TRUE(Activate(*CLognComboxWnd::Current()));
    auto* rows = CLognComboxWnd::Current()->FindControl<CListUI>(QStringLiteral("list_user"));
    EXPECT_TRUE(WaitFor([&] { return rows->GetItemAt(0)->IsFocused(); }));
    press(Qt::Key_Down);
    EXPECT_TRUE(rows->GetItemAt(1)->IsFocused());
    press(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([] { return CLognComboxWnd::Current() == nullptr; }));
    EXPECT_EQ(number->GetText(), QStringLiteral("13700000001"));
    ASSERT_TRUE(Activate(*m_window));
    number->GetEdit()->SetFocus();
    press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([] { return CLognComboxWnd::Current() != nullptr; }));
    ASSERT_TRUE(Activate(*CLognComboxWnd::Current()));
    press(Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([] { return CLognComboxWnd::Current() == nullptr; }));
    EXPECT_EQ(number->GetText(), QStringLiteral("13700000001")) << "Escape chooses nothing";

    Type("login_edit_user_name", QString::fromLatin1(kDemoMobile));
    Type("login_edit_pwd", QString::fromLatin1(kDemoPassword));
    EXPECT_EQ(walk(*m_window, {"login_edit_user_name", "login_edit_pwd"}),
              QStringList({"login_btn_close", "login_edit_user_name", "login_edit_pwd",
                           "login_opn_chk_rember", "login_opn_chk_autologin", "login_btn_login",
                           "login_btn_regedit", "login_btn_forget_pwd"}));
    auto* remember = Find<COptionUI>("login_opn_chk_rember");
    remember->SetFocus();
    const bool remembered = remember->IsSelected();
    press(Qt::Key_Space);
    EXPECT_NE(remember->IsSelected(), remembered) << "Space turns the focused box";
    // Enter on the sign-in button does nothing here; Space presses it and signs in.
    Find("login_btn_login")->SetFocus();
    press(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(Find("login_btn_login")->IsEnabled()) << "Enter started a sign-in";
    press(Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << Tip("login_lab_tip_err_msg").toStdString();
    EXPECT_GT(m_window->UserId(), 0);

    OpenRegister();
    TypeIn(R("register_edit_user_name"), QStringLiteral("13900000009"));
    TypeIn(R("register_edit_sms_code"), QStringLiteral("123456"));
    TypeIn(R("register_edit_pwd"), QStringLiteral("secret1"));
    ASSERT_TRUE(Activate(*m_register));
    R("register_chk_agree")->SetFocus();
    press(Qt::Key_Space);
    EXPECT_TRUE(R<COptionUI>("register_chk_agree")->IsSelected()) << FocusedName().toStdString();
    EXPECT_EQ(walk(*m_register, {"register_edit_user_name", "register_edit_sms_code", "register_edit_pwd"}),
              QStringList({"register_btn_close", "register_edit_user_name", "register_edit_sms_code",
                           "register_btn_sms_code", "register_edit_pwd", "register_chk_agree",
                           "register_btn_user_agreement", "register_btn_privacy_policy",
                           "register_btn_submit", "register_btn_login", "register_btn_forget_pwd"}));

    OpenReset();
    TypeIn(F("forget_pwd_edit_user_name"), QStringLiteral("13900000009"));
    TypeIn(F("forget_edit_sms_code"), QStringLiteral("123456"));
    TypeIn(F("forget_pwd_edit_pwd"), QStringLiteral("secret1"));
    TypeIn(F("forget_pwd_edit_pwd_confirm"), QStringLiteral("secret1"));
    EXPECT_EQ(walk(*m_reset, {"forget_pwd_edit_user_name", "forget_edit_sms_code", "forget_pwd_edit_pwd",
                              "forget_pwd_edit_pwd_confirm"}),
              QStringList({"forget_pwd_btn_close", "forget_pwd_edit_user_name", "forget_edit_sms_code",
                           "forget_pwd_btn_sms_code", "forget_pwd_edit_pwd", "forget_pwd_edit_pwd_confirm",
                           "forget_pwd_btn_reset", "forget_pwd_btn_login", "forget_pwd_btn_register"}));
}

TEST_F(AccountWindowsTest, BrokenRepliesAndARefusedImSignInLeaveTheWindowReadyToTryAgain)
{
    Open();
    ASSERT_EQ(Admin("admin/fault", "path=/pc/pc-lg&count=1&body=malformed"), "200");
    SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
    ASSERT_TRUE(WaitForTip("login_lab_tip_err_msg"));
    EXPECT_EQ(Tip("login_lab_tip_err_msg"), QString());

    ASSERT_EQ(Admin("admin/fault", "path=/pc/pc-lg&count=1&body=empty"), "200");
    Click(Find("login_btn_login"));
    ASSERT_TRUE(WaitFor([&] { return Tip("login_lab_tip_err_msg") == QStringLiteral("远程连接异常"); }, 30s));

    ASSERT_EQ(Admin("admin/block", std::string("mobile=") + kDemoMobile + "&blocked=1"), "200");
    Click(Find("login_btn_login"));
    ASSERT_TRUE(
        WaitFor([&] { return Tip("login_lab_tip_err_msg") == ServiceProblem::kImSignInFailed; }, 30s));
    EXPECT_EQ(m_window->UserId(), 0) << "a sign-in whose IM step failed is no sign-in";
    EXPECT_TRUE(Find("login_btn_login")->IsEnabled());

    // The next click starts again from the sign-in request, and now gets through.
    ASSERT_EQ(Admin("admin/block", std::string("mobile=") + kDemoMobile + "&blocked=0"), "200");
    Click(Find("login_btn_login"));
    EXPECT_TRUE(WaitFor([&] { return Closed(); }, 30s));
}

// An IM service that never answers does not leave the window waiting: at the time limit (its
// timer message sent here instead of waiting 20 s) the sign-in counts as refused, and a late
// result changes nothing. Neither that nor closing the window while the IM step runs signs anyone
// in: no user id, no ticket, no remembered account.
TEST_F(AccountWindowsTest, ASilentImServiceEndsInARefusalAtTheTimeLimit)
{
    for (const bool closeMidway : {false, true}) {
        SCOPED_TRACE(closeMidway ? "closed while the IM step runs" : "time limit");
        ASSERT_EQ(Admin("admin/silent", std::string("mobile=") + kDemoMobile), "200");
        Open();
        const qsizetype started = ImSignInsStarted();
        SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
        ASSERT_TRUE(WaitFor([&] { return ImSignInsStarted() > started; }, 30s));
        QTest::qWait(200);
        EXPECT_FALSE(Find("login_btn_login")->IsEnabled()) << "waiting for the IM sign-in";
        if (closeMidway) {
            m_window->Close(1);
            ASSERT_TRUE(WaitFor([&] { return Closed(); }));
        } else {
            SendMessage(m_window->GetHWND(), WM_TIMER, TIMER_ID_IM_LOGIN);
            EXPECT_EQ(Tip("login_lab_tip_err_msg"), ServiceProblem::kImSignInFailed);
            EXPECT_TRUE(Find("login_btn_login")->IsEnabled());
            SendUserMessage<WM_USER_IM_LOGIN_OK>(m_window->GetHWND(), 1);
            EXPECT_FALSE(Closed()) << "a result after the time limit is not this sign-in's";
            m_window->Close(1);
            ASSERT_TRUE(WaitFor([&] { return Closed(); }));
        }
        EXPECT_EQ(m_window->UserId(), 0);
        EXPECT_EQ(m_window->Ticket(), "");
        EXPECT_FALSE(QFile::exists(s_folder->File("orva.ini")));
    }
}

// A user-config reply without a usable user id is a failed sign-in, not one with user id 0.
TEST_F(AccountWindowsTest, AUserConfigReplyWithoutAUserIdIsAFailedSignIn)
{
    Open();
    for (const char* reply : {R"({"status":200})", R"({"status":200,"id":0})", R"({"status":200,"id":-7})"}) {
        SCOPED_TRACE(reply);
        ASSERT_EQ(
            Admin("admin/fault", std::string("path=/uc/validate-user&count=1&body=given&text=") + reply),
            "200");
        const qsizetype started = ImSignInsStarted();
        SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
        ASSERT_TRUE(WaitForTip("login_lab_tip_err_msg"));
        EXPECT_EQ(Tip("login_lab_tip_err_msg"), QStringLiteral("登录失败"));
        EXPECT_EQ(ImSignInsStarted(), started) << "no IM sign-in for it";
        EXPECT_EQ(m_window->UserId(), 0);
    }
}

// While a sign-in is on its way the button stays disabled, whatever the student types, and a
// reply of an earlier try is dropped: the account remembered is the one that signed in.
TEST_F(AccountWindowsTest, ASignInInFlightCannotBeStartedTwiceOrMixedWithAnother)
{
    Open();
    Find<COptionUI>("login_opn_chk_rember")->Selected(true);
    ASSERT_EQ(Admin("admin/fault", "path=/pc/pc-lg&count=1&delay_ms=1500"), "200");
    SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
    EXPECT_FALSE(Find("login_btn_login")->IsEnabled());
    Type("login_edit_user_name", QStringLiteral("13700000055"));
    Type("login_edit_pwd", QStringLiteral("another"));
    EXPECT_FALSE(Find("login_btn_login")->IsEnabled()) << "editing a field does not start a second try";
    Click(Find("login_btn_login"));
    // A reply that belongs to no try of this window changes nothing.
    auto stale = std::make_unique<HttpReply>();
    stale->kind = "GetUserConfigByTicket";
    stale->responseCode = 200;
    stale->reply = R"({"status":200,"id":99})";
    stale->attempt = 0;
    SendUserMessage<WM_USER_HTTP_REPLY>(m_window->GetHWND(), std::move(stale));
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << Tip("login_lab_tip_err_msg").toStdString();
    EXPECT_GT(m_window->UserId(), 0);
    EXPECT_NE(m_window->UserId(), 99);
    ASSERT_TRUE(TestSupport::DrainKeyring());
    const QList<SavedUser> users = CConfigService::Instance().LoadUsers();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.front().userName, QString::fromLatin1(kDemoMobile));
    EXPECT_EQ(users.front().userPwd, QString::fromLatin1(kDemoPassword));
    EXPECT_FALSE(users.front().token.isEmpty());
}

TEST_F(AccountWindowsTest, TheLastAccountSignsInByItselfUnlessTheUserIsSwitchingAccounts)
{
    CConfigService& config = CConfigService::Instance();
    config.SaveUser({.userName = QString::fromLatin1(kDemoMobile),
                     .userPwd = QString::fromLatin1(kDemoPassword),
                     .userTicket = "old-ticket",
                     .appkey = "k",
                     .account = "a",
                     .token = "t",
                     .isRememberPwd = true,
                     .isAutoLogin = true});
    ASSERT_TRUE(TestSupport::DrainKeyring());
    const QByteArray saved = s_folder->Read("orva.ini");

    config.SetRelogin(QStringLiteral("1"));
    Open();
    EXPECT_EQ(Find("login_edit_user_name")->GetText(), QString::fromLatin1(kDemoMobile));
    ASSERT_TRUE(
        WaitFor([&] { return Find("login_edit_pwd")->GetText() == QString::fromLatin1(kDemoPassword); }));
    EXPECT_TRUE(Find("login_btn_login")->IsEnabled()) << "pre-filled credentials can sign in";
    EXPECT_TRUE(Find<COptionUI>("login_opn_chk_autologin")->IsSelected());
    EXPECT_FALSE(config.IsRelogin()) << "the switch is used up";
    QTest::qWait(300);
    EXPECT_FALSE(Closed()) << "no sign-in while switching accounts";
    m_window->Close(1);
    ASSERT_TRUE(WaitFor([&] { return Closed(); }));

    Open();
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << Tip("login_lab_tip_err_msg").toStdString();
    EXPECT_GT(m_window->UserId(), 0);
    EXPECT_EQ(s_folder->Read("orva.ini"), saved) << "an automatic sign-in does not rewrite the account";
}

// The list of remembered accounts: placed under the number field (above it near the bottom of
// the work area), a 30 px row per account + 6, and each choice closes it.
TEST_F(AccountWindowsTest, TheAccountListFillsForgetsAndCloses)
{
    CConfigService& config = CConfigService::Instance();
    config.SaveUser({.userName = "13700000001", .userPwd = "one", .isRememberPwd = true});
    config.SaveUser({.userName = "13700000002"});
    config.SaveUser(
        {.userName = "13700000003", .userPwd = "three", .isRememberPwd = true, .isAutoLogin = true});
    config.SetRelogin(QStringLiteral("1"));
    Open();
    auto* field = Find<COrvaEditUserName>("login_edit_user_name");
    const auto openList = [&] {
        SendUserMessage<WM_USER_SHOW_USER_LIST>(m_window->GetHWND());
        CLognComboxWnd* list = CLognComboxWnd::Current();
        EXPECT_NE(list, nullptr);
        return list;
    };
    const auto waitClosed = [] { return WaitFor([] { return CLognComboxWnd::Current() == nullptr; }); };

    CLognComboxWnd* list = openList();
    ASSERT_NE(list, nullptr);
    const QRect fieldRect(field->GetWidget()->mapToGlobal(QPoint(0, 0)), field->GetWidget()->size());
    EXPECT_EQ(list->GetWidget()->geometry(),
              QRect(fieldRect.left(), fieldRect.bottom() + 1, fieldRect.width(), 96));
    auto* rows = list->FindControl<CListUI>(QStringLiteral("list_user"));
    ASSERT_EQ(rows->GetCount(), 3);
    SaveToGallery(list->GetWidget(), "login_account_list");

    // Closes when it loses activation, changing nothing.
    SendMessage(list->GetHWND(), WM_ACTIVATE, WA_INACTIVE);
    ASSERT_TRUE(waitClosed());

    // A row without a remembered password empties the password field and sets both boxes.
    list = openList();
    ASSERT_NE(list, nullptr);
    rows = list->FindControl<CListUI>(QStringLiteral("list_user"));
    CControlUI* second = rows->GetItemAt(1);
    EXPECT_EQ(static_cast<CContainerUI*>(second)->GetItemAt(0)->GetText(), QStringLiteral("13700000002"));
    Click(second);
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(field->GetText(), QStringLiteral("13700000002"));
    EXPECT_EQ(Find("login_edit_pwd")->GetText(), QString());
    EXPECT_FALSE(Find<COptionUI>("login_opn_chk_rember")->IsSelected());

    // Delete forgets the account; the fields keep what they hold.
    list = openList();
    ASSERT_NE(list, nullptr);
    rows = list->FindControl<CListUI>(QStringLiteral("list_user"));
    Click(static_cast<CContainerUI*>(rows->GetItemAt(0))->GetItemAt(1));
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(field->GetText(), QStringLiteral("13700000002"));
    QStringList left;
    for (const SavedUser& user : config.LoadUsers()) {
        left << user.userName;
    }
    EXPECT_EQ(left, (QStringList{"13700000002", "13700000001"}));

    // A row with its password fills both fields, and Space signs in at once: the focus is on 登录.
    list = openList();
    ASSERT_NE(list, nullptr);
    rows = list->FindControl<CListUI>(QStringLiteral("list_user"));
    Click(rows->GetItemAt(1));
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(field->GetText(), QStringLiteral("13700000001"));
    EXPECT_TRUE(Find("login_btn_login")->IsEnabled());
    EXPECT_EQ(m_window->GetWidget()->focusWidget(), Find("login_btn_login")->GetWidget())
        << "the focus stayed in the number field";

    // Near the bottom of the work area the list opens above the field.
    const QRect area = m_window->GetWidget()->screen()->availableGeometry();
    m_window->GetWidget()->move(m_window->GetWidget()->x(),
                                area.bottom() -
                                    field->GetWidget()->mapTo(m_window->GetWidget(), QPoint(0, 0)).y() -
                                    field->GetWidget()->height() - 20);
    list = openList();
    ASSERT_NE(list, nullptr);
    const QPoint fieldTop = field->GetWidget()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(list->GetWidget()->geometry().bottom(), fieldTop.y() - 1);
    EXPECT_EQ(list->GetWidget()->height(), 66);
    list->Close(1);
    ASSERT_TRUE(waitClosed());
}

// Thirty remembered accounts: the list shows eight rows at a time and scrolls to every other one,
// and stays inside the work area.
TEST_F(AccountWindowsTest, ALongAccountListScrollsAndStaysOnTheScreen)
{
    CConfigService& config = CConfigService::Instance();
    for (int i = 0; i < 30; ++i) {
        config.SaveUser({.userName = QStringLiteral("137000001%1").arg(i, 2, 10, QLatin1Char('0')),
                         .userPwd = "pw",
                         .isRememberPwd = true});
    }
    ASSERT_TRUE(TestSupport::DrainKeyring());
    Open();
    SendUserMessage<WM_USER_SHOW_USER_LIST>(m_window->GetHWND());
    CLognComboxWnd* list = CLognComboxWnd::Current();
    ASSERT_NE(list, nullptr);
    const QRect place = list->GetWidget()->geometry();
    EXPECT_EQ(place.height(), CLognComboxWnd::kRowHeight * CLognComboxWnd::kMaxVisibleRows + 6);
    EXPECT_TRUE(list->GetWidget()->screen()->availableGeometry().contains(place));
    auto* rows = list->FindControl<CListUI>(QStringLiteral("list_user"));
    ASSERT_EQ(rows->GetCount(), 30);
    EXPECT_EQ(static_cast<CContainerUI*>(rows->GetItemAt(0))->GetItemAt(0)->GetText(),
              QStringLiteral("13700000129"))
        << "the current account comes first, in view";
    auto* area = qobject_cast<QScrollArea*>(rows->GetWidget());
    ASSERT_NE(area, nullptr);
    QTest::qWait(50);
    SaveToGallery(list->GetWidget(), "login_account_list_long");
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QWidget* last = rows->GetItemAt(29)->GetWidget();
    const QRect lastInView(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(area->viewport()->rect().contains(lastInView)) << "the last account is reachable";
    Click(rows->GetItemAt(29));
    ASSERT_TRUE(WaitFor([] { return CLognComboxWnd::Current() == nullptr; }));
    EXPECT_EQ(Find("login_edit_user_name")->GetText(), QStringLiteral("13700000100"));
    EXPECT_EQ(Find("login_edit_pwd")->GetText(), QStringLiteral("pw"));
    EXPECT_TRUE(Find("login_btn_login")->IsEnabled()) << "credentials filled from the list can sign in";
}

// A reply that arrives after the window closed reaches nothing and changes nothing.
TEST_F(AccountWindowsTest, ALateReplyForAClosedWindowChangesNothing)
{
    // The replies the log has seen so far (the suite's cases share its file).
    const auto replies = [] {
        qsizetype count = 0;
        for (const QByteArray& line : s_folder->Read("Log/Servdesk.log").split('\n')) {
            count += line.contains("ret:[1] response_code:[200]") && line.contains("/pc/pc-lg") ? 1 : 0;
        }
        return count;
    };
    const qsizetype before = replies();
    Open();
    ASSERT_EQ(Admin("admin/fault", "path=/pc/pc-lg&count=1&delay_ms=800"), "200");
    SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
    m_window->Close(1);
    ASSERT_TRUE(WaitFor([&] { return Closed(); }));
    // The reply comes, is logged on its way to the window, and finds none.
    ASSERT_TRUE(WaitFor([&] { return replies() > before; }, 10s));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->UserId(), 0);
    EXPECT_EQ(m_window->Ticket(), "");
    EXPECT_FALSE(QFile::exists(s_folder->File("orva.ini")));
}

// The whole log at its most detailed level holds none of the secrets of a sign-in, a registration
// and a reset.
TEST_F(AccountWindowsTest, TheLogHoldsNoPasswordTicketOrToken)
{
    Open();
    Find<COptionUI>("login_opn_chk_rember")->Selected(true);
    SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s));
    const SavedUser user = CConfigService::Instance().LoadUsers().front();
    // A registration sends a password and a ticket; a reset the new password twice and a ticket.
    ASSERT_TRUE(RegisterAccount("13700000077", QStringLiteral("regpass7")));
    ASSERT_TRUE(ResetPassword(kDemoMobile, QStringLiteral("logtest9")));
    ASSERT_TRUE(ResetPassword(kDemoMobile, QString::fromLatin1(kDemoPassword)));
    const QByteArray log = s_folder->Read("Log/Servdesk.log");
    for (const char* line : {"CLoginForm::OnPostLoginCallback", "CLoginForm::OnPostGetUserConfigCallback",
                             "CRegisterForm::OnPostValidateSmsCodeAndSetPwdCallback",
                             "CForgetPwdForm::OnPostReSetPasswdCallback"}) {
        EXPECT_TRUE(log.contains(line)) << line << ": the reply lines are written";
    }
    for (const QString& secret : {user.userPwd, user.userTicket, user.token, QStringLiteral("regpass7"),
                                  QStringLiteral("logtest9")}) {
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(log.contains(secret.toUtf8())) << secret.toStdString();
    }
}

// A new account from number, SMS code and password, then a sign-in with it; the service stores a
// tracking record for the opening and the "rfinish" record that rode inside the final request.
TEST_F(AccountWindowsTest, ARegistrationCreatesAnAccountThatSignsIn)
{
    const std::string mobile = "13512345678";
    RememberDemo();
    const Json::Value::ArrayIndex openedBefore = Tracks("register").size();
    OpenRegister();
    ASSERT_TRUE(WaitFor([&] { return Tracks("register").size() == openedBefore + 1; }));
    EXPECT_EQ(JsonReader::MemberOf(Tracks("register")[openedBefore], "mobile").asInt64(), -1);
    EXPECT_FALSE(R("register_btn_sms_code")->IsEnabled());
    EXPECT_FALSE(R("register_btn_submit")->IsEnabled());
    SaveToGallery(m_register->GetWidget(), "register_empty");

    TypeIn(R("register_edit_user_name"), QString::fromStdString(mobile));
    ASSERT_TRUE(R("register_btn_sms_code")->IsEnabled());
    Click(R("register_btn_sms_code"));
    ASSERT_TRUE(WaitFor([&] { return !SmsCode(mobile).empty(); }, 30s));
    ASSERT_TRUE(WaitFor([&] { return R("register_btn_sms_code")->GetText() == QStringLiteral("59s"); }, 5s));
    EXPECT_FALSE(R("register_btn_sms_code")->IsEnabled());

    TypeIn(R("register_edit_sms_code"), QString::fromStdString(SmsCode(mobile)));
    TypeIn(R("register_edit_pwd"), QStringLiteral("abc123"));
    EXPECT_FALSE(R("register_btn_submit")->IsEnabled()) << "the agreement is not ticked";
    EXPECT_EQ(R("register_btn_submit")->GetToolTip(), QStringLiteral("请先阅读并同意用户协议"));
    Click(R("register_chk_agree"));
    ASSERT_TRUE(R("register_btn_submit")->IsEnabled());
    EXPECT_EQ(R("register_btn_submit")->GetToolTip(), QString());
    SaveToGallery(m_register->GetWidget(), "register_countdown");
    // A changed number after the code was sent does not change the number registered.
    TypeIn(R("register_edit_user_name"), QStringLiteral("13900000000"));
    Click(R("register_btn_submit"));
    ASSERT_TRUE(WaitFor([&] { return !m_register->GetHWND().IsWindow(); }, 30s))
        << R<CLabelUI>("register_lab_tip_err_msg")->GetText().toStdString();
    EXPECT_TRUE(WaitFor([&] { return OwnerGot(WM_USER_REGISTER_OK); }));
    const Json::Value finished = Tracks("rfinish");
    ASSERT_GE(finished.size(), 1U);
    EXPECT_EQ(JsonReader::MemberOf(finished[finished.size() - 1], "mobile").asInt64(), 13512345678);

    EXPECT_EQ(m_register->ProvenNumber(), QString::fromStdString(mobile));

    // The login window that follows opens on the new number and leaves the remembered account
    // that would sign in by itself alone.
    m_owner.messages.clear();
    Open(m_register->ProvenNumber());
    EXPECT_EQ(Find("login_edit_user_name")->GetText(), QString::fromStdString(mobile));
    EXPECT_EQ(Find("login_edit_pwd")->GetText(), QString());
    QTest::qWait(500);
    ASSERT_FALSE(Closed()) << "no sign-in by itself after a registration";
    Type("login_edit_pwd", QStringLiteral("abc123"));
    Click(Find("login_btn_login"));
    EXPECT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << Tip("login_lab_tip_err_msg").toStdString();
    EXPECT_GT(m_window->UserId(), 0);
}

TEST_F(AccountWindowsTest, RegistrationRefusalsAreShownWhereTheyBelong)
{
    OpenRegister();
    struct Case
    {
        const char* name;
        QString number;
        const char* label;
        QString text;
        bool sends;
    };
    const Case numbers[] = {
        {"inner space", "138 0000000", "register_lab_tip_err_account", "您填写的手机号格式错误", false},
        {"already registered (305)", kDemoMobile, "register_lab_tip_err_account", "此手机号已经注册过了",
         true},
        {"a fraction the service refuses (201)", "1.381234567", "register_lab_tip_err_account",
         "您填写的手机号格式错误", true},
    };
    for (const Case& row : numbers) {
        SCOPED_TRACE(row.name);
        static_cast<COrvaEditPasswd*>(R("register_edit_user_name"))->SetText(row.number);
        R("register_btn_sms_code")->SetEnabled(true);
        R("register_btn_sms_code")->SetFocus();
        Click(R("register_btn_sms_code"));
        if (row.sends) {
            ASSERT_TRUE(WaitFor([&] { return R(row.label)->IsVisible(); }, 30s));
        }
        EXPECT_EQ(R<CLabelUI>(row.label)->GetText(), row.text);
        EXPECT_EQ(R("register_edit_user_name")->GetAttribute(QStringLiteral("bordercolor")),
                  QStringLiteral("#FFFF0000"));
    }

    // A code asked for again too soon (416), then a wrong code (209): both under the code.
    const std::string mobile = "13600000001";
    TypeIn(R("register_edit_user_name"), QString::fromStdString(mobile));
    Click(R("register_btn_sms_code"));
    ASSERT_TRUE(WaitFor([&] { return !SmsCode(mobile).empty(); }, 30s));
    ASSERT_TRUE(WaitFor([&] {
        return static_cast<COrvaEditField*>(R("register_edit_sms_code"))->GetEdit()->IsFocused();
    })) << "the code is on its way: typing goes to its field";
    R("register_btn_sms_code")->SetEnabled(true);
    Click(R("register_btn_sms_code"));
    ASSERT_TRUE(WaitFor([&] { return R("register_lab_tip_err_sms_code")->IsVisible(); }, 30s));
    EXPECT_EQ(R<CLabelUI>("register_lab_tip_err_sms_code")->GetText(), QStringLiteral("发送验证码频率过高"));
    TypeIn(R("register_edit_sms_code"), QStringLiteral("000000"));
    TypeIn(R("register_edit_pwd"), QStringLiteral("abc123"));
    Click(R("register_chk_agree"));
    Click(R("register_btn_submit"));
    ASSERT_TRUE(WaitFor([&] { return R("register_lab_tip_err_sms_code")->IsVisible(); }, 30s));
    EXPECT_EQ(R<CLabelUI>("register_lab_tip_err_sms_code")->GetText(), QStringLiteral("验证码错误"));
    EXPECT_TRUE(R("register_btn_submit")->IsEnabled());
    ExpectToBeTypedOver(static_cast<COrvaEditField*>(R("register_edit_sms_code")));
    SaveToGallery(m_register->GetWidget(), "register_error_code");

    // The submit checks, in their order: code before password, length before characters.
    struct Submit
    {
        const char* name;
        QString code;
        QString password;
        const char* label;
        QString text;
    };
    const Submit submits[] = {
        {"code of letters", "abcdef", "abc123", "register_lab_tip_err_sms_code", "验证码为6位数字"},
        {"short password", "123456", "abc12", "register_lab_tip_err_msg", "请填写一个6位以上的密码"},
        {"other characters", "123456", "abc_123456", "register_lab_tip_err_msg", "密码只能由数字和字母构成"},
    };
    for (const Submit& row : submits) {
        SCOPED_TRACE(row.name);
        static_cast<COrvaEditPasswd*>(R("register_edit_sms_code"))->SetText(row.code);
        static_cast<COrvaEditPasswd*>(R("register_edit_pwd"))->SetText(row.password);
        R("register_btn_submit")->SetEnabled(true);
        Click(R("register_btn_submit"));
        EXPECT_EQ(R<CLabelUI>(row.label)->GetText(), row.text);
        EXPECT_TRUE(R(row.label)->IsVisible());
    }
    SaveToGallery(m_register->GetWidget(), "register_error");
}

// The resend countdown, driven by posting its ticks: a second less per tick down to 1s, then
// "重新发送" and the count back at 60. The count is one for the process: a window closed during a
// countdown leaves it where it was for the next window.
TEST_F(AccountWindowsTest, TheResendCountdownCountsDownAndEnablesTheButtonAgain)
{
    OpenRegister();
    const int start = CRegisterForm::RemainingSeconds();
    ASSERT_GT(start, 1);
    const WindowHandle window = m_register->GetHWND();
    SendUserMessage<WM_USER_COUNTDOWN_TICK>(window);
    EXPECT_EQ(R("register_btn_sms_code")->GetText(), QString::number(start - 1) + QLatin1Char('s'));
    EXPECT_FALSE(R("register_btn_sms_code")->IsEnabled());
    for (int left = start - 1; left > 1; --left) {
        SendUserMessage<WM_USER_COUNTDOWN_TICK>(window);
    }
    EXPECT_EQ(R("register_btn_sms_code")->GetText(), QStringLiteral("1s"));
    SendUserMessage<WM_USER_COUNTDOWN_TICK>(window);
    EXPECT_EQ(R("register_btn_sms_code")->GetText(), QStringLiteral("重新发送"));
    EXPECT_TRUE(R("register_btn_sms_code")->IsEnabled());
    EXPECT_EQ(CRegisterForm::RemainingSeconds(), CRegisterForm::kCountdownSeconds);
}

// A reset with the code the service sent: the old password is refused afterwards and the new one
// signs in. (The demo account gets its password back at the end.)
// The process of the keyring this test runs on (with-keyring.sh's own), by its bus name.
pid_t KeyringDaemon()
{
    QProcess ask;
    ask.start("dbus-send",
              {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
    if (!ask.waitForFinished(10000)) {
        return 0;
    }
    const QList<QByteArray> words = ask.readAllStandardOutput().simplified().split(' ');
    return words.size() >= 2 && words.at(words.size() - 2) == "uint32" ? words.last().toInt() : 0;
}

// A remembered password kept in the keyring: the window opens at once from the file, whatever the
// keyring does, and fills the password (and signs in by itself) when the keyring answers.
TEST_F(AccountWindowsTest, AKeyringThatIsSlowNeverHoldsUpTheWindow)
{
    ASSERT_EQ(qgetenv("EXAMORA_OWN_KEYRING"), "1") << "on a keyring of the test's own only";
    RememberDemo();
    const pid_t daemon = KeyringDaemon();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    Open();
    const bool stillReading = CredentialCache::Instance().Lookup(QString::fromLatin1(kDemoMobile)) ==
                              CredentialCache::Known::Unknown;
    const QString number = Find("login_edit_user_name")->GetText();
    const QString password = Find("login_edit_pwd")->GetText();
    const bool enabled = Find("login_btn_login")->IsEnabled();
    kill(daemon, SIGCONT);
    EXPECT_TRUE(stillReading) << "the window opened while the keyring was still being asked";
    EXPECT_EQ(number, QString::fromLatin1(kDemoMobile));
    EXPECT_EQ(password, QString());
    EXPECT_FALSE(enabled);
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << "signed in by itself once the password came";
    EXPECT_GT(m_window->UserId(), 0);
}

// When no store answers with a password (the keyring stops answering, or there is no session bus
// at all) the remembered account is pre-filled without one and never signs in by itself.
TEST_F(AccountWindowsTest, WithoutItsPasswordARememberedAccountNeverSignsInByItself)
{
    RememberDemo();
    for (const bool noBus : {false, true}) {
        SCOPED_TRACE(noBus ? "no session bus" : "a keyring that does not answer");
        CredentialCache::Instance().Clear();
        const pid_t daemon = noBus ? 0 : KeyringDaemon();
        if (!noBus) {
            ASSERT_GT(daemon, 0);
            ASSERT_EQ(kill(daemon, SIGSTOP), 0);
        }
        std::optional<TestSupport::ScopedEnv> busGone;
        std::optional<TestSupport::ScopedEnv> runtimeGone;
        if (noBus) {
            busGone.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
            runtimeGone.emplace("XDG_RUNTIME_DIR", std::nullopt);
        }
        Open();
        // Past the keyring's deadline for the whole read.
        QTest::qWait(CredentialCache::kReadDeadlineMs + 700);
        const bool closed = Closed();
        const QString password = Find("login_edit_pwd")->GetText();
        const bool tip =
            Find("login_lab_tip_err_msg")->IsVisible() || Find("login_lab_tip_err_account")->IsVisible();
        if (!noBus) {
            kill(daemon, SIGCONT);
        }
        ASSERT_FALSE(closed);
        EXPECT_EQ(Find("login_edit_user_name")->GetText(), QString::fromLatin1(kDemoMobile));
        EXPECT_EQ(password, QString());
        EXPECT_FALSE(tip) << "nothing was sent, so nothing was refused";
        EXPECT_TRUE(Find<COptionUI>("login_opn_chk_rember")->IsSelected());
        m_window->Close(1);
        ASSERT_TRUE(WaitFor([&] { return Closed(); }));
        ASSERT_TRUE(TestSupport::DrainKeyring());
    }
}

TEST_F(AccountWindowsTest, AResetReplacesThePassword)
{
    // The reset window takes the number typed in the login window.
    OpenReset(QString::fromLatin1(kDemoMobile));
    EXPECT_EQ(F("forget_pwd_edit_user_name")->GetText(), QString::fromLatin1(kDemoMobile));
    EXPECT_TRUE(F("forget_pwd_btn_sms_code")->IsEnabled());
    m_reset->Close(1);
    ASSERT_TRUE(WaitFor([&] { return !m_reset->GetHWND().IsWindow(); }));

    RememberDemo();
    ASSERT_TRUE(ResetPassword(kDemoMobile, QStringLiteral("newpass1")));
    EXPECT_TRUE(OwnerGot(WM_USER_RESET_PWD_OK));
    ASSERT_TRUE(TestSupport::DrainKeyring());

    // The window after the reset shows the account with its new password and waits; the next
    // automatic sign-in uses the new password.
    Open(m_reset->ProvenNumber());
    EXPECT_EQ(Find("login_edit_user_name")->GetText(), QString::fromLatin1(kDemoMobile));
    EXPECT_EQ(Find("login_edit_pwd")->GetText(), QStringLiteral("newpass1"));
    QTest::qWait(500);
    ASSERT_FALSE(Closed()) << "no sign-in by itself after a reset";
    m_window->Close(1);
    ASSERT_TRUE(WaitFor([&] { return Closed(); }));
    CredentialCache::Instance().Clear();
    Open();
    ASSERT_TRUE(WaitFor([&] { return Closed(); }, 30s)) << Tip("login_lab_tip_err_msg").toStdString();
    EXPECT_GT(m_window->UserId(), 0);
    CConfigService::Instance().DeleteUser(QString::fromLatin1(kDemoMobile));

    Open();
    SignIn(QString::fromLatin1(kDemoMobile), QString::fromLatin1(kDemoPassword));
    ASSERT_TRUE(WaitForTip("login_lab_tip_err_msg"));
    EXPECT_EQ(Tip("login_lab_tip_err_msg"), QStringLiteral("账号或密码输入错误！"));
    SignIn(QString::fromLatin1(kDemoMobile), QStringLiteral("newpass1"));
    EXPECT_TRUE(WaitFor([&] { return Closed(); }, 30s));

    EXPECT_TRUE(ResetPassword(kDemoMobile, QString::fromLatin1(kDemoPassword)));
}

TEST_F(AccountWindowsTest, ResetRefusalsAreShownWhereTheyBelong)
{
    OpenReset();
    EXPECT_FALSE(F("forget_pwd_btn_reset")->IsEnabled());
    SaveToGallery(m_reset->GetWidget(), "reset_empty");
    // An unknown number is refused by the service (402), under the number.
    TypeIn(F("forget_pwd_edit_user_name"), QStringLiteral("13999999999"));
    Click(F("forget_pwd_btn_sms_code"));
    ASSERT_TRUE(WaitFor([&] { return F("forget_pwd_lab_tip_err_account")->IsVisible(); }, 30s));
    EXPECT_EQ(F<CLabelUI>("forget_pwd_lab_tip_err_account")->GetText(),
              QStringLiteral("账号不存在，请注册后重试"));
    EXPECT_TRUE(F("forget_pwd_btn_sms_code")->IsEnabled());

    struct Case
    {
        const char* name;
        QString code;
        QString password;
        QString confirm;
        const char* label;
        QString text;
    };
    const Case cases[] = {
        {"short code", "12345", "abc123", "abc123", "forget_lab_tip_err_sms_code", "验证码为6位数字"},
        {"short password", "abcdef", "abc12", "abc12", "forget_pwd_lab_tip_err_msg",
         "请填写一个6位以上的密码"},
        {"other characters", "abcdef", "abc_123", "abc_124", "forget_pwd_lab_tip_err_msg_confirm",
         "密码只能由数字和字母构成"},
        {"case differs", "abcdef", "abc123", "ABC123", "forget_pwd_lab_tip_err_msg_confirm",
         "请输入相同的密码"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TypeIn(F("forget_edit_sms_code"), row.code);
        TypeIn(F("forget_pwd_edit_pwd"), row.password);
        TypeIn(F("forget_pwd_edit_pwd_confirm"), row.confirm);
        ASSERT_TRUE(F("forget_pwd_btn_reset")->IsEnabled()) << "all four fields are filled";
        Click(F("forget_pwd_btn_reset"));
        EXPECT_TRUE(F(row.label)->IsVisible());
        EXPECT_EQ(F<CLabelUI>(row.label)->GetText(), row.text);
    }
    SaveToGallery(m_reset->GetWidget(), "reset_error");
}

} // namespace
