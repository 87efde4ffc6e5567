// The main window on the real toolkit and web engine, offscreen: its menus and where they sit,
// close and the notification area, the IM session's handlers, the openers' rule for a window that
// is still open, and the home button on an exam page.
#include "CapturingSink.h"
#include "GuiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include "account/ForgetPwdForm.h"
#include "account/LoginForm.h"
#include "diag/Log.h"
#include "dialogs/MessageBoxTip.h"
#include "dialogs/SoundCheck.h"
#include "im/NimTypes.h"
#include "im/SDKInstance.h"
#include "mainwnd/MainForm.h"
#include "mainwnd/TrayBackend.h"
#include "mainwnd/TrayIcon.h"
#include "mainwnd/WebPage.h"
#include "mainwnd/WindowPlacement.h"
#include "mainwnd/WkeWebkitUI.h"
#include "messages/PageRequest.h"
#include "messages/WindowMessages.h"
#include "service/OrvaManager.h"
#include "settings/ConfigService.h"
#include "ui/ButtonUI.h"
#include "ui/ControlFactory.h"
#include "ui/FocusRing.h"
#include "ui/MenuCommand.h"
#include "ui/MenuWnd.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

// The login window reads the remembered accounts' keyring entries: from a keyring of the test's own.
extern "C" bool ExamoraTestNeedsOwnKeyring()
{
    return true;
}

using namespace GuiTestSupport;
using TestSupport::TempFolder;
using TestSupport::WaitFor;
using namespace std::chrono_literals;

namespace {

// The notification area as the tests see it.
class FakeTray final : public TrayBackend
{
public:
    [[nodiscard]] bool IsAvailable() const override { return available; }
    bool Add(const QIcon&, const QString& text) override
    {
        ++adds;
        shown = true;
        tip = text;
        return true;
    }
    void Modify(const QIcon&, const QString& text) override { tip = text; }
    void Remove() override { shown = false; }
    void ShowMessage(const QString& title, const QString& text, const QIcon&) override
    {
        balloons.emplace_back(title, text);
    }

    bool available = true;
    bool shown = false;
    int adds = 0;
    QString tip;
    std::vector<std::pair<QString, QString>> balloons;
};

// Closes any modal box that comes up while it lives, and counts them: a handler that should show
// nothing is caught showing something instead of hanging the test.
class BoxWatch
{
public:
    BoxWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
                ++boxes;
                if (CControlUI* no =
                        CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_no"))) {
                    Click(no);
                }
            }
        });
        m_timer.start();
    }
    int boxes = 0;

private:
    QTimer m_timer;
};

const std::string kExamPage =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>exam</title></head><body>exam</body></html>";

class MainWindowTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CControlFactory::GetInstance()->RegistControl(QStringLiteral("CWkeWebkitUI"), &CreateWkeWebkitUI);
        auto tray = std::make_unique<FakeTray>();
        s_tray = tray.get();
        TrayIcon::Get().SetBackend(std::move(tray));
        s_server = new LoopbackHttpServer([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.contentType = "text/html; charset=utf-8";
            response.body = kExamPage;
            return response;
        });
    }
    static void TearDownTestSuite() { delete s_server; }

    MainWindowTest()
    {
        s_tray->available = true;
        s_tray->balloons.clear();
        static_cast<void>(CConfigService::Instance().SetWinHide(QStringLiteral("OrvaWinHide"), false));
        m_form->Create(WindowHandle(), QStringLiteral("Examora"), WS_APP_STYLE, WS_EX_APP_STYLE);
        m_form->CenterWindow();
        m_form->ShowWindow(true, true);
    }
    ~MainWindowTest() override
    {
        m_form->GetWidget()->hide();
        // The window's object goes with the test; its native window first.
        delete m_form->GetWidget();
        delete m_form;
    }

    [[nodiscard]] QWidget* Widget() const { return m_form->GetWidget(); }

    // Runs script in the main window's page and returns its value.
    QVariant Evaluate(const QString& script)
    {
        QVariant value;
        bool done = false;
        m_form->WebView()->Page()->runJavaScript(script, [&](const QVariant& result) {
            value = result;
            done = true;
        });
        WaitFor([&] { return done; }, 10s);
        return value;
    }

    // Loads address in the main window's view and waits until it is the page scripts run in (the
    // view reports the new address as soon as the navigation starts, while the old document may
    // still be the one there).
    [[nodiscard]] bool LoadPage(const QString& address)
    {
        m_form->WebView()->LoadUrl(address);
        const QString loaded =
            QStringLiteral("location.href === '%1' && document.readyState === 'complete'").arg(address);
        return WaitFor([&] { return Evaluate(loaded).toBool(); }, 20s);
    }

    static FakeTray* s_tray;
    static LoopbackHttpServer* s_server;
    CMainForm* m_form = new CMainForm;
};

