// Renders every window of the toolkit's first users in its main states to PNG files under the
// build folder (gallery/), so their look can be checked by eye.
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "account/AccountEditFactory.h"
#include "account/OrvaEditPasswd.h"
#include "account/OrvaEditUserName.h"
#include "dialogs/AboutWnd.h"
#include "dialogs/MessageBoxTip.h"
#include "dialogs/MessageBoxWnd.h"
#include "dialogs/ProxyLoginForm.h"
#include "dialogs/ShowMessageForm.h"
#include "dialogs/SystemSetForm.h"
#include "messages/WindowMessages.h"
#include "ui/ContainerUI.h"
#include "ui/DialogBuilder.h"
#include "ui/EditUI.h"
#include "ui/FocusRing.h"
#include "ui/ListUI.h"
#include "ui/MenuWnd.h"
#include "ui/OptionUI.h"
#include "ui/PaintManagerUI.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace GuiTestSupport;

namespace {

// A picture that is there and is not one flat colour.
void ExpectPainted(const QString& path)
{
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    // Samples every third pixel of every third row against the centre pixel. A 300x150 picture
    // gives 100x50 = 5000 samples, and more than 50 of them must differ.
    int distinct = 0;
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            distinct += image.pixel(x, y) != first ? 1 : 0;
        }
    }
    EXPECT_GT(distinct, 50) << path.toStdString();
}

// Without a compositor a rounded window is cut to its shape. What the X server shows inside the
// shape at the corners is the window's white or its light border blended with that white, never
// the dark that a transparent pixel turns into there.
void ExpectCleanCorners(QWidget* window)
{
    // The corner check only means something on X11 ("xcb"). On any other platform, such as
    // offscreen, it returns without looking.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRegion shape = window->mask();
    ASSERT_FALSE(shape.isEmpty()) << "no compositor here: the window is cut to its shape";
    // Gives the X server time to paint the exposed window before the screen is grabbed.
    QTest::qWait(100);
    const QRect area = window->geometry();
    // Grabs the root window (id 0) over the window's geometry, so the pixels are what the screen
    // shows rather than what the widget renders.
    const QImage screen =
        window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // Device pixels per logical pixel. A 400-pixel grab of a 200-wide window gives 2, so each
    // corner square is qCeil(14 * 2) = 28 pixels on a side.
    const qreal ratio = static_cast<qreal>(screen.width()) / area.width();
    const int corner = qCeil(14 * ratio);
    int dark = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const bool inCorner =
                (x < corner || x >= screen.width() - corner) && (y < corner || y >= screen.height() - corner);
            // Only pixels in one of the four corner squares and inside the shape count. Each
            // grabbed pixel is mapped back to logical coordinates to test it against the mask.
            if (!inCorner || !shape.contains(QPoint(qFloor(x / ratio), qFloor(y / ratio)))) {
                continue;
            }
            const QColor pixel = screen.pixelColor(x, y);
            // A pixel counts as dark when its lowest channel is below 0xC8, so a single low
            // channel is enough.
            dark += std::min({pixel.red(), pixel.green(), pixel.blue()}) < 0xC8 ? 1 : 0;
        }
    }
    EXPECT_EQ(dark, 0) << "dark pixels inside the shape at the corners";
}

// What a control of a window must show in its saved picture: fill, the colour of most of its box
// (inside its border and corners); ink, a colour that some of its pixels have (text, a border).
struct Spot
{
    // Name looked up with FindControl in the window under check.
    QString control;
    // An invalid colour, written {} in the tests, means the fill is not checked; the same holds
    // for ink.
    QColor fill;
    QColor ink;
};

// Whether two colours are the same but for anti-aliasing and rounding.
bool Near(const QColor& one, const QColor& other, int tolerance)
{
    // Each channel must be within tolerance on its own. With 6, FFFFFF and FAFFFF are near (a
    // difference of 5), but FFFFFF and F8FFFF are not (a difference of 7).
    return std::abs(one.red() - other.red()) <= tolerance &&
           std::abs(one.green() - other.green()) <= tolerance &&
           std::abs(one.blue() - other.blue()) <= tolerance;
}

