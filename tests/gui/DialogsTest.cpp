/*
 * GoogleTest cases that drive the application's dialogs through their real Qt widgets: the two
 * message boxes, the timed notice, the about window, the settings form and its sound check. A
 * modal dialog is answered by a callback queued with ScheduleWhileModal before the blocking Show
 * or ShowModal call, and the code that call returns is then asserted. Settings tests point
 * XDG_CONFIG_HOME at a TempFolder through ScopedEnv, so CConfigService reads and writes there.
 * NoticeTest keeps a RecordingWindow as owner, and its messages list shows what the notice sends
 * it. The keyboard test walks focus with TabWalk, and the sound test runs SDL's disk driver and
 * compares the bytes it wrote with the shipped sample.
 */
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "dialogs/AboutWnd.h"
#include "dialogs/MessageBoxTip.h"
#include "dialogs/MessageBoxWnd.h"
#include "dialogs/ShowMessageForm.h"
#include "dialogs/SoundCheck.h"
#include "dialogs/SystemSetForm.h"
#include "messages/WindowMessages.h"
#include "settings/ConfigService.h"
#include "ui/ComboUI.h"
#include "ui/LabelUI.h"
#include "ui/OptionUI.h"
#include "ui/ProgressUI.h"
#include "ui/RichEditUI.h"
#include "ui/SliderUI.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace GuiTestSupport;
using TestSupport::ScopedEnv;
using TestSupport::TempFolder;
using TestSupport::WaitFor;
using namespace std::chrono_literals;

namespace {

TEST(MessageBoxTip, AnswersWithTheButtonAndShowsMarkupInColour)
{
    // Pairs a button's control name with the code Show must return when that button is pressed:
    // the no button gives 0, the yes button gives 1.
    struct Case
    {
        const char* button;
        UINT result;
    };
    for (const Case& row : {Case{"msg_box_btn_no", 0}, Case{"msg_box_btn_yes", 1}}) {
        QString shown;
        // The callback runs inside Show's modal loop, so it can read the box and press a button
        // while Show is still blocked.
        ScheduleWhileModal([&] {
            CMessageBoxTip* box = CMessageBoxTip::Current();
            // The underlying QLabel's text is read so the assertions below can check the HTML that
            // the <c #FF0000> markup and the newline become.
            shown = static_cast<QLabel*>(box->FindControl(QStringLiteral("msg_box_content"))->GetWidget())
                        ->text();
            // The third argument of Show becomes the yes button's label.
            EXPECT_EQ(box->FindControl(QStringLiteral("msg_box_btn_yes"))->GetText(), QStringLiteral("离开"));
            Click(box->FindControl(QString::fromLatin1(row.button)));
        });
        EXPECT_EQ(CMessageBoxTip::Show(
                      {}, QStringLiteral("离开此页面，返回首页?\n<c #FF0000>系统不会保存您所做的答案</c>"),
                      QStringLiteral("离开")),
                  row.result);
        // Colour markup must come out as a span with the colour in lower case, and the newline as
        // <br/>.
        EXPECT_TRUE(
            shown.contains(QStringLiteral("<span style=\"color:#ff0000\">系统不会保存您所做的答案</span>")));
        EXPECT_TRUE(shown.contains(QStringLiteral("<br/>")));
    }
}

// True only when a current tip box exists, is not the given one and has a visible widget; used to
// poll until a second box has taken the first one's place.
bool TipBoxOnScreen(const CMessageBoxTip* other = nullptr)
{
    const CMessageBoxTip* box = CMessageBoxTip::Current();
    return box != nullptr && box != other && box->GetWidget() != nullptr && box->GetWidget()->isVisible();
}

// The IM thread shows its notice through the box: the box is made on the UI thread and the worker
// waits for the answer.
TEST(MessageBoxTip, AWorkerThreadGetsTheAnswerOfABoxOnTheUiThread)
{
    // -1 means "no answer yet"; atomic because the worker thread writes it while the test thread
    // polls it.
    std::atomic<int> answer{-1};
    // The box runs its modal loop inside this thread's wait below; it is answered from a timer.
    ScheduleWhileModal([] {
        // Although Show is called from the worker, the box's widget must belong to the
        // application's main thread.
        EXPECT_EQ(CMessageBoxTip::Current()->GetWidget()->thread(), QApplication::instance()->thread());
        Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_yes")));
    });
    // Show blocks the worker until the box on the UI thread is answered.
    std::thread worker([&] {
        answer = static_cast<int>(
            CMessageBoxTip::Show({}, QStringLiteral("您的账号在异地登录,被迫下线!"), QStringLiteral("确定")));
    });
    // The scheduled click runs while the main thread waits here, because that is where the box's
    // modal loop runs.
    EXPECT_TRUE(WaitFor([&] { return answer.load() != -1; }));
    // Joined only after the answer arrived, so Show has already returned in the worker.
    worker.join();
    EXPECT_EQ(answer.load(), 1);
}

// A box shown while another waits (a forced logout over a question) answers the first with 0
// before it goes; both callers get their answer and no object goes while its box is shown.
TEST(MessageBoxTip, ASecondBoxAnswersTheFirstBeforeItGoes)
{
    // 99 is never a result here, so the check below fails unless the second Show really returned.
    UINT second = 99;
    // Starts true so the assertion fails unless the poll ran and found the first box's window
    // gone.
    bool firstOpenUnderSecond = true;
    ScheduleWhileModal([&] {
        const CMessageBoxTip* first = CMessageBoxTip::Current();
        // A timer is needed because the second Show below blocks this callback; the poll runs
        // inside the second box's modal loop.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, first, &firstOpenUnderSecond] {
            // Ignores ticks until some box other than the first is visible.
            if (!TipBoxOnScreen(first)) {
                return;
            }
            // deleteLater removes the timer only after this slot returns; stop keeps it from
            // firing again during the Click below.
            poll->deleteLater();
            poll->stop();
            // Read while the second box is still up, so it records whether the first box's window
            // was already destroyed at that point.
            firstOpenUnderSecond = first->GetHWND().IsWindow();
            Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_yes")));
        });
        poll->start(10);
        // Shown while the first box still waits; this second box makes the first one answer 0.
        second =
            CMessageBoxTip::Show({}, QStringLiteral("您的账号在异地登录,被迫下线!"), QStringLiteral("确定"));
    });
    // The first box returns 0 although none of its own buttons was pressed.
    EXPECT_EQ(CMessageBoxTip::Show({}, QStringLiteral("离开此页面，返回首页?"), QStringLiteral("离开")), 0U);
    EXPECT_EQ(second, 1U);
    EXPECT_FALSE(firstOpenUnderSecond);
}