FakeTray* MainWindowTest::s_tray = nullptr;
LoopbackHttpServer* MainWindowTest::s_server = nullptr;

TEST_F(MainWindowTest, OpensOnTheQuestionBankHomeWithItsIconInTheTray)
{
    CWkeWebkitUI* web = m_form->WebView();
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->GetHomeUrl().endsWith(QLatin1String("/Simulation/Subjects/31")))
        << web->GetHomeUrl().toStdString();
    EXPECT_TRUE(web->GetHomeUrl().startsWith(web->GetBaseUrl()));
    EXPECT_EQ(web->Page()->profile()->httpUserAgent().left(34),
              QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS"));
    EXPECT_TRUE(s_tray->shown);
    EXPECT_EQ(s_tray->tip, QStringLiteral("Examora"));
    EXPECT_GE(Widget()->minimumWidth(), 800);
    for (const char* name : {"main_btn_home", "main_btn_refresh", "main_btn_set", "main_btn_min",
                             "main_btn_max", "main_btn_close"}) {
        ASSERT_NE(m_form->FindControl(QString::fromLatin1(name)), nullptr) << name;
        EXPECT_TRUE(m_form->FindControl(QString::fromLatin1(name))->IsVisible()) << name;
    }
    EXPECT_FALSE(m_form->FindControl(QStringLiteral("main_btn_restore"))->IsVisible());
    SaveToGallery(Widget(), QStringLiteral("main-window"));
}

// The keyboard starts on the page, where the student works; no title bar button is marked as
// focused by a ring nobody asked for.
TEST_F(MainWindowTest, TheKeyboardStartsOnThePage)
{
    QWebEngineView* view = m_form->WebView()->View();
    ASSERT_TRUE(LoadPage(QString::fromStdString(s_server->Url("Simulation/Subjects/31"))));
    Evaluate(QStringLiteral("window.keys = 0; addEventListener('keydown', () => ++window.keys)"));
    QWidget* focused = Widget()->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == view || view->isAncestorOf(focused)) << focused->metaObject()->className();
    EXPECT_EQ(m_form->GetPaintManager().GetFocusRing()->Target(), nullptr);
    // A key the window gets goes to the page.
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_TRUE(WaitFor([&] { return Evaluate(QStringLiteral("window.keys")).toInt() > 0; }));
}