// Checks the picture at path of window against the spots: each control is where the window has
// it, filled and inked as its layout says.
void ExpectDrawn(WindowImplBase& window, const QString& path, const std::vector<Spot>& spots)
{
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    // The saved picture may be larger than the widget by the device pixel ratio, and every box is
    // scaled by this factor.
    const qreal ratio = static_cast<qreal>(image.width()) / window.GetWidget()->width();
    for (const Spot& spot : spots) {
        const CControlUI* control = window.FindControl(spot.control);
        ASSERT_NE(control, nullptr) << spot.control.toStdString();
        const QWidget* widget = control->GetWidget();
        // The control's box in the window's coordinates, found by mapping its widget's origin up
        // to the window widget.
        const QRect box(widget->mapTo(window.GetWidget(), QPoint(0, 0)), widget->size());
        // Scaled to image pixels and clipped to the image, so a control partly outside the picture
        // is only checked where it shows.
        const QRect pixels = QRect(qFloor(box.x() * ratio), qFloor(box.y() * ratio),
                                   qFloor(box.width() * ratio), qFloor(box.height() * ratio))
                                 .intersected(image.rect());
        int filled = 0;
        int inked = 0;
        int inside = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Ink is counted over the whole box, border included, with a wide tolerance for
                // anti-aliased text and edges. The fill below uses 6.
                inked += spot.ink.isValid() && Near(pixel, spot.ink, 24) ? 1 : 0;
                // The fill, away from the border and the rounded corners.
                const int margin = qCeil(6 * ratio);
                if (x >= pixels.left() + margin && x <= pixels.right() - margin &&
                    y >= pixels.top() + margin && y <= pixels.bottom() - margin) {
                    ++inside;
                    filled += spot.fill.isValid() && Near(pixel, spot.fill, 6) ? 1 : 0;
                }
            }
        }
        const std::string where = path.toStdString() + ": " + spot.control.toStdString();
        if (spot.fill.isValid()) {
            EXPECT_GT(filled, inside / 2)
                << where << " is not filled with " << spot.fill.name().toStdString();
        }
        if (spot.ink.isValid()) {
            // Twelve matching pixels anywhere in the box are enough, so a thin border or a short
            // word passes.
            EXPECT_GE(inked, 12) << where << " shows nothing in " << spot.ink.name().toStdString();
        }
    }
}

// Sends an enter event straight to the control's widget at local point (2, 2), so the hover look
// shows without moving the real cursor. Any matching leave must be sent by hand.
void Hover(CControlUI* control)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(control->GetWidget(), &enter);
}

TEST(Gallery, MessageBoxes)
{
    // ScheduleWhileModal comes before Show, which blocks until the box closes. The scheduled code
    // runs while the box is up and ends it with a click, which lets Show return.
    ScheduleWhileModal([] {
        ExpectCleanCorners(CMessageBoxTip::Current()->GetWidget());
        const QString path = SaveToGallery(CMessageBoxTip::Current()->GetWidget(), "tip_box_markup");
        ExpectPainted(path);
        // The content is checked twice: once for its plain text colour, and once for the red of
        // the <c #FF0000> span in the text shown below.
        ExpectDrawn(*CMessageBoxTip::Current(), path,
                    {{"msg_box_content", {}, QColor(0x1F2329)},
                     {"msg_box_content", {}, QColor(0xFF0000)},
                     {"msg_box_btn_no", QColor(0xFFFFFF), QColor(0x1F2329)},
                     {"msg_box_btn_yes", QColor(0x3A7AFE), QColor(0xFFFFFF)}});
        Click(CMessageBoxTip::Current()->FindControl(QStringLiteral("msg_box_btn_no")));
    });
    CMessageBoxTip::Show({}, QStringLiteral("离开此页面，返回首页?\n系统<c #FF0000>不会保存</c>您所做的答案"),
                         QStringLiteral("离开"));

    ScheduleWhileModal([] {
        const QString path = SaveToGallery(CMessageBoxWnd::Current()->GetWidget(), "full_box_delete");
        ExpectPainted(path);
        ExpectDrawn(
            *CMessageBoxWnd::Current(), path,
            {{"msg_title", {}, QColor(0x1F2329)}, {"msg_btn_yes", QColor(0x3A7AFE), QColor(0xFFFFFF)}});
        Click(CMessageBoxWnd::Current()->FindControl(QStringLiteral("msg_btn_no")));
    });
    CMessageBoxWnd::Show({}, QStringLiteral("升级失败，请到官网下载最新版本"), 0, QStringLiteral("确定"),
                         true);

    ScheduleWhileModal([] {
        ExpectPainted(SaveToGallery(CMessageBoxWnd::Current()->GetWidget(), "full_box_info"));
        // This box is ended with its close button rather than with an answer button.
        Click(CMessageBoxWnd::Current()->FindControl(QStringLiteral("btn_close")));
    });
    CMessageBoxWnd::Show({}, QStringLiteral("升级失败，请到官网下载最新版本"), 4, QStringLiteral("确定"),
                         false);
}

