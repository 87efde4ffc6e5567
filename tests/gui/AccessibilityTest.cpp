// The toolkit as a screen reader sees it, in process: each kind of control with the role, name,
// states and actions its layout gives it, and a password field that never tells its text.
#include "ui/Accessibility.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ui/ContainerUI.h"
#include "ui/DialogBuilder.h"
#include "ui/EditUI.h"
#include "ui/FocusRing.h"
#include "ui/LabelUI.h"
#include "ui/ListUI.h"
#include "ui/MenuWnd.h"
#include "ui/PaintManagerUI.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace GuiTestSupport;
using TestSupport::WaitFor;

namespace {

class AccessibilityTest : public testing::Test
{
protected:
    AccessibilityTest()
    {
        m_window.Create({}, QStringLiteral("无障碍"), 0, 0);
        m_window.ShowWindow();
    }
    ~AccessibilityTest() override { m_window.Close(0); }

    [[nodiscard]] QAccessibleInterface* Of(const char* name)
    {
        CControlUI* control = m_window.FindControl(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control != nullptr ? QAccessible::queryAccessibleInterface(control->GetWidget()) : nullptr;
    }

    RecordingWindow m_window{TestLayout(QStringLiteral("Accessible.xml"))};
};

TEST_F(AccessibilityTest, EachKindOfControlHasItsRoleNameStatesAndAction)
{
    const struct
    {
        const char* control;
        QAccessible::Role role;
        QString name;
        bool checked;
        QString action; // empty: none expected
    } rows[] = {
        {"textbutton", QAccessible::Button, QStringLiteral("登 录"), false,
         QAccessibleActionInterface::pressAction()},
        {"iconbutton", QAccessible::Button, QStringLiteral("关闭"), false,
         QAccessibleActionInterface::pressAction()},
        {"tipbutton", QAccessible::Button, QStringLiteral("设置"), false,
         QAccessibleActionInterface::pressAction()},
        {"number", QAccessible::EditableText, QStringLiteral("请输入手机号"), false, {}},
        {"password", QAccessible::EditableText, QStringLiteral("密码"), false, {}},
        {"remember", QAccessible::CheckBox, QStringLiteral("记住密码"), true,
         QAccessibleActionInterface::toggleAction()},
        {"label", QAccessible::StaticText, QStringLiteral("请输入相同的密码"), false, {}},
        {"progress", QAccessible::ProgressBar, {}, false, {}},
        {"list", QAccessible::List, {}, false, {}},
        {"rich", QAccessible::EditableText, QStringLiteral("更新说明"), false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        QAccessibleInterface* item = Of(row.control);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), row.role);
        EXPECT_EQ(item->text(QAccessible::Name), row.name);
        EXPECT_EQ(item->state().checked, row.checked);
        EXPECT_FALSE(item->state().invisible);
        if (!row.action.isEmpty()) {
            ASSERT_NE(item->actionInterface(), nullptr);
            EXPECT_TRUE(item->actionInterface()->actionNames().contains(row.action));
        }
    }
    EXPECT_TRUE(Of("password")->state().passwordEdit);
    EXPECT_EQ(Of("rich")->text(QAccessible::Description), QStringLiteral("这一版的改动"));
    // A disabled control says so; a hidden one is invisible.
    m_window.FindControl(QStringLiteral("textbutton"))->SetEnabled(false);
    EXPECT_TRUE(Of("textbutton")->state().disabled);
    m_window.FindControl(QStringLiteral("label"))->SetVisible(false);
    EXPECT_TRUE(Of("label")->state().invisible);

    // The window is named by its title; an owned one is a dialog of its owner.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_window.GetWidget());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("无障碍"));
    RecordingWindow owned(TestLayout(QStringLiteral("Blank.xml")));
    owned.Create(m_window.GetHWND(), QStringLiteral("系统设置"), 0, 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(owned.GetWidget())->role(), QAccessible::Dialog);
    Accessibility::AnnounceAlert(owned.GetWidget(), QStringLiteral("提示"),
                                 QStringLiteral("<b>密码</b>错误"));
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(owned.GetWidget());
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Description), QStringLiteral("密码错误"));
    // A plain message stays as it is, its line breaks and signs included.
    Accessibility::AnnounceAlert(owned.GetWidget(), QStringLiteral("提示"),
                                 QStringLiteral("升级失败\n1 < 2"));
    EXPECT_EQ(alert->text(QAccessible::Description), QStringLiteral("升级失败\n1 < 2"));
    owned.Close(0);
}