TEST(MessageBoxWnd, ResultsFollowTheButtonAndTheDeleteBox)
{
    struct Case
    {
        bool showDelete;
        bool tick;
        const char* button;
        UINT result;
    };
    // Traced results: yes with the delete box shown and ticked gives 2; yes unticked, or with the
    // box hidden, gives 1; no and the close button give 0 even when ticked.
    const Case cases[] = {{true, true, "msg_btn_yes", 2},
                          {true, false, "msg_btn_yes", 1},
                          {false, false, "msg_btn_yes", 1},
                          {true, true, "msg_btn_no", 0},
                          {true, true, "btn_close", 0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.button);
        bool deleteVisible = false;
        ScheduleWhileModal([&] {
            CMessageBoxWnd* box = CMessageBoxWnd::Current();
            // Recorded so the test can check that showDelete shows or hides the tick box.
            deleteVisible = box->FindControl(QStringLiteral("chk_del_file"))->IsVisible();
            if (row.tick) {
                Click(box->FindControl(QStringLiteral("chk_del_file")));
            }
            Click(box->FindControl(QString::fromLatin1(row.button)));
        });
        // Kind 4 chooses the icon; per the next test, it shows the same image as kind 1.
        EXPECT_EQ(CMessageBoxWnd::Show({}, QStringLiteral("升级失败，请到官网下载最新版本"), 4,
                                       QStringLiteral("确定"), row.showDelete),
                  row.result);
        EXPECT_EQ(deleteVisible, row.showDelete);
        // Current is null again once Show returns, so each loop pass starts with a fresh box.
        EXPECT_EQ(CMessageBoxWnd::Current(), nullptr);
    }
}

