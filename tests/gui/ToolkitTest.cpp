/*
 * Drives the Qt-based control toolkit through a window built from an XML layout and checks the
 * outcome. It covers control lookup and attributes, notifications, title-bar buttons, window
 * messages, key routing, caption hit-testing, list rows, menus, a Tab-taking custom control and
 * fatal layout errors. `ToolkitTest` creates and shows a popup `RecordingWindow` from Toolkit.xml
 * before each test and makes it the active window. `RecordingWindow` keeps the notifications as
 * "type:name" strings and the window messages it received, and the tests assert on those lists.
 * Input is simulated with `Click`, `QTest` and `SendMessage`; `ScheduleWhileModal` queues actions
 * to run inside modal loops.
 */
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "messages/WindowMessages.h"
#include "ui/ControlFactory.h"
#include "ui/DialogBuilder.h"
#include "ui/EditUI.h"
#include "ui/LabelUI.h"
#include "ui/ListUI.h"
#include "ui/MenuWnd.h"
#include "ui/OptionUI.h"
#include "ui/ProgressUI.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace GuiTestSupport;
using TestSupport::WaitFor;

namespace {

// Linear search, used on the "type:name" notification strings the window records.
bool Has(const std::vector<QString>& list, const QString& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class ToolkitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Activating the window matters because focus requests and simulated keys only take effect
        // in the active window.
        m_window.Create({}, QStringLiteral("toolkit"), WS_POPUP, 0);
        m_window.ShowWindow();
        QApplication::setActiveWindow(m_window.GetWidget());
    }

    // A fresh window per test, built from the layout before `SetUp` creates its native window.
    RecordingWindow m_window{TestLayout(QStringLiteral("Toolkit.xml"))};
};

TEST_F(ToolkitTest, ControlsComeFromTheLayoutWithTheirAttributes)
{
    EXPECT_EQ(m_window.GetWidget()->size(), QSize(420, 320));
    CControlUI* title = m_window.FindControl(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), QStringLiteral("工具箱"));
    EXPECT_EQ(title->GetClass(), QStringLiteral("LabelUI"));
    // The restore button stays hidden while the window is not maximised, as the title-bar test
    // also checks.
    EXPECT_FALSE(m_window.FindControl(QStringLiteral("restorebtn"))->IsVisible());
    EXPECT_EQ(m_window.FindControl(QStringLiteral("nothing")), nullptr);

    // Colours are written `#AARRGGBB`: `FF`,`FF`,`00`,`00` gives `rgba(255, 0, 0, 255)` in the
    // widget's style sheet.
    title->SetAttribute(QStringLiteral("bordercolor"), QStringLiteral("#FFFF0000"));
    EXPECT_EQ(title->GetAttribute(QStringLiteral("bordercolor")), QStringLiteral("#FFFF0000"));
    EXPECT_TRUE(title->GetWidget()->styleSheet().contains(QStringLiteral("rgba(255, 0, 0, 255)")));
    title->SetEnabled(false);
    EXPECT_FALSE(title->IsEnabled());

    auto* progress = m_window.FindControl<CProgressUI>(QStringLiteral("progress"));
    progress->SetValue(42);
    EXPECT_EQ(progress->GetValue(), 42);

    auto* markup = m_window.FindControl<CLabelUI>(QStringLiteral("markup"));
    // The `<c #RRGGBB>` tag becomes a span with the colour in lower case. Any other tag is
    // escaped, so `<b>` shows as `&lt;b&gt;`.
    markup->SetText(QStringLiteral("<c #FF0000>3s</c>后自动关闭 <b>"));
    const QString shown = static_cast<QLabel*>(markup->GetWidget())->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("<span style=\"color:#ff0000\">3s</span>")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;"))) << "other markup is shown as written";
}