// The proxy's login window as it asks again after a refused answer; closed without an answer, it
// gives none.
TEST(Gallery, ProxyLoginAskingAgain)
{
    ScheduleWhileModal([] {
        // The login window is found as the application's active modal widget while Ask is
        // blocking.
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        ExpectCleanCorners(window);
        ExpectPainted(SaveToGallery(window, "proxy_login_again"));
        // Closing the window gives no answer, which the check after Ask expects.
        window->close();
    });
    const CProxyLoginForm::Answer answer =
        CProxyLoginForm::Ask({}, QStringLiteral("proxy.school.example"), QStringLiteral("student"), true);
    EXPECT_FALSE(answer.given);
}

TEST(Gallery, NoticeAboutAndSettings)
{
    // Both notice states are drawn. The tip is expected in 0x4285F4 on success and in 0xFF0000 on
    // failure.
    for (const bool success : {true, false}) {
        CShowMessageForm notice;
        notice.Create({}, QStringLiteral("注册成功"), WS_POPUP, WS_EX_TOOLWINDOW);
        notice.SetNotice(success ? QStringLiteral("注册成功") : QStringLiteral("重置失败"),
                         success ? QStringLiteral("注册成功") : QStringLiteral("重置失败"), success);
        notice.ShowWindow();
        const QString path = SaveToGallery(notice.GetWidget(), success ? "notice_success" : "notice_failure");
        ExpectPainted(path);
        ExpectDrawn(notice, path,
                    {{"show_msg_lab_title", {}, QColor(0x1F2329)},
                     {"show_msg_lab_tip", {}, success ? QColor(0x4285F4) : QColor(0xFF0000)}});
        // Stops the notice's countdown timer before notice is destroyed at the end of the
        // iteration.
        notice.KillTimer(TIMER_ID_COUNTDOWN);
    }

    CAboutWnd about;
    about.Create({}, QStringLiteral("关于Examora"), WS_POPUP, WS_EX_TOOLWINDOW);
    about.SetVersion("1.0.0.0");
    about.ShowWindow();
    const QString aboutPath = SaveToGallery(about.GetWidget(), "about");
    ExpectPainted(aboutPath);
    ExpectDrawn(about, aboutPath,
                {{"about_lab_version", {}, QColor(0x646A73)}, {"about_btn_orva_url", {}, QColor(0x3A7AFE)}});

    CSystemSetForm settings;
    settings.Create({}, QStringLiteral("系统设置"), WS_POPUP, WS_EX_TOOLWINDOW);
    // Selects the close option before the window shows, so both the picture and the ink check see
    // its selected state.
    settings.FindControl<COptionUI>(QStringLiteral("set_opt_close"))->Selected(true, false);
    settings.ShowWindow();
    const QString settingsPath = SaveToGallery(settings.GetWidget(), "settings");
    ExpectPainted(settingsPath);
    ExpectDrawn(settings, settingsPath,
                {{"set_opt_close", {}, QColor(0x1F2329)},
                 {"set_btn_sound_test", QColor(0x3A7AFE), QColor(0xFFFFFF)}});
}

TEST(Gallery, AccountFields)
{
    RecordingWindow window(TestLayout(QStringLiteral("EditFields.xml")));
    // Set before Create, which builds the layout's controls. Names in EditFields.xml are handed to
    // CreateAccountEdit with this window's paint manager.
    window.createControl = [&](const QString& name) {
        return CreateAccountEdit(name, window.GetPaintManager());
    };
    window.Create({}, QStringLiteral("fields"), WS_POPUP, 0);
    window.ShowWindow();
    // Makes the window active so the focus and the typed keys below reach its fields.
    QApplication::setActiveWindow(window.GetWidget());
    auto* user = window.FindControl<COrvaEditUserName>(QStringLiteral("user"));
    auto* pwd = window.FindControl<COrvaEditPasswd>(QStringLiteral("pwd"));
    // Shows the user field's combo button so the normal picture includes it.
    user->ShowComboButton(true);
    ExpectPainted(SaveToGallery(window.GetWidget(), "fields_normal"));

    // Hovers the password's inner edit. The leave sent next removes the hover, so the focus
    // picture shows focus alone.
    Hover(pwd->GetEdit());
    ExpectPainted(SaveToGallery(window.GetWidget(), "fields_hover"));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pwd->GetEdit()->GetWidget(), &leave);
    user->GetEdit()->SetFocus();
    // Keys are typed into the edit's widget, which got the focus just before.
    QTest::keyClicks(user->GetEdit()->GetWidget(), QStringLiteral("13800138000"));
    ExpectPainted(SaveToGallery(window.GetWidget(), "fields_focus"));

    pwd->GetEdit()->SetFocus();
    QTest::keyClicks(pwd->GetEdit()->GetWidget(), QStringLiteral("secret12"));
    // Takes the focus away so the error picture shows the red border set next, not the focus look.
    pwd->GetEdit()->GetWidget()->clearFocus();
    pwd->SetAttribute(QStringLiteral("bordercolor"), QStringLiteral("#FFFF0000"));
    window.FindControl(QStringLiteral("pwd_error"))->SetVisible(true);
    const QString errorPath = SaveToGallery(window.GetWidget(), "fields_error");
    ExpectPainted(errorPath);
    // The field with the error has a red border.
    ExpectDrawn(window, errorPath, {{"pwd", {}, QColor(0xFF0000)}});

    // Clicks the button that shows the typed password, for the revealed picture.
    Click(window.FindControl(QStringLiteral("login_btn_view_passwd")));
    ExpectPainted(SaveToGallery(window.GetWidget(), "fields_revealed"));
}