TEST(MessageBoxWnd, IconByKindAndRedContentInTheDefaultFont)
{
    // IconOf maps a kind to an image file: 0 gives the error image, 4 shares kind 1's image, and 7
    // gives an empty string.
    EXPECT_EQ(CMessageBoxWnd::IconOf(0), QStringLiteral("MessageBox_Wnd_error.png"));
    EXPECT_EQ(CMessageBoxWnd::IconOf(4), CMessageBoxWnd::IconOf(1));
    EXPECT_EQ(CMessageBoxWnd::IconOf(7), QString());
    // Kind 3 has its own warning image; kind 7 exercises the empty IconOf case.
    for (const int kind : {3, 7}) {
        QString icon;
        QColor colour;
        ScheduleWhileModal([&] {
            CMessageBoxWnd* box = CMessageBoxWnd::Current();
            icon = box->FindControl(QStringLiteral("msg_image"))->GetAttribute(QStringLiteral("bkimage"));
            // Read for both kinds and compared with pure red below, whatever the kind.
            colour = box->FindControl<CRichEditUI>(QStringLiteral("msg_content"))->GetTextColour();
            EXPECT_EQ(box->FindControl(QStringLiteral("msg_content"))->GetText(), QStringLiteral("升级失败"));
            Click(box->FindControl(QStringLiteral("msg_btn_no")));
        });
        CMessageBoxWnd::Show({}, QStringLiteral("升级失败"), kind, QStringLiteral("确定"), false);
        // Kind 7 has no image of its own: the layout's stays.
        EXPECT_EQ(icon, kind == 3 ? QStringLiteral("MessageBox_Wnd_warning.png")
                                  : QStringLiteral("MessageBox_Wnd_infor.png"));
        EXPECT_EQ(colour, QColor(255, 0, 0));
    }
}

// The main window's part in the notice: it receives WM_USER_SHOW_LOGIN.
class NoticeTest : public ::testing::Test
{
protected:
    // The owner is created first so that the notice can be given its handle; SetOwner is called
    // before the notice's Create.
    void SetUp() override
    {
        m_owner.Create({}, QStringLiteral("owner"), WS_POPUP, 0);
        m_notice.SetOwner(m_owner.GetHWND());
        m_notice.Create(m_owner.GetHWND(), QStringLiteral("注册成功"), WS_POPUP, WS_EX_TOOLWINDOW);
    }
    // Searches every message the owner has recorded for the login request.
    [[nodiscard]] bool LoginAsked() const
    {
        return std::find(m_owner.messages.begin(), m_owner.messages.end(), WM_USER_SHOW_LOGIN) !=
               m_owner.messages.end();
    }
    [[nodiscard]] QString Countdown() const
    {
        return m_notice.FindControl(QStringLiteral("show_msg_lab_tip_count_down"))->GetText();
    }
    // Sends one countdown tick directly, so tests that kill the real timer can step the count by
    // hand.
    void Tick() { SendMessage(m_notice.GetHWND(), WM_USER_COUNTDOWN_TICK); }

    // Built on a blank layout; the owner is only there to record messages.
    RecordingWindow m_owner{TestLayout(QStringLiteral("Blank.xml"))};
    CShowMessageForm m_notice;
};

TEST_F(NoticeTest, ASuccessCountsDownClosesAndAsksForTheLogin)
{
    // The third argument true selects the success image, the blue tip colour and the login request
    // when the countdown ends.
    m_notice.SetNotice(QStringLiteral("注册成功"), QStringLiteral("注册成功"), true);
    EXPECT_EQ(m_notice.FindControl(QStringLiteral("show_msg_image"))->GetAttribute(QStringLiteral("bkimage")),
              QStringLiteral("show_msg_succeed.png"));
    EXPECT_EQ(
        m_notice.FindControl(QStringLiteral("show_msg_lab_tip"))->GetAttribute(QStringLiteral("textcolor")),
        QStringLiteral("#FF4285F4"));
    // The countdown text starts at 3 seconds.
    EXPECT_EQ(Countdown(), QStringLiteral("<c #FF0000>3s</c>后自动关闭页面"));
    // The real one-second timer drives it to the end.
    ScheduleWhileModal([] {});
    EXPECT_EQ(m_notice.ShowModal(), 1U);
    // The login request can arrive after ShowModal returns, so the test waits for it.
    EXPECT_TRUE(WaitFor([&] { return LoginAsked(); }));
    // Once a countdown has run out, the shared count is back at 3.
    EXPECT_EQ(CShowMessageForm::RemainingSeconds(), 3);
}