TEST_F(MainWindowTest, TheSettingsMenuSitsUnderItsButtonAndOffersSignIn)
{
    auto* set = m_form->FindControl<CButtonUI>(QStringLiteral("main_btn_set"));
    Click(set);
    CMenuWnd* menu = m_form->SettingsMenu();
    ASSERT_NE(menu, nullptr);
    const QWidget* button = set->GetWidget();
    EXPECT_EQ(menu->GetWidget()->pos(),
              button->mapToGlobal(QPoint(button->width() / 2 - 58, button->height() - 6)));
    for (const char* name :
         {"lgoin_menu_login", "lgoin_menu_sysset", "lgoin_main_menu_aboutus", "lgoin_main_menu_quit"}) {
        EXPECT_NE(menu->FindControl(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_EQ(menu->FindControl(QStringLiteral("change_main_menu_change")), nullptr);
    SaveToGallery(menu->GetWidget(), QStringLiteral("main-settings-menu"));

    // An entry opens its window modally; the menu is gone by then.
    QString opened;
    ScheduleWhileModal([&] {
        opened = QApplication::activeModalWidget()->windowTitle();
        QApplication::activeModalWidget()->close();
    });
    Click(menu->FindControl(QStringLiteral("lgoin_main_menu_aboutus")));
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringLiteral("关于Examora"));
    EXPECT_TRUE(WaitFor([&] { return m_form->SettingsMenu() == nullptr; }));
}

TEST_F(MainWindowTest, TheTrayMenuOpensAboveThePointAndStaysOnTheDesktop)
{
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    m_form->ShowTrayMenu(200, 500);
    CMenuWnd* menu = m_form->TrayMenu();
    ASSERT_NE(menu, nullptr);
    const QRect near = menu->GetWidget()->geometry();
    EXPECT_EQ(near.bottomLeft() + QPoint(0, 1), QPoint(200, 500));
    for (const char* name : {"menu_try_home", "menu_try_syset", "menu_try_out"}) {
        EXPECT_NE(menu->FindControl(QString::fromLatin1(name)), nullptr) << name;
    }
    SaveToGallery(menu->GetWidget(), QStringLiteral("tray-menu"));

    const int x = desktop.right() - 10;
    m_form->ShowTrayMenu(x, 500);
    const QRect edge = m_form->TrayMenu()->GetWidget()->geometry();
    EXPECT_LE(edge.right(), desktop.right());
    EXPECT_EQ(edge.right() + 1, x);
    // Near the top of the desktop (a panel up there) it opens below the point.
    m_form->ShowTrayMenu(200, desktop.top() + 10);
    EXPECT_EQ(m_form->TrayMenu()->GetWidget()->geometry().topLeft(), QPoint(200, desktop.top() + 10));
    // The tray's right click opens it too.
    m_form->TrayMenu()->Close(0);
    s_tray->onMouse(TrayBackend::Mouse::RightUp);
    EXPECT_NE(m_form->TrayMenu(), nullptr);
}

TEST_F(MainWindowTest, CloseHidesInTheTrayWhenAskedAndMinimisesWhenThereIsNoTray)
{
    // Without the preference a close would end the client: that is the end-to-end tests' part.
    ASSERT_TRUE(CConfigService::Instance().SetWinHide(QStringLiteral("OrvaWinHide"), true));
    SendMessage(m_form->GetHWND(), WM_CLOSE);
    EXPECT_FALSE(Widget()->isVisible());
    EXPECT_TRUE(s_tray->shown);
    // The first hide of a run says where the client went; one click brings it back, as a double
    // click does.
    ASSERT_TRUE(WaitFor([&] { return !s_tray->balloons.empty(); }));
    EXPECT_TRUE(s_tray->balloons.back().second.contains(QStringLiteral("仍在运行")));
    s_tray->onMouse(TrayBackend::Mouse::LeftUp);
    EXPECT_TRUE(Widget()->isVisible());
    SendMessage(m_form->GetHWND(), WM_CLOSE);
    ASSERT_FALSE(Widget()->isVisible());
    s_tray->onMouse(TrayBackend::Mouse::LeftDoubleClick);
    EXPECT_TRUE(Widget()->isVisible());
    WaitFor([] { return false; }, 200ms);
    EXPECT_EQ(s_tray->balloons.size(), 1U) << "once a run";

    SendMessage(m_form->GetHWND(), WM_CLOSE);
    ASSERT_FALSE(Widget()->isVisible());
    PostMessage(m_form->GetHWND(), WM_MENU_COMMAND, 0, 0,
                std::make_unique<MenuCommand>(MenuCommand{"menu_try_home"}));
    EXPECT_TRUE(WaitFor([&] { return Widget()->isVisible(); }));

    // No notification area: hiding would leave the window out of reach.
    s_tray->available = false;
    SendMessage(m_form->GetHWND(), WM_CLOSE);
    EXPECT_TRUE(Widget()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return Widget()->isMinimized(); }));
    m_form->ShowFromTray();
    EXPECT_FALSE(Widget()->isMinimized());
}

TEST_F(MainWindowTest, TheTrayComesBackWithTheNotificationArea)
{
    const int adds = s_tray->adds;
    // The desktop says that a notification area started (a panel restart): the icon is added
    // anew, with its tip, at once.
    ASSERT_TRUE(s_tray->onAreaStarted);
    s_tray->onAreaStarted();
    EXPECT_GT(s_tray->adds, adds);
    EXPECT_EQ(s_tray->tip, QStringLiteral("Examora"));
}