TEST_F(ToolkitTest, OnlyUserActionsRaiseNotifications)
{
    auto* option = m_window.FindControl<COptionUI>(QStringLiteral("option"));
    auto* edit = m_window.FindControl<CEditUI>(QStringLiteral("first"));
    // Changes made from code, a selection with `false` as the second argument and a text set
    // directly, must not raise `selectchanged` or `textchanged`.
    option->Selected(true, false);
    edit->SetText(QStringLiteral("from code"));
    EXPECT_TRUE(option->IsSelected());
    EXPECT_FALSE(Has(m_window.notifications, QStringLiteral("selectchanged:option")));
    EXPECT_FALSE(Has(m_window.notifications, QStringLiteral("textchanged:first")));

    // The option starts selected, so a user click deselects it and raises both `click` and
    // `selectchanged`.
    Click(option);
    EXPECT_FALSE(option->IsSelected());
    EXPECT_TRUE(Has(m_window.notifications, QStringLiteral("click:option")));
    EXPECT_TRUE(Has(m_window.notifications, QStringLiteral("selectchanged:option")));
    edit->SetFocus();
    QTest::keyClicks(edit->GetWidget(), QStringLiteral("x"));
    EXPECT_TRUE(Has(m_window.notifications, QStringLiteral("setfocus:first")));
    EXPECT_TRUE(Has(m_window.notifications, QStringLiteral("textchanged:first")));
}

// A button the layout moves from under a pointer that stays where it was is no longer drawn hot.
TEST_F(ToolkitTest, AControlMovedFromUnderThePointerLosesItsHover)
{
    QWidget* button = m_window.FindControl(QStringLiteral("maxbtn"))->GetWidget();
    const QPoint inside = button->mapToGlobal(button->rect().center());
    // The real cursor and Qt's hover state are both put on the button, so that moving the button
    // alone must clear `underMouse`.
    QCursor::setPos(inside);
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(WaitFor([&] { return button->underMouse(); }));
    // Three heights down puts the button's whole area away from the unmoved pointer.
    button->move(button->pos() + QPoint(0, button->height() * 3));
    EXPECT_FALSE(button->underMouse());
}

TEST_F(ToolkitTest, TitleBarButtonsMaximiseRestoreAndClose)
{
    Click(m_window.FindControl(QStringLiteral("maxbtn")));
    EXPECT_TRUE(m_window.GetWidget()->isMaximized());
    EXPECT_FALSE(m_window.FindControl(QStringLiteral("maxbtn"))->IsVisible());
    EXPECT_TRUE(m_window.FindControl(QStringLiteral("restorebtn"))->IsVisible());
    Click(m_window.FindControl(QStringLiteral("restorebtn")));
    EXPECT_FALSE(m_window.GetWidget()->isMaximized());
    EXPECT_TRUE(m_window.FindControl(QStringLiteral("maxbtn"))->IsVisible());
    EXPECT_FALSE(m_window.FindControl(QStringLiteral("restorebtn"))->IsVisible());
    // The desktop maximises and restores the window by itself (a shortcut, a double click on its
    // title bar): the buttons follow.
    for (const bool maximized : {true, false}) {
        // Window states set directly, not through the buttons, must still swap which of the two
        // buttons is visible.
        m_window.GetWidget()->setWindowState(maximized ? Qt::WindowMaximized : Qt::WindowNoState);
        EXPECT_EQ(m_window.FindControl(QStringLiteral("maxbtn"))->IsVisible(), !maximized);
        EXPECT_EQ(m_window.FindControl(QStringLiteral("restorebtn"))->IsVisible(), maximized);
    }

    // The click has to run inside the modal loop. The close button ends it with 1 and destroys the
    // window, which records `WM_DESTROY`.
    ScheduleWhileModal([&] { Click(m_window.FindControl(QStringLiteral("closebtn"))); });
    EXPECT_EQ(m_window.ShowModal(), 1U);
    EXPECT_FALSE(m_window.GetHWND().IsWindow());
    EXPECT_NE(std::find(m_window.messages.begin(), m_window.messages.end(), WM_DESTROY),
              m_window.messages.end());
}