TEST_F(NoticeTest, AFailureShowsRedAndAsksNothing)
{
    m_notice.SetNotice(QStringLiteral("重置失败"), QStringLiteral("重置失败"), false);
    // Stops the real timer so that the three ticks below are the only ones.
    m_notice.KillTimer(TIMER_ID_COUNTDOWN);
    EXPECT_EQ(m_notice.FindControl(QStringLiteral("show_msg_image"))->GetAttribute(QStringLiteral("bkimage")),
              QStringLiteral("show_msg_failed.png"));
    EXPECT_EQ(
        m_notice.FindControl(QStringLiteral("show_msg_lab_tip"))->GetAttribute(QStringLiteral("textcolor")),
        QStringLiteral("#FFFF0000"));
    Tick();
    // One tick takes the count from 3 to 2.
    EXPECT_EQ(Countdown(), QStringLiteral("<c #FF0000>2s</c>后自动关闭页面"));
    Tick();
    Tick();
    // The third tick reaches zero; processing events lets the window's close take effect.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_notice.GetHWND().IsWindow());
    // A second round lets anything sent on close arrive before the test checks that a failure asks
    // for no login.
    QCoreApplication::processEvents();
    EXPECT_FALSE(LoginAsked());
}

TEST_F(NoticeTest, ClosingEarlyAsksNothingAndKeepsTheSharedCount)
{
    m_notice.SetNotice(QStringLiteral("注册成功"), QStringLiteral("注册成功"), true);
    m_notice.KillTimer(TIMER_ID_COUNTDOWN);
    Tick();
    // RemainingSeconds is static and shared by every notice; one tick leaves 2.
    EXPECT_EQ(CShowMessageForm::RemainingSeconds(), 2);
    ScheduleWhileModal([&] { Click(m_notice.FindControl(QStringLiteral("show_msg_btn_close"))); });
    // The close button ends the loop with 0 and leaves the shared count at 2.
    EXPECT_EQ(m_notice.ShowModal(), 0U);
    QCoreApplication::processEvents();
    EXPECT_FALSE(LoginAsked());

    // The next notice starts at the line "3s" but closes after the seconds that were left.
    CShowMessageForm next;
    next.SetOwner(m_owner.GetHWND());
    next.Create({}, QStringLiteral("重置成功"), WS_POPUP, WS_EX_TOOLWINDOW);
    next.SetNotice(QStringLiteral("重置成功"), QStringLiteral("重置成功"), true);
    next.KillTimer(TIMER_ID_COUNTDOWN);
    EXPECT_EQ(next.FindControl(QStringLiteral("show_msg_lab_tip_count_down"))->GetText(),
              QStringLiteral("<c #FF0000>3s</c>后自动关闭页面"));
    // The text said 3s, but the shared count was 2, so two ticks reach zero; this success notice
    // then closes and asks for the login.
    SendMessage(next.GetHWND(), WM_USER_COUNTDOWN_TICK);
    SendMessage(next.GetHWND(), WM_USER_COUNTDOWN_TICK);
    EXPECT_TRUE(WaitFor([&] { return !next.GetHWND().IsWindow(); }));
    EXPECT_TRUE(WaitFor([&] { return LoginAsked(); }));
    // Reaching zero resets the shared count to 3.
    EXPECT_EQ(CShowMessageForm::RemainingSeconds(), 3);
}

// Escape dismisses the windows that only show something, as their close buttons do: the notice
// without asking for the login, the about and settings windows.
TEST_F(NoticeTest, EscapeClosesTheNoticeAndTheOtherWindowsThatOnlyShowSomething)
{
    m_notice.SetNotice(QStringLiteral("注册成功"), QStringLiteral("注册成功"), true);
    m_notice.KillTimer(TIMER_ID_COUNTDOWN);
    // Escape ends the notice's modal loop with 0, just as the close button does.
    ScheduleWhileModal([&] { QTest::keyClick(m_notice.GetWidget(), Qt::Key_Escape); });
    EXPECT_EQ(m_notice.ShowModal(), 0U);
    QCoreApplication::processEvents();
    EXPECT_FALSE(LoginAsked());

    TempFolder home;
    // The settings form reads configuration, so a temporary XDG_CONFIG_HOME keeps the test's
    // writes inside the TempFolder.
    ScopedEnv config("XDG_CONFIG_HOME", home.Path() + "config");
    CAboutWnd about;
    about.Create({}, QStringLiteral("关于Examora"), WS_POPUP, WS_EX_TOOLWINDOW);
    CSystemSetForm settings;
    settings.Create({}, QStringLiteral("系统设置"), WS_POPUP, WS_EX_TOOLWINDOW);
    // Both windows are shown without a modal loop; after Escape, each one's window must be
    // destroyed.
    for (WindowImplBase* window : std::initializer_list<WindowImplBase*>{&about, &settings}) {
        window->ShowWindow();
        QTest::keyClick(window->GetWidget(), Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !window->GetHWND().IsWindow(); }))
            << window->GetWidget()->windowTitle().toStdString();
    }
}