// A short outage goes unmentioned but for the balloon of the restored channel; one that lasts is
// shown in the title bar and the tray until the channel is back.
TEST_F(MainWindowTest, ImEventsFromTheLibrarysThreadShowALastingOutage)
{
    const nim::SDKInstance::Registered handlers = nim::SDKInstance::Get().Callbacks();
    ASSERT_TRUE(handlers.disconnect && handlers.relogin && handlers.kickout && handlers.receiveMany);
    CControlUI* lost = m_form->FindControl(QStringLiteral("main_lbl_channel"));
    ASSERT_NE(lost, nullptr);
    std::thread library([&] {
        handlers.disconnect();
        handlers.relogin(nim::LoginRes{200, 3, true, false});
        handlers.relogin(nim::LoginRes{200, 3, false, false}); // a first sign-in, not a restored one
        handlers.disconnect();
    });
    library.join();
    ASSERT_TRUE(WaitFor([&] { return s_tray->balloons.size() == 2; }));
    EXPECT_EQ(s_tray->balloons[0], std::make_pair(QStringLiteral("Examora"), QStringLiteral("恢复通讯")));
    EXPECT_EQ(s_tray->balloons[1], std::make_pair(QStringLiteral("Examora"), QStringLiteral("您已断线")));
    EXPECT_TRUE(lost->IsVisible());
    EXPECT_TRUE(lost->GetText().contains(QStringLiteral("正在重新连接"))) << lost->GetText().toStdString();

    std::thread back([&] { handlers.relogin(nim::LoginRes{200, 3, true, false}); });
    back.join();
    ASSERT_TRUE(WaitFor([&] { return !lost->IsVisible(); }));
    EXPECT_EQ(s_tray->balloons.size(), 3U);

    // Texts are cut to what a balloon holds, never inside a character.
    const QString emoji = QStringLiteral("\U0001F600");
    EXPECT_EQ(TrayIcon::Cut(QString(254, QLatin1Char('a')) + emoji, TrayIcon::kBalloonTextLength).size(),
              254);
    EXPECT_EQ(TrayIcon::Cut(QString(300, QLatin1Char('a')), TrayIcon::kBalloonTextLength).size(), 255);
    EXPECT_EQ(TrayIcon::Cut(QStringLiteral("短"), TrayIcon::kTipLength), QStringLiteral("短"));
}

TEST_F(MainWindowTest, NoticesForAnotherSessionLeaveTheClientRunning)
{
    auto sink = std::make_shared<CapturingSink>();
    Log::Install(sink, 6);
    m_form->Im().SetTicket("TICKET-1");
    const auto notice = [](const std::string& json) {
        return nim::IMMessage{COrvaManager::UrlEncode(json), "", ""};
    };
    const nim::SDKInstance::Registered handlers = nim::SDKInstance::Get().Callbacks();
    BoxWatch watch;
    std::thread library([&] {
        handlers.receiveMany({
            nim::IMMessage{"a=1&b=2", "", ""},
            notice("[1,2]"),
            notice(R"({"res":"notice","msg":"hi","logoutTicket":"TICKET-1"})"),
            notice(R"({"res":"logout","msg":"bye","logoutTicket":"TICKET-2"})"),
            notice(R"({"res":"uppwd","msg":"bye","logoutTicket":""})"),
        });
    });
    library.join();
    ASSERT_TRUE(WaitFor([&] {
        const auto messages = sink->Messages();
        return std::count(messages.begin(), messages.end(), "IM receive Message: msgDecode[bye]") == 2;
    }));
    WaitFor([] { return false; }, 200ms);
    EXPECT_EQ(watch.boxes, 0);
    EXPECT_TRUE(Widget()->isVisible());
    std::vector<std::string> decoded;
    for (const std::string& message : sink->Messages()) {
        if (message.starts_with("IM receive Message")) {
            decoded.push_back(message);
        }
    }
    EXPECT_EQ(decoded.front(), "IM receive Messages: size:[5]");
    EXPECT_EQ(decoded.at(1), "IM receive Message: szMsgDecode[a=1&b=2]");
    // Each of the three well-formed notices had its text read; none named this session.
    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), "IM receive Message: msgDecode[bye]"), 2);
    m_form->Im().SetTicket("");
}