// The focus ring on each kind of control, as the keyboard brings it there: Tab until the control
// has the focus, then a picture (the ring must show in it, not only a change of colour).
TEST(Gallery, FocusRingOnEachKindOfControl)
{
    // ringed: what the ring goes round (the control, or the box of a field).
    const auto tabTo = [](WindowImplBase& window, CControlUI* control, const char* picture,
                          QWidget* ringed = nullptr) {
        // Each call activates the window again, and tabbing goes on from wherever the previous
        // call left the focus.
        ASSERT_TRUE(Activate(window));
        // Presses Tab at most 20 times. A control not reached by then fails the assert below
        // instead of looping forever.
        for (int step = 0; step < 20 && !control->IsFocused(); ++step) {
            // Keys go to the focused widget, or to the window itself when nothing has the focus
            // yet.
            QWidget* at =
                QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.GetWidget();
            QTest::keyClick(at, Qt::Key_Tab);
        }
        ASSERT_TRUE(control->IsFocused()) << picture;
        // The ring must sit on the control's own widget, or on ringed when given. For example, a
        // password field's inner edit takes the focus while the ring goes round the field's box.
        ASSERT_EQ(window.GetPaintManager().GetFocusRing()->Target(),
                  ringed != nullptr ? ringed : control->GetWidget())
            << picture;
        ExpectPainted(SaveToGallery(window.GetWidget(), QString::fromLatin1(picture)));
    };

    CSystemSetForm settings;
    settings.Create({}, QStringLiteral("系统设置"), WS_POPUP, WS_EX_TOOLWINDOW);
    settings.ShowWindow();
    tabTo(settings, settings.FindControl(QStringLiteral("set_close_btn")), "focus_icon_button");
    tabTo(settings, settings.FindControl(QStringLiteral("set_opt_close")), "focus_option");

    RecordingWindow fields(TestLayout(QStringLiteral("EditFields.xml")));
    fields.createControl = [&](const QString& name) {
        return CreateAccountEdit(name, fields.GetPaintManager());
    };
    fields.Create({}, QStringLiteral("fields"), WS_POPUP, 0);
    fields.ShowWindow();
    auto* password = fields.FindControl<COrvaEditPasswd>(QStringLiteral("pwd"));
    tabTo(fields, password->GetEdit(), "focus_field", password->GetWidget());

    RecordingWindow controls(TestLayout(QStringLiteral("Accessible.xml")));
    controls.Create({}, QStringLiteral("controls"), WS_POPUP, 0);
    CDialogBuilder builder;
    // Builds one list row from its own layout with the controls window's paint manager, and adds
    // it to the list so the list has a row to tab to.
    CControlUI* row = builder.Create(TestLayout(QStringLiteral("ListRow.xml")), &controls.GetPaintManager());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(controls.FindControl<CListUI>(QStringLiteral("list"))->AddItem(row));
    // The row's first child gets a sample text so the row is not blank in the picture.
    static_cast<CContainerUI*>(row)->GetItemAt(0)->SetText(QStringLiteral("138****0000"));
    controls.ShowWindow();
    tabTo(controls, controls.FindControl(QStringLiteral("textbutton")), "focus_button");
    tabTo(controls, controls.FindControl(QStringLiteral("remember")), "focus_check_box");
    tabTo(controls, row, "focus_list_row");

    // Keyboard mode is set on the window's focus ring before the menu is opened, and the menu is
    // opened by a call rather than by a key.
    controls.GetPaintManager().GetFocusRing()->SetKeyboardMode(true);
    CMenuWnd* menu = CMenuWnd::Show(&controls, TestLayout(QStringLiteral("Menu.xml")), QPoint(40, 40));
    // Waits until the menu's first item has the focus. Down then moves the focus to the next item
    // for the picture.
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return menu->FindControl(QStringLiteral("menu_about"))->IsFocused(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ExpectPainted(SaveToGallery(menu->GetWidget(), QStringLiteral("focus_menu_item")));
    // Closes the menu before the test's windows go out of scope.
    menu->Close(0);
}

} // namespace