TEST_F(AccessibilityTest, ARowOfAListIsAnItemNamedByItsTextsAndPressingItClicksIt)
{
    auto* list = m_window.FindControl<CListUI>(QStringLiteral("list"));
    CDialogBuilder builder;
    CControlUI* row = builder.Create(TestLayout(QStringLiteral("ListRow.xml")), &m_window.GetPaintManager());
    ASSERT_NE(row, nullptr) << builder.GetError().toStdString();
    ASSERT_TRUE(list->AddItem(row));
    static_cast<CContainerUI*>(row)->GetItemAt(0)->SetText(QStringLiteral("138****0000"));
    row->SetName(QStringLiteral("row"));
    QCoreApplication::processEvents();
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row->GetWidget());
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("138****0000"));
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_NE(std::find(m_window.notifications.begin(), m_window.notifications.end(),
                        QStringLiteral("itemclick:row")),
              m_window.notifications.end());
}

TEST_F(AccessibilityTest, APasswordNeverLeavesInItsValueItsTextOrItsEvents)
{
    auto* field = m_window.FindControl<CEditUI>(QStringLiteral("password"));
    field->SetText(QStringLiteral("s3cret!"));
    // Whatever refreshes the field's name afterwards (here a description from the layout).
    field->SetAttribute(QStringLiteral("accdesc"), QStringLiteral("六位以上"));
    QAccessibleInterface* item = Of("password");
    EXPECT_FALSE(item->text(QAccessible::Value).contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(item->text(QAccessible::Name).contains(QStringLiteral("s3cret")));
    if (QAccessibleTextInterface* text = item->textInterface()) {
        EXPECT_FALSE(text->text(0, text->characterCount()).contains(QStringLiteral("s3cret")));
    }
    // What the field would tell the screen reader as the student types, clears and retypes it.
    auto* edit = qobject_cast<QLineEdit*>(field->GetWidget());
    ASSERT_NE(edit, nullptr);
    QAccessibleTextInsertEvent typed(edit, 7, QStringLiteral("x"));
    QAccessibleTextRemoveEvent cleared(edit, 0, QStringLiteral("s3cret!x"));
    QAccessibleTextUpdateEvent replaced(edit, 0, QStringLiteral("s3cret!x"), QStringLiteral("new"));
    QAccessibleValueChangeEvent value(edit, QStringLiteral("new"));
    const auto masked = [](QAccessibleEvent* event) { return Accessibility::Masked(event); };
    const auto insert = masked(&typed);
    const auto remove = masked(&cleared);
    const auto update = masked(&replaced);
    const auto change = masked(&value);
    ASSERT_TRUE(insert && remove && update && change);
    const QString dot(QChar(0x2022));
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(insert.get())->textInserted(), dot);
    EXPECT_EQ(static_cast<QAccessibleTextRemoveEvent*>(remove.get())->textRemoved(), dot.repeated(8));
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(update.get())->textInserted(), dot.repeated(3));
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(update.get())->textRemoved(), dot.repeated(8));
    EXPECT_EQ(static_cast<QAccessibleValueChangeEvent*>(change.get())->value().toString(), dot.repeated(3));
    // The number field's text is the student's to hear.
    auto* number = qobject_cast<QLineEdit*>(m_window.FindControl(QStringLiteral("number"))->GetWidget());
    ASSERT_NE(number, nullptr);
    QAccessibleTextInsertEvent digit(number, 0, QStringLiteral("1"));
    EXPECT_EQ(Accessibility::Masked(&digit), nullptr);
}

// What a screen reader types into a field counts as typing: the window hears "textchanged" and
// its rules follow (a button enabled by a filled field); the window's own SetText does not.
TEST_F(AccessibilityTest, TextSetByAScreenReaderIsTyping)
{
    QAccessibleInterface* number = Of("number");
    number->setText(QAccessible::Value, QStringLiteral("13800000000"));
    ASSERT_NE(number->editableTextInterface(), nullptr);
    number->editableTextInterface()->insertText(0, QStringLiteral("1"));
    const auto heard = std::count(m_window.notifications.begin(), m_window.notifications.end(),
                                  QStringLiteral("textchanged:number"));
    EXPECT_EQ(heard, 2);
    m_window.FindControl(QStringLiteral("number"))->SetText(QStringLiteral("1"));
    EXPECT_EQ(std::count(m_window.notifications.begin(), m_window.notifications.end(),
                         QStringLiteral("textchanged:number")),
              heard);
}