TEST_F(MainWindowTest, ASecondSignInRequestBringsTheOpenLoginWindowForward)
{
    CLoginForm* first = nullptr;
    CLoginForm* during = nullptr;
    bool visible = false;
    ScheduleWhileModal([&] {
        first = m_form->LoginForm();
        auto request = std::make_unique<PageRequest>();
        request->subjectId = 1;
        PostUserMessage<WM_USER_LOGIN>(m_form->GetHWND(), std::move(request));
        PostUserMessage<WM_USER_SHOW_LOGIN>(m_form->GetHWND());
        WaitFor([] { return false; }, 300ms);
        during = m_form->LoginForm();
        visible = first != nullptr && first->GetWidget() != nullptr && first->GetWidget()->isVisible();
        first->Close(0);
    });
    PostUserMessage<WM_USER_SHOW_LOGIN>(m_form->GetHWND());
    ASSERT_TRUE(WaitFor([&] { return first != nullptr && !m_form->LoginForm()->GetHWND().IsWindow(); }));
    EXPECT_EQ(during, first);
    EXPECT_TRUE(visible);
    EXPECT_EQ(m_form->UserId(), 0);
    EXPECT_EQ(m_form->WebView()->GetUserId(), 0);
}

// On whatever screen the test runs (800x600 here, 1024x600 and 1600x1000 at scale 2 in their own
// runs) the title bar and its buttons are within reach: fitted to the screen, or maximised when even
// the minimum size does not fit. A place from a larger screen comes back fitted; the size and state
// the student chose come back as they were.
TEST_F(MainWindowTest, TheWindowFitsTheScreenAndKeepsThePlaceTheStudentChose)
{
    CConfigService& config = CConfigService::Instance();
    const QRect available = Widget()->screen()->availableGeometry();
    ASSERT_TRUE(config.WriteRegistryString(WindowPlacement::kKey, WindowPlacement::kValue,
                                           QStringLiteral("-400,-280,2400,1560,0")));
    m_form->PlaceOnScreen();
    const bool fits =
        available.width() >= CMainForm::kMinWidth && available.height() >= CMainForm::kMinHeight;
    EXPECT_EQ(m_form->StartsMaximized(), !fits);
    EXPECT_TRUE(available.contains(Widget()->frameGeometry())) << "the whole window is on the screen";
    // A change of the screens (here: the screen says its free area changed) brings it back.
    if (!m_form->StartsMaximized()) {
        Widget()->move(available.right() + 500, available.bottom() + 500);
        Q_EMIT Widget()->screen()->availableGeometryChanged(available);
        EXPECT_TRUE(WaitFor([&] { return available.contains(Widget()->frameGeometry()); }));
    }
    if (m_form->StartsMaximized()) {
        SendMessage(m_form->GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE);
        ASSERT_TRUE(WaitFor([&] { return Widget()->isMaximized(); }));
        EXPECT_LE(Widget()->minimumWidth(), available.width());
        EXPECT_LE(Widget()->minimumHeight(), available.height());
    }
    ASSERT_TRUE(WaitFor([&] { return available.contains(Widget()->frameGeometry()); }));
    auto* close = m_form->FindControl(QStringLiteral("main_btn_close"));
    const QRect closeOnScreen(close->GetWidget()->mapToGlobal(QPoint(0, 0)), close->GetWidget()->size());
    EXPECT_TRUE(available.contains(closeOnScreen)) << "the close button can be reached";
    SaveToGallery(Widget(),
                  QStringLiteral("main-window-%1x%2").arg(available.width()).arg(available.height()));

    // Double-clicking the title bar maximises and restores.
    if (Widget()->isMaximized()) {
        SendMessage(m_form->GetHWND(), WM_SYSCOMMAND, SC_RESTORE);
        ASSERT_TRUE(WaitFor([&] { return !Widget()->isMaximized(); }));
    }
    const QPoint title(Widget()->width() / 3, 20);
    QTest::mouseDClick(Widget(), Qt::LeftButton, {}, title);
    EXPECT_TRUE(WaitFor([&] { return Widget()->isMaximized(); }));
    QTest::mouseDClick(Widget(), Qt::LeftButton, {}, title);
    EXPECT_TRUE(WaitFor([&] { return !Widget()->isMaximized(); }));

    // A place the student chose comes back, maximised state included.
    const QSize least = Widget()->minimumSize();
    const QRect chosen(available.x() + std::min(10, available.width() - least.width()),
                       available.y() + std::min(20, available.height() - least.height()), least.width(),
                       least.height());
    Widget()->setGeometry(chosen);
    SendMessage(m_form->GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE);
    ASSERT_TRUE(WaitFor([&] { return Widget()->isMaximized(); }));
    m_form->SavePlacement();
    EXPECT_EQ(config.ReadRegistryString(WindowPlacement::kKey, WindowPlacement::kValue).second,
              QStringLiteral("%1,%2,%3,%4,1")
                  .arg(chosen.x())
                  .arg(chosen.y())
                  .arg(chosen.width())
                  .arg(chosen.height()));
    SendMessage(m_form->GetHWND(), WM_SYSCOMMAND, SC_RESTORE);
    ASSERT_TRUE(WaitFor([&] { return !Widget()->isMaximized(); }));
    Widget()->setGeometry(available.x() + 50, available.y() + 50, Widget()->minimumWidth(),
                          Widget()->minimumHeight());
    m_form->PlaceOnScreen();
    EXPECT_TRUE(m_form->StartsMaximized());
    EXPECT_EQ(Widget()->geometry(), chosen);
    // Garbage in the preferences is ignored.
    ASSERT_TRUE(config.WriteRegistryString(WindowPlacement::kKey, WindowPlacement::kValue,
                                           QStringLiteral("1,2,x,4,1")));
    m_form->PlaceOnScreen();
    EXPECT_EQ(m_form->StartsMaximized(), !fits);
    EXPECT_TRUE(available.contains(Widget()->frameGeometry()));
}