TEST(AboutWnd, ShowsTheVersionAndOpensTheLinksInTheBrowser)
{
    TempFolder bin;
    TestSupport::WriteScript(
        bin.File("xdg-open"),
        QStringLiteral("printf '%s\\n' \"$1\" >> '%1'\n").arg(bin.File("opened")).toUtf8());
    // chopped(1) drops the folder path's trailing slash (Path ends in a slash, as the + "config"
    // uses show). The fake's folder comes first so it is found before the system xdg-open.
    ScopedEnv path("PATH", bin.Path().chopped(1) + ":/usr/bin:/bin");
    CAboutWnd about;
    about.Create({}, QStringLiteral("关于Examora"), WS_POPUP, WS_EX_TOOLWINDOW);
    // The version is shown after a fixed prefix ending in V; an empty version leaves just the
    // prefix.
    about.SetVersion("1.2.3.4");
    EXPECT_EQ(about.FindControl(QStringLiteral("about_lab_version"))->GetText(),
              QStringLiteral("软件版本：V1.2.3.4"));
    about.SetVersion("");
    EXPECT_EQ(about.FindControl(QStringLiteral("about_lab_version"))->GetText(),
              QStringLiteral("软件版本：V"));
    about.ShowWindow();
    for (const char* name : {"about_btn_logo", "about_btn_orva_url", "about_btn_user_protocol"}) {
        Click(about.FindControl(QString::fromLatin1(name)));
    }
    // Three clicks must give three lines: the logo and the site button open the same address, and
    // the protocol button opens another one.
    ASSERT_TRUE(WaitFor([&] { return bin.Read("opened").count('\n') == 3; }));
    // The browser starts in the background, so the lines may come in any order.
    QList<QByteArray> opened = bin.Read("opened").trimmed().split('\n');
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (QList<QByteArray>{"https://www.orva.example/", "https://www.orva.example/",
                                         "https://www.orva.example/agreement"}));
    EXPECT_TRUE(about.GetHWND().IsWindow()) << "opening a link leaves the window open";
    Click(about.FindControl(QStringLiteral("about_btn_close")));
    EXPECT_TRUE(WaitFor([&] { return !about.GetHWND().IsWindow(); }));
}

class SystemSetTest : public ::testing::Test
{
protected:
    // Makes a fresh form each time, so a second Open after closing reads the stored state again,
    // as after a restart.
    void Open()
    {
        m_form = std::make_unique<CSystemSetForm>();
        m_form->Create({}, QStringLiteral("系统设置"), WS_POPUP, WS_EX_TOOLWINDOW);
        m_form->ShowWindow();
    }
    [[nodiscard]] COptionUI* Option(const char* name) const
    {
        return m_form->FindControl<COptionUI>(QString::fromLatin1(name));
    }

    TempFolder m_home;
    // Member order matters: m_home is built before m_config uses its path and destroyed after it,
    // while m_form, declared last, is destroyed first.
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.Path() + "config"};
    std::unique_ptr<CSystemSetForm> m_form;
};

TEST_F(SystemSetTest, ShowsTheStoredStateWithoutWritingAndWritesEachChangeAtOnce)
{
    CConfigService& config = CConfigService::Instance();
    // Stored before Open, so the form can only show them by reading the stored state.
    ASSERT_TRUE(config.SetAutoStart(true));
    ASSERT_TRUE(config.SetWinHide(QStringLiteral("OrvaWinHide"), true));
    // Snapshot of the stored file, compared after Open to prove that opening writes nothing.
    const QByteArray registry = m_home.Read("config/Examora/registry.ini");
    Open();
    EXPECT_TRUE(Option("set_opt_open_startup")->IsSelected());
    EXPECT_TRUE(Option("set_opt_close")->IsSelected());
    EXPECT_EQ(m_home.Read("config/Examora/registry.ini"), registry) << "opening writes nothing";

    // Each click is written at once, with no separate apply step; two clicks per option give off
    // and then on again.
    Click(Option("set_opt_open_startup"));
    EXPECT_FALSE(config.IsAutoStart());
    Click(Option("set_opt_close"));
    EXPECT_FALSE(config.IsWinHide(QStringLiteral("OrvaWinHide")));
    Click(Option("set_opt_close"));
    EXPECT_TRUE(config.IsWinHide(QStringLiteral("OrvaWinHide")));
    Click(Option("set_opt_open_startup"));
    EXPECT_TRUE(config.IsAutoStart());
    Click(m_form->FindControl(QStringLiteral("set_close_btn")));
    EXPECT_TRUE(WaitFor([&] { return !m_form->GetHWND().IsWindow(); }));
    // Closing the form undoes none of the changes.
    EXPECT_TRUE(config.IsAutoStart()) << "closing keeps every change";
}