TEST_F(ToolkitTest, SystemCloseBecomesWmClose)
{
    // A system close is turned into `WM_CLOSE`, and that closes the window.
    SendMessage(m_window.GetHWND(), WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_NE(std::find(m_window.messages.begin(), m_window.messages.end(), WM_CLOSE),
              m_window.messages.end());
    EXPECT_FALSE(m_window.GetHWND().IsWindow());
}

TEST_F(ToolkitTest, EscapeIsSwallowedEnterGoesOnAndTabMovesTheFocus)
{
    auto* first = m_window.FindControl<CEditUI>(QStringLiteral("first"));
    auto* second = m_window.FindControl<CEditUI>(QStringLiteral("second"));
    auto* line = static_cast<QLineEdit*>(first->GetWidget());
    QSignalSpy returns(line, &QLineEdit::returnPressed);
    // Every press reaches the window's key filters once, however far it travels up the parents.
    struct KeyLog final : IMessageFilterUI
    {
        std::vector<WPARAM> keys;
        LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM, bool&) override
        {
            if (message == WM_KEYDOWN) {
                keys.push_back(wParam);
            }
            return 0;
        }
    } seen;
    // `seen` lives only in this test, so it is removed again before returning.
    m_window.GetPaintManager().AddMessageFilter(&seen);
    first->SetFocus();
    QTest::keyClick(line, Qt::Key_Escape);
    // Lets any queued reaction to Escape run before checking the window still exists.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window.GetHWND().IsWindow());
    QTest::keyClick(line, Qt::Key_Return);
    // Return still reaches the line edit itself.
    EXPECT_EQ(returns.count(), 1);

    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_TRUE(second->IsFocused());
    QTest::keyClick(second->GetWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(first->IsFocused());
    // The window's own filter takes Escape first. Return goes on up through the parents and is
    // still seen once; the 0 is the Shift key that QTest presses before Shift+Tab.
    EXPECT_EQ(seen.keys, (std::vector<WPARAM>{VK_RETURN, VK_TAB, 0, VK_TAB}));
    m_window.GetPaintManager().RemoveMessageFilter(&seen);
}

TEST_F(ToolkitTest, TheCaptionIsWhereTheLayoutSaysAndNotOverButtons)
{
    CPaintManagerUI& manager = m_window.GetPaintManager();
    const QWidget* title = m_window.FindControl(QStringLiteral("title"))->GetWidget();
    const QWidget* close = m_window.FindControl(QStringLiteral("closebtn"))->GetWidget();
    // The title's geometry is already in window coordinates. The close button's centre is mapped
    // into them explicitly before asking.
    EXPECT_TRUE(manager.IsCaptionAt(title->geometry().center()));
    EXPECT_FALSE(manager.IsCaptionAt(close->mapTo(m_window.GetWidget(), close->rect().center())));
    EXPECT_FALSE(manager.IsCaptionAt(QPoint(10, 200)));
}

TEST_F(ToolkitTest, ListRowsAreBuiltFromTheirOwnLayoutAndReportClicks)
{
    auto* list = m_window.FindControl<CListUI>(QStringLiteral("list"));
    for (const QString text : {"13800138000", "13900139000"}) {
        // Each row gets its own builder and layout. Naming it `row_<text>` makes its item click
        // and its lookup identifiable.
        CDialogBuilder builder;
        CControlUI* row =
            builder.Create(TestLayout(QStringLiteral("ListRow.xml")), &m_window.GetPaintManager());
        // On a failed build the builder's error text explains why.
        ASSERT_NE(row, nullptr) << builder.GetError().toStdString();
        ASSERT_TRUE(list->AddItem(row));
        static_cast<CContainerUI*>(row)->GetItemAt(0)->SetText(text);
        row->SetName(QStringLiteral("row_") + text);
    }
    EXPECT_EQ(list->GetCount(), 2);
    // Lets the new rows get their geometry before clicking inside the second one.
    QCoreApplication::processEvents();
    QTest::mouseClick(list->GetItemAt(1)->GetWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Has(m_window.notifications, QStringLiteral("itemclick:row_13900139000")));
    // A removed row also disappears from lookups by name.
    EXPECT_TRUE(list->RemoveItem(list->GetItemAt(0)));
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(m_window.FindControl(QStringLiteral("row_13800138000")), nullptr);
}

TEST_F(ToolkitTest, MenuChoicePostsTheEntryAndClicksInTheOwner)
{
    std::unique_ptr<MenuCommand> chosen;
    m_window.onMessage = [&](WindowMessage& message) {
        // `TakeRecord` hands over the menu command carried by `WM_MENU_COMMAND`, and `chosen`
        // keeps it.
        if (auto command = TakeRecord<WM_MENU_COMMAND>(message)) {
            chosen = std::move(command);
        }
    };
    // The owner may open a modal window from the click: by then the menu is gone from the screen
    // and holds no grab.
    bool menuShownAtClick = true;
    QWidget* popupAtClick = nullptr;
    CMenuWnd* menu = CMenuWnd::Show(&m_window, TestLayout(QStringLiteral("Menu.xml")), QPoint(40, 40));
    ASSERT_EQ(QApplication::activePopupWidget(), menu->GetWidget());
    // Records, at the moment the owner sees the click, whether the menu is still on screen and
    // whether any popup is still active.
    m_window.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == QLatin1String("click")) {
            menuShownAtClick = menu->GetWidget()->isVisible();
            popupAtClick = QApplication::activePopupWidget();
        }
    };
    Click(menu->FindControl(QStringLiteral("menu_settings")));
    EXPECT_FALSE(menuShownAtClick);
    EXPECT_EQ(popupAtClick, nullptr);
    // The command arrives as a posted message, so it is awaited rather than checked at once.
    ASSERT_TRUE(WaitFor([&] { return chosen != nullptr; }));
    EXPECT_EQ(chosen->name, QStringLiteral("menu_settings"));
    EXPECT_TRUE(Has(m_window.notifications, QStringLiteral("click:menu_settings")));
}