// A modal window belongs to the main window (its transient, so the window manager keeps it above),
// and whatever brings the main window forward (a click on it, the tray, a second start) brings the
// modal window that blocks it forward too.
TEST_F(MainWindowTest, AModalWindowStaysInFrontOfTheWindowItBlocks)
{
    bool transient = false;
    bool forwardAfterTray = false;
    bool forwardAfterClick = false;
    ScheduleWhileModal([&] {
        QWidget* modal = QApplication::activeModalWidget();
        transient = modal->windowHandle() != nullptr &&
                    modal->windowHandle()->transientParent() == Widget()->windowHandle();
        // The main window made active behind the modal one, as a click on it would.
        const auto activateMain = [&] {
            QApplication::setActiveWindow(Widget());
            return QApplication::activeWindow() == Widget();
        };
        forwardAfterTray = activateMain();
        m_form->ShowFromTray();
        forwardAfterTray = forwardAfterTray && WaitFor([&] { return QApplication::activeWindow() == modal; });
        forwardAfterClick = activateMain();
        SendMessage(m_form->GetHWND(), WM_ACTIVATE, WA_ACTIVE);
        forwardAfterClick =
            forwardAfterClick && WaitFor([&] { return QApplication::activeWindow() == modal; });
        modal->close();
    });
    m_form->ShowSystemSettings();
    EXPECT_TRUE(transient);
    EXPECT_TRUE(forwardAfterTray);
    EXPECT_TRUE(forwardAfterClick);
}

// Sign-in requests queued together (a triple click on a subject card) open one login window, which
// none of the others replaces while it is being created or runs.
TEST_F(MainWindowTest, SignInRequestsThatArriveTogetherOpenOneLoginWindow)
{
    CLoginForm* first = nullptr;
    CLoginForm* after = nullptr;
    int open = 0;
    ScheduleWhileModal([&] {
        first = m_form->LoginForm();
        WaitFor([] { return false; }, 300ms);
        after = m_form->LoginForm();
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            open += widget->isVisible() && widget->windowTitle() == QStringLiteral("用户登录") ? 1 : 0;
        }
        after->Close(0);
    });
    for (int i = 0; i < 3; ++i) {
        auto request = std::make_unique<PageRequest>();
        request->subjectId = 1;
        PostUserMessage<WM_USER_LOGIN>(m_form->GetHWND(), std::move(request));
    }
    ASSERT_TRUE(WaitFor([&] { return after != nullptr && !after->GetHWND().IsWindow(); }));
    WaitFor([] { return false; }, 300ms);
    EXPECT_EQ(first, after);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(m_form->LoginForm(), first) << "no login window opened after the first closed";
    EXPECT_EQ(m_form->UserId(), 0);
}