// A label reads as what it shows, without markup, through its name and its text interface (which
// the screen reader needs to hear a new message on it; the events themselves are heard in the
// end-to-end test over AT-SPI).
TEST_F(AccessibilityTest, ALabelReadsAsItsShownTextThroughItsTextInterface)
{
    auto* label = m_window.FindControl<CLabelUI>(QStringLiteral("label"));
    QAccessibleInterface* item = Of("label");
    ASSERT_NE(item->textInterface(), nullptr);
    EXPECT_EQ(item->textInterface()->text(0, -1), QStringLiteral("请输入相同的密码"));
    label->SetShowHtml(true);
    label->SetText(QStringLiteral("<c #FF0000>验证码</c>错误"));
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("验证码错误"));
    EXPECT_EQ(item->textInterface()->characterCount(), 5);
    EXPECT_EQ(item->textInterface()->text(3, 5), QStringLiteral("错误"));
    EXPECT_EQ(item->textInterface()->text(4, 99), QStringLiteral("误"));
}

// The keyboard in a window of the toolkit: Tab order by layout with "taborder" first, skipping
// what is hidden or disabled; a ring in the skin's colour around the focused control while the
// keyboard is in use, gone after a mouse press; Enter presses the focused button.
TEST(Keyboard, TabFollowsTheLayoutAndTheRingFollowsTheFocus)
{
    RecordingWindow window(TestLayout(QStringLiteral("Keyboard.xml")));
    window.Create({}, QStringLiteral("键盘"), 0, 0);
    window.ShowWindow();
    EXPECT_EQ(TabWalk(window), QStringList({"last", "first", "field", "box"}));
    const FocusRing* ring = window.GetPaintManager().GetFocusRing();
    EXPECT_EQ(ring->Color(), QColor(0xFF, 0, 0));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(ring->Target(), focused);
    const int outset = FocusRing::kWidth + FocusRing::kGap;
    EXPECT_EQ(ring->geometry(), QRect(focused->mapTo(window.GetWidget(), QPoint(0, 0)), focused->size())
                                    .adjusted(-outset, -outset, outset, outset));
    // The ring is drawn: its colour on its edge, the control's own look inside.
    const QImage picture = window.GetWidget()->grab().toImage();
    const QPoint edge = ring->geometry().topLeft() + QPoint(ring->width() / 2, 1);
    EXPECT_EQ(picture.pixelColor(edge * picture.devicePixelRatio()).red(), 255);

    QTest::mouseClick(window.FindControl(QStringLiteral("field"))->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(ring->Target(), nullptr) << "a mouse press hides the ring";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusedName(), QStringLiteral("box"));
    EXPECT_EQ(ring->Target(), QApplication::focusWidget());

    window.FindControl(QStringLiteral("first"))->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(std::find(window.notifications.begin(), window.notifications.end(),
                          QStringLiteral("click:first")) != window.notifications.end());
    window.Close(0);
}

// A menu opened from the keyboard starts on its first entry; arrows move, Enter chooses; its
// entries are menu items to a screen reader.
TEST(Keyboard, AMenuOpenedFromTheKeyboardIsWorkedWithArrowsAndEnter)
{
    RecordingWindow owner(TestLayout(QStringLiteral("Keyboard.xml")));
    owner.Create({}, QStringLiteral("键盘"), 0, 0);
    owner.ShowWindow();
    ASSERT_TRUE(Activate(owner));
    owner.GetPaintManager().GetFocusRing()->SetKeyboardMode(true);
    CMenuWnd* menu = CMenuWnd::Show(&owner, TestLayout(QStringLiteral("Menu.xml")), QPoint(40, 40));
    ASSERT_TRUE(WaitFor([] { return FocusedName() == QLatin1String("menu_about"); }))
        << FocusedName().toStdString();
    QAccessibleInterface* entry =
        QAccessible::queryAccessibleInterface(menu->FindControl(QStringLiteral("menu_about"))->GetWidget());
    EXPECT_EQ(entry->role(), QAccessible::MenuItem);
    EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("关于"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(menu->GetWidget())->role(), QAccessible::PopupMenu);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(FocusedName(), QStringLiteral("menu_settings"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(FocusedName(), QStringLiteral("menu_about")) << "the arrows go round";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] {
        return std::find(owner.notifications.begin(), owner.notifications.end(),
                         QStringLiteral("click:menu_settings")) != owner.notifications.end();
    }));
    owner.Close(0);
}

} // namespace