// A stand-in for the web view: a control that takes Tab itself, as the web view does, with a
// widget that takes the Tab key as a page does.
class TabTakingWidget final : public QWidget
{
public:
    int tabs = 0;

protected:
    bool event(QEvent* event) override
    {
        // Accepting Tab here, before `QWidget` handles it, keeps Qt's own focus movement from
        // seeing it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
            ++tabs;
            return true;
        }
        return QWidget::event(event);
    }
};

// `TakesTab` returns true so the toolkit leaves Tab to the control. The strong focus policy lets
// the control take focus at all.
class FakeWebView final : public CControlUI
{
public:
    FakeWebView()
        : CControlUI(new TabTakingWidget)
    {
        GetWidget()->setFocusPolicy(Qt::StrongFocus);
    }
    [[nodiscard]] QString GetClass() const override { return QStringLiteral("FakeWkeWebkitUI"); }
    [[nodiscard]] bool TakesTab() const override { return true; }
    [[nodiscard]] int Tabs() const { return static_cast<TabTakingWidget*>(GetWidget())->tabs; }
};

TEST(ToolkitKeys, TabGoesOnToTheWebView)
{
    // Registered under the class name `WebLike.xml` uses, so that building the layout creates a
    // `FakeWebView`.
    CControlFactory::GetInstance()->RegistControl(QStringLiteral("FakeWkeWebkitUI"),
                                                  [] { return static_cast<CControlUI*>(new FakeWebView); });
    RecordingWindow window(TestLayout(QStringLiteral("WebLike.xml")));
    window.Create({}, QStringLiteral("web"), WS_POPUP, 0);
    window.ShowWindow();
    QApplication::setActiveWindow(window.GetWidget());
    CControlUI* web = window.FindControl(QStringLiteral("web"));
    ASSERT_NE(web, nullptr);
    web->SetFocus();
    QTest::keyClick(web->GetWidget(), Qt::Key_Tab);
    // Focus stays on the control and the page counts exactly one Tab.
    EXPECT_TRUE(web->IsFocused());
    EXPECT_EQ(static_cast<FakeWebView*>(web)->Tabs(), 1) << "the page gets the Tab key";
    // Once disabled, the control is left out of the Tab order between its neighbours.
    web->SetEnabled(false);
    window.FindControl(QStringLiteral("before"))->SetFocus();
    QTest::keyClick(window.FindControl(QStringLiteral("before"))->GetWidget(), Qt::Key_Tab);
    EXPECT_TRUE(window.FindControl(QStringLiteral("after"))->IsFocused()) << "a disabled view is skipped";
}

TEST(ToolkitLayout, AMissingOrBrokenLayoutEndsTheProcessAfterSayingSo)
{
    // The "threadsafe" style re-runs the test binary for each death test instead of forking a
    // process that already runs Qt's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const QString layout : {"Broken.xml", "NoSuchLayout.xml"}) {
        // The child must exit with code 1. Its stderr must match the message box's title and text,
        // which the scheduled action prints before accepting the box.
        EXPECT_EXIT(
            {
                ScheduleWhileModal([] {
                    // Runs inside the message box's modal loop, so the active modal widget is that
                    // box.
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    std::cerr << box->windowTitle().toStdString() << ": " << box->text().toStdString()
                              << std::endl;
                    box->accept();
                });
                RecordingWindow window(TestLayout(layout));
                window.Create({}, QStringLiteral("broken"), WS_POPUP, 0);
            },
            ::testing::ExitedWithCode(1), "Duilib: 加载资源文件失败：.*" + layout.toStdString());
    }
}

} // namespace