// The number typed in the login window goes on to the reset window it leads to.
TEST_F(MainWindowTest, TheNumberTypedForSignInGoesOnToTheResetWindow)
{
    QString handed;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (CForgetPwdForm* reset = m_form->ResetPwdForm();
            reset != nullptr && reset->GetWidget() != nullptr && reset->GetWidget()->isVisible()) {
            watch.stop();
            handed = reset->FindControl(QStringLiteral("forget_pwd_edit_user_name"))->GetText();
            reset->Close(0);
        }
    });
    watch.start();
    ScheduleWhileModal([&] {
        CLoginForm* login = m_form->LoginForm();
        login->FindControl(QStringLiteral("login_edit_user_name"))->SetText(QStringLiteral("13700000066"));
        Click(login->FindControl(QStringLiteral("login_btn_forget_pwd")));
    });
    PostUserMessage<WM_USER_SHOW_LOGIN>(m_form->GetHWND());
    ASSERT_TRUE(WaitFor([&] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, QStringLiteral("13700000066"));
}

// After "切换账号" no login window signs the remembered account in by itself, also the one the reset
// window's "想起密码，去登录" opens, until the student has signed in by hand.
TEST_F(MainWindowTest, AChangeOfUserHoldsForEveryLoginWindowUntilASignIn)
{
    CConfigService::Instance().SaveUser({.userName = QStringLiteral("13700000067"),
                                         .userPwd = QStringLiteral("secret67"),
                                         .userTicket = "t",
                                         .appkey = "k",
                                         .account = "a",
                                         .token = "t",
                                         .isRememberPwd = true,
                                         .isAutoLogin = true});
    ASSERT_TRUE(TestSupport::DrainKeyring());
    int step = 0;
    int watched = 0;
    int automatic = 0;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CLoginForm* login = m_form->LoginForm();
        const bool loginUp = login != nullptr && login->GetWidget() != nullptr &&
                             login->GetWidget()->isVisible() &&
                             login->FindControl(QStringLiteral("login_edit_pwd"))->GetText() == "secret67";
        if (step == 0 || step == 2) {
            if (!loginUp) {
                return;
            }
            // A sign-in under way disables the button, and this one ends in a message (the pages'
            // server here knows no sign-in).
            if (!login->FindControl(QStringLiteral("login_btn_login"))->IsEnabled() ||
                login->FindControl(QStringLiteral("login_lab_tip_err_msg"))->IsVisible() ||
                login->FindControl(QStringLiteral("login_lab_tip_err_account"))->IsVisible()) {
                ++automatic;
            }
            if (++watched < 30) {
                return;
            }
            watched = 0;
            if (step++ == 0) {
                Click(login->FindControl(QStringLiteral("login_btn_forget_pwd")));
            } else {
                login->Close(0);
                watch.stop();
            }
        } else if (CForgetPwdForm* reset = m_form->ResetPwdForm();
                   reset != nullptr && reset->GetWidget() != nullptr && reset->GetWidget()->isVisible()) {
            ++step;
            Click(reset->FindControl(QStringLiteral("forget_pwd_btn_login")));
        }
    });
    watch.start();
    CButtonUI change;
    change.SetName(QStringLiteral("change_main_menu_change"));
    TNotifyUI click;
    click.sType = QStringLiteral("click");
    click.pSender = &change;
    m_form->Notify(click);
    ASSERT_TRUE(WaitFor([&] { return !watch.isActive(); }, 30s)) << "step " << step;
    EXPECT_EQ(automatic, 0);
    EXPECT_EQ(m_form->UserId(), 0);
    CConfigService::Instance().DeleteUser(QStringLiteral("13700000067"));
    CConfigService::Instance().SetRelogin(QStringLiteral("0"));
}

