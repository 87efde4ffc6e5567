// The toolkit as a screen reader sees it, in process: each kind of control with the role, name,
// states and actions its layout gives it, and a password field that never tells its text.
#include "ui/Accessibility.h"
#include "GuiTestSupport.h"
#include "ui/ContainerUI.h"
#include "ui/DialogBuilder.h"
#include "ui/EditUI.h"
#include "ui/ListUI.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace GuiTestSupport;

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

} // namespace