TEST_F(SystemSetTest, AFailedAutostartWriteSpringsTheOptionBack)
{
    // A file where the autostart folder should be: the entry cannot be written.
    m_home.Write("config/autostart", "not a folder");
    Open();
    ASSERT_FALSE(Option("set_opt_open_startup")->IsSelected());
    // The write fails, so the option turns itself back off and the stored state stays off.
    Click(Option("set_opt_open_startup"));
    EXPECT_FALSE(Option("set_opt_open_startup")->IsSelected());
    EXPECT_FALSE(CConfigService::Instance().IsAutoStart());
}

// Each dialog by keyboard alone: Tab visits every control in the order the window shows them and
// comes round, Shift+Tab goes back the same way, Space and Enter press the focused button and Space
// turns an option.
TEST(Keyboard, EachDialogIsWalkedInVisualOrderAndItsButtonsAnswerSpaceAndEnter)
{
    TempFolder home;
    ScopedEnv config("XDG_CONFIG_HOME", home.Path() + "config");
    // Checks the forward order, then that Shift+Tab (TabWalk with false) gives exactly the
    // reverse.
    const auto expectWalk = [](WindowImplBase& window, const QStringList& expected) {
        EXPECT_EQ(TabWalk(window), expected) << window.GetWidget()->windowTitle().toStdString();
        QStringList backward = expected;
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(TabWalk(window, false), backward);
    };

    CSystemSetForm settings;
    settings.Create({}, QStringLiteral("系统设置"), WS_POPUP, WS_EX_TOOLWINDOW);
    settings.ShowWindow();
    // Close button first, then the two options, the sound test button, the volume slider and the
    // device combo.
    expectWalk(settings, {"set_close_btn", "set_opt_open_startup", "set_opt_close", "set_btn_sound_test",
                          "set_sld_volume", "set_cmb_device"});
    auto* startup = settings.FindControl<COptionUI>(QStringLiteral("set_opt_open_startup"));
    const bool wasOn = startup->IsSelected();
    startup->SetFocus();
    // Space flips the focused option, and the config is written at once.
    QTest::keyClick(startup->GetWidget(), Qt::Key_Space);
    EXPECT_NE(startup->IsSelected(), wasOn) << "Space turns the focused option";
    EXPECT_EQ(CConfigService::Instance().IsAutoStart(), !wasOn);
    settings.FindControl(QStringLiteral("set_close_btn"))->SetFocus();
    // Return on the focused close button must close the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return !settings.GetHWND().IsWindow(); }))
        << "Enter presses the focused button";

    CAboutWnd about;
    about.Create({}, QStringLiteral("关于Examora"), WS_POPUP, WS_EX_TOOLWINDOW);
    about.ShowWindow();
    expectWalk(about, {"about_btn_close", "about_btn_logo", "about_btn_orva_url", "about_btn_user_protocol"});
    about.FindControl(QStringLiteral("about_btn_close"))->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(WaitFor([&] { return !about.GetHWND().IsWindow(); })) << "Space presses the focused button";

    // The message boxes start on the answer that changes nothing: a stray Enter loses no work.
    QStringList boxWalk;
    QString boxStart;
    ScheduleWhileModal([&] {
        // Activate gives the box keyboard focus, so the control that starts focused can be read.
        EXPECT_TRUE(Activate(*CMessageBoxWnd::Current()));
        boxStart = FocusedName();
        boxWalk = TabWalk(*CMessageBoxWnd::Current());
        CMessageBoxWnd::Current()->FindControl(QStringLiteral("msg_btn_yes"))->SetFocus();
        // Key_Enter, the keypad key, presses the focused yes button too; with the delete box shown
        // but unticked, the result is 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    });
    EXPECT_EQ(CMessageBoxWnd::Show({}, QStringLiteral("升级失败，请到官网下载最新版本"), 4,
                                   QStringLiteral("确定"), true),
              1U);
    // The box opens with the no button focused.
    EXPECT_EQ(boxStart, QStringLiteral("msg_btn_no"));
    EXPECT_EQ(boxWalk, QStringList({"btn_close", "chk_del_file", "msg_btn_no", "msg_btn_yes"}));

    QString tipStart;
    QStringList tipWalk;
    ScheduleWhileModal([&] {
        EXPECT_TRUE(Activate(*CMessageBoxTip::Current()));
        tipStart = FocusedName();
        QWidget* start = QApplication::focusWidget();
        tipWalk = TabWalk(*CMessageBoxTip::Current());
        // Focus goes back to the starting button, no, before Return, so the tip box answers 0.
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);
    });
    EXPECT_EQ(CMessageBoxTip::Show({}, QStringLiteral("离开此页面，返回首页?"), QStringLiteral("离开")), 0U);
    EXPECT_EQ(tipStart, QStringLiteral("msg_box_btn_no"));
    EXPECT_EQ(tipWalk, QStringList({"msg_box_btn_no", "msg_box_btn_yes"}));
}

// The samples of a 16-bit PCM file (a WAV's header skipped) without the silence around the sound.
std::vector<int16_t> SoundOf(const QByteArray& bytes, qsizetype header)
{
    // Sample count is the bytes after the header divided by 2, dropping an odd last byte; a
    // negative count clamps to 0. For example, 1,044 bytes with a 44-byte header give 500 samples.
    std::vector<int16_t> samples(static_cast<std::size_t>(std::max<qsizetype>(0, bytes.size() - header) / 2));
    std::memcpy(samples.data(), bytes.constData() + header, samples.size() * sizeof(int16_t));
    const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
    // base() of the reverse iterator points one past the last non-zero sample, so [first, last)
    // keeps the sound with any zeros inside it.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t v) { return v != 0; }).base();
    // All-zero or empty input gives an empty vector, because then first is end and last is begin.
    return first < last ? std::vector<int16_t>(first, last) : std::vector<int16_t>();
}

// The sound check plays the shipped sample through the real player (SDL's disk driver here) at the
// chosen volume, with the meter moving, and remembers the volume in the users file; without a
// sound system it says so in plain words.
TEST_F(SystemSetTest, TheSoundCheckPlaysTheSampleAtTheChosenVolumeAndRemembersIt)
{
    // The users file is the build's application folder's here: put back what was there.
    const QString users = QStringLiteral(EXAMORA_APP_DIR "/orva.ini");
    // Stays empty if there was no file before, so the guard then only deletes the file the test
    // made.
    std::optional<QByteArray> before;
    if (QFile file(users); file.open(QIODevice::ReadOnly)) {
        before = file.readAll();
    }
    // The guard also runs when an ASSERT below leaves the test early.
    const auto restore = qScopeGuard([&] {
        QFile::remove(users);
        if (before) {
            QFile file(users);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(*before);
            }
        }
    });
    // SDL's disk driver writes whatever is played to the file named by SDL_DISKAUDIOFILE, which
    // the test reads back.
    const ScopedEnv driver("SDL_AUDIODRIVER", QStringLiteral("disk"));
    const ScopedEnv output("SDL_DISKAUDIOFILE", m_home.File("played.raw"));
    // The device takes a buffer every 80 ms (real time is 26 ms), so that a player on a busy
    // machine keeps ahead of it and no silence comes between the sample's parts; the 1.2 s sample
    // then plays in under 4 s, inside the check's 5 s.
    const ScopedEnv pace("SDL_DISKAUDIODELAY", QStringLiteral("80"));
    Open();
    auto* volume = m_form->FindControl<CSliderUI>(QStringLiteral("set_sld_volume"));
    auto* devices = m_form->FindControl<CComboUI>(QStringLiteral("set_cmb_device"));
    auto* status = m_form->FindControl<CLabelUI>(QStringLiteral("set_lab_sound_status"));
    auto* level = m_form->FindControl<CProgressUI>(QStringLiteral("set_prg_sound_level"));
    ASSERT_TRUE(volume && devices && status && level);
    // The combo's first entry is always SoundCheck's default-device entry.
    EXPECT_EQ(devices->GetItems().value(0), SoundCheck::kDefaultDevice);
    // The disk driver has only SDL's default device, which the first entry already stands for.
    EXPECT_EQ(devices->GetItems().size(), 1) << devices->GetItems().join(u'|').toStdString();
    // The student turns it down to half with the keyboard.
    ASSERT_TRUE(Activate(*m_form));
    volume->SetFocus();
    // End moves the slider to its maximum; the assertion below requires that five PageDown steps
    // from there land on 50.
    QTest::keyClick(volume->GetWidget(), Qt::Key_End);
    for (int step = 0; step < 5; ++step) {
        QTest::keyClick(volume->GetWidget(), Qt::Key_PageDown);
    }
    ASSERT_EQ(volume->GetValue(), 50);
    // Moving the slider stores the volume at once.
    EXPECT_EQ(CConfigService::Instance().GetSoundVolume(), 50);
    // A second CConfigService on the application folder reads the file again, proving the value
    // reached the disk and not just memory.
    EXPECT_EQ(CConfigService(QStringLiteral(EXAMORA_APP_DIR "/")).GetSoundVolume(), 50) << "in the file";

    Click(m_form->FindControl(QStringLiteral("set_btn_sound_test")));
    int loudest = 0;
    // Polls the meter and keeps its peak; once the peak passes 20, one gallery screenshot is
    // saved, and the marker file stops it being saved again.
    ASSERT_TRUE(WaitFor(
        [&] {
            loudest = std::max(loudest, level->GetValue());
            if (loudest > 20 && !QFile::exists(m_home.File("gallery-taken"))) {
                SaveToGallery(m_form->GetWidget(), QStringLiteral("settings_sound_playing"));
                m_home.Write("gallery-taken", "");
            }
            // Done when the status label shows the played text.
            return status->GetText() == SoundCheck::kPlayed;
        },
        10s))
        << status->GetText().toStdString();
    EXPECT_GT(loudest, 0) << "the meter moved";
    // After playing, the meter is back at 0.
    EXPECT_EQ(level->GetValue(), 0);
    QFile sample(SoundCheck::SamplePath());
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // 44 skips the WAV header.
    std::vector<int16_t> halved = SoundOf(sample.readAll(), 44);
    for (int16_t& value : halved) {
        // Integer division truncates toward zero, so -3 becomes -1 and 7 becomes 3; the played
        // bytes must match these values exactly.
        value = static_cast<int16_t>(value / 2);
    }
    // Trimmed again because halving turns ±1 samples at the edges into 0.
    const std::vector<int16_t> expected = SoundOf(
        QByteArray(reinterpret_cast<const char*>(halved.data()), static_cast<qsizetype>(halved.size() * 2)),
        0);
    // The device plays out what it holds after the check says it is done.
    EXPECT_TRUE(WaitFor([&] { return SoundOf(m_home.Read("played.raw"), 0) == expected; }, 10s))
        << "every sample of the sample went out, at half: " << SoundOf(m_home.Read("played.raw"), 0).size()
        << " of " << expected.size();

    // A new window (as after a restart) shows the remembered volume.
    Click(m_form->FindControl(QStringLiteral("set_close_btn")));
    ASSERT_TRUE(WaitFor([&] { return !m_form->GetHWND().IsWindow(); }));
    // The rebuilt form reads the volume stored earlier.
    Open();
    EXPECT_EQ(m_form->FindControl<CSliderUI>(QStringLiteral("set_sld_volume"))->GetValue(), 50);

    // An unknown SDL driver makes opening audio fail.
    const ScopedEnv none("SDL_AUDIODRIVER", QStringLiteral("no-such-driver"));
    Click(m_form->FindControl(QStringLiteral("set_btn_sound_test")));
    auto* failed = m_form->FindControl<CLabelUI>(QStringLiteral("set_lab_sound_status"));
    // The status then shows the no-device text, and the button goes back to its play text.
    ASSERT_TRUE(WaitFor([&] { return failed->GetText() == SoundCheck::kNoDevice; }, 10s))
        << failed->GetText().toStdString();
    EXPECT_EQ(m_form->FindControl(QStringLiteral("set_btn_sound_test"))->GetText(), SoundCheck::kPlayText);
    SaveToGallery(m_form->GetWidget(), QStringLiteral("settings_sound_failed"));
    // Puts the stored volume back at 100 for later tests; the result is ignored.
    static_cast<void>(CConfigService::Instance().SetSoundVolume(100));
}

} // namespace