// Refresh, a close that quits and the quit of the menus would lose an exam's answers as the home
// button would: each asks first, in its own words, and "取消" keeps the page as it is.
TEST_F(MainWindowTest, RefreshAndQuittingAskBeforeLosingAnExamsAnswers)
{
    const QString exam = QString::fromStdString(s_server->Url("Simulation/Client/Exam/2"));
    // An answer given once the exam page has loaded.
    ASSERT_TRUE(LoadPage(exam));
    Evaluate(QStringLiteral("window.answered = 42"));
    const auto answered = [&] { return Evaluate(QStringLiteral("window.answered")).toInt(); };
    WaitFor([] { return false; }, 300ms);
    ASSERT_EQ(answered(), 42);
    struct Action
    {
        const char* name;
        std::function<void()> run;
        QString question;
        QString yes;
    };
    const Action actions[] = {
        {"refresh", [&] { Click(m_form->FindControl(QStringLiteral("main_btn_refresh"))); },
         QStringLiteral("刷新此页面?"), QStringLiteral("刷新")},
        {"close", [&] { Click(m_form->FindControl(QStringLiteral("main_btn_close"))); },
         QStringLiteral("退出 Examora?"), QStringLiteral("退出")},
        {"quit from a menu", [&] { m_form->RequestClose(true); }, QStringLiteral("退出 Examora?"),
         QStringLiteral("退出")},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        QString asked;
        QString yes;
        ScheduleWhileModal([&] {
            asked = CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_content"))->GetText();
            yes = CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_yes"))->GetText();
            Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_no")));
        });
        action.run();
        ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
        EXPECT_EQ(asked, action.question + QStringLiteral("\n系统不会保存您所做的答案"));
        EXPECT_EQ(yes, action.yes);
        WaitFor([] { return false; }, 300ms);
        EXPECT_TRUE(Widget()->isVisible());
        EXPECT_EQ(answered(), 42) << "the page and its answers are as they were";
    }
}

TEST_F(MainWindowTest, AListeningQuestionWithoutASoundDeviceSaysSoInTheSoundChecksWords)
{
    QString said;
    ScheduleWhileModal([&] {
        said = CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_content"))->GetText();
        Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_yes")));
    });
    PostUserMessage<WM_USER_NO_SOUND>(m_form->GetHWND());
    ASSERT_TRUE(WaitFor([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, SoundCheck::kNoDevice);
    EXPECT_TRUE(Widget()->isVisible());
}

TEST_F(MainWindowTest, HomeAsksBeforeLeavingAnExamPageAndNotElsewhere)
{
    auto sink = std::make_shared<CapturingSink>();
    Log::Install(sink, 6);
    PostMessage(m_form->GetHWND(), WM_USER_LOGIN);
    ASSERT_TRUE(WaitFor([&] {
        const auto entries = sink->Messages();
        return std::find(entries.begin(), entries.end(), "WM_USER_LOGIN Failed. param is NULL") !=
               entries.end();
    }));

    CWkeWebkitUI* web = m_form->WebView();
    const QString exam = QString::fromStdString(s_server->Url("Simulation/Client/Exam/1"));
    web->LoadUrl(exam);
    ASSERT_TRUE(WaitFor([&] { return web->GetCurrentUrl() == exam; }, 20s));
    CControlUI* home = m_form->FindControl(QStringLiteral("main_btn_home"));

    QString asked;
    ScheduleWhileModal([&] {
        asked = CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_content"))->GetText();
        Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_no")));
    });
    Click(home);
    ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("离开此页面，返回首页?"))) << asked.toStdString();
    WaitFor([] { return false; }, 300ms);
    EXPECT_EQ(web->Page()->url().toString(), exam);

    ScheduleWhileModal(
        [&] { Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_yes"))); });
    Click(home);
    ASSERT_TRUE(WaitFor([&] { return web->Page()->url().toString() != exam; }, 20s));

    // Elsewhere the button goes home at once.
    const QString papers = QString::fromStdString(s_server->Url("Simulation/Exampaper/31"));
    web->LoadUrl(papers);
    ASSERT_TRUE(WaitFor([&] { return web->GetCurrentUrl() == papers; }, 20s));
    BoxWatch watch;
    Click(home);
    ASSERT_TRUE(WaitFor([&] { return web->Page()->url().toString() != papers; }, 20s));
    EXPECT_EQ(watch.boxes, 0);
}

} // namespace
