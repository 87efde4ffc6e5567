/*
 * Shows a popup list of the saved accounts under the user-name field and reports which one the
 * user picks. ShowUnder sizes and places the popup from the account count, creates it and carries
 * the field's keyboard mode over to it. InitWindow then builds one row per account and keeps a
 * copy of each account, with index + 1 as the tag of the row and of its delete button. Notify maps
 * those tags back to the copies, so a pick reaches the callback and a delete reaches the config
 * service. Any click, Escape or loss of activation closes the popup.
 */
#include "account/LognComboxWnd.h"

#include "account/OrvaEditUserName.h"
#include "settings/ConfigService.h"
#include "ui/DialogBuilder.h"
#include "ui/FocusRing.h"
#include "ui/ListUI.h"
#include "ui/PaintManagerUI.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// Set by each constructor and cleared only by the destructor of that same popup, so destroying an
// older popup leaves a newer one in place.
CLognComboxWnd* g_current = nullptr;

// The text colours of a row's name: the first for normal, the second while the pointer is over the
// row.
constexpr const char* kNormalText = "#FF333333";
constexpr const char* kHotText = "#FFFEFEFE";

} // namespace

CLognComboxWnd::CLognComboxWnd(std::function<void(const SavedUser&)> onChoose)
    : m_onChoose(std::move(onChoose))
{
    // The last popup constructed becomes the one Current returns.
    g_current = this;
}

CLognComboxWnd::~CLognComboxWnd()
{
    // An older popup may die after a newer one has replaced it here; it must not clear the newer
    // one.
    if (g_current == this) {
        g_current = nullptr;
    }
}

CLognComboxWnd* CLognComboxWnd::Current()
{
    return g_current;
}

void CLognComboxWnd::ShowUnder(const WindowHandle& loginWindow, COrvaEditUserName* field)
{
    // The users are loaded here only to count them; InitWindow loads them again to build the rows.
    const qsizetype accounts = CConfigService::Instance().LoadUsers().size();
    // A long list scrolls instead of running off the screen.
    const qsizetype rows = std::min<qsizetype>(accounts > 0 ? accounts : 5, kMaxVisibleRows);
    // Each row is 30 px, plus 6. Three accounts give 3 * 30 + 6 = 96 px, twelve are capped at 8
    // rows (246 px), and none gives 5 rows (156 px).
    const int height = kRowHeight * static_cast<int>(rows) + 6;
    const QWidget* under = field->GetWidget();
    const QPoint topLeft = under->mapToGlobal(QPoint(0, 0));
    // The popup starts just under the field's bottom edge and is exactly as wide as the field.
    QRect place(topLeft.x(), topLeft.y() + under->height(), under->width(), height);
    // Below the field; above it when it would leave the work area at the bottom; and moved inside
    // the work area when neither fits.
    if (const QScreen* screen = under->screen()) {
        const QRect area = screen->availableGeometry();
        // moveBottom(topLeft.y() - 1) puts the popup's last row of pixels just above the field's
        // top edge.
        if (place.bottom() > area.bottom()) {
            place.moveBottom(topLeft.y() - 1);
        }
        // If the popup still sticks out above the work area, its height is capped to the area's
        // height. Its top is then clamped between area.top() and area.bottom() - height + 1,
        // because QRect's bottom is top + height - 1. For an area of 0..1079 and 246 px, the top
        // stays within 0..834.
        if (place.top() < area.top()) {
            place.setHeight(std::min(place.height(), area.height()));
            place.moveTop(
                std::clamp(topLeft.y() + under->height(), area.top(), area.bottom() - place.height() + 1));
        }
        // std::max keeps the clamp's upper bound at or above its lower bound when the popup is
        // wider than the work area, so the popup then sits at the area's left edge.
        place.moveLeft(
            std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - place.width() + 1)));
    }
    // The geometry is worked out before Create, from the field alone. The window flags given here
    // are replaced by Qt::Popup below.
    Create(loginWindow, QString(), WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
           WS_EX_TOOLWINDOW);
    QWidget* popup = GetWidget();
    // A popup closes itself when the user clicks elsewhere; that close is the popup's WM_CLOSE.
    popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setGeometry(place);
    ShowWindow(true, true);
    // Opened from the keyboard (Alt+Down, F4), it starts on the first account; arrows go on.
    const bool byKeyboard =
        field->GetManager() != nullptr && field->GetManager()->GetFocusRing()->KeyboardMode();
    // The popup takes the field's keyboard mode. Only in keyboard mode is the focus moved onto the
    // first row.
    GetPaintManager().GetFocusRing()->SetKeyboardMode(byKeyboard);
    if (byKeyboard) {
        GetPaintManager().MoveFocus(true);
    }
}

void CLognComboxWnd::InitWindow()
{
    // Without the list control, no rows and no records are made, so RecordOf returns null for
    // everything.
    auto* list = FindControl<CListUI>(QStringLiteral("list_user"));
    if (list == nullptr) {
        return;
    }
    const QList<SavedUser> users = CConfigService::Instance().LoadUsers();
    // RecordOf hands out addresses into m_records. Reserving the full user count means the later
    // push_back calls never reallocate, so those addresses stay valid.
    m_records.reserve(static_cast<std::size_t>(users.size()));
    for (const SavedUser& user : users) {
        CDialogBuilder builder;
        auto* row = dynamic_cast<CContainerUI*>(
            builder.Create(QStringLiteral("LoginUsersItem.xml"), &GetPaintManager()));
        // A row that fails to build or to join the list is dropped and gets no record, so tags
        // stay contiguous.
        if (row == nullptr || !list->AddItem(row)) {
            delete row;
            continue;
        }
        SavedUser record;
        record.section = user.section;
        record.userName = user.userName;
        record.userPwd = user.userPwd;
        record.isRememberPwd = user.isRememberPwd;
        record.isAutoLogin = user.isAutoLogin;
        m_records.push_back(record);
        // The tag is the record count after the push, which is the record's index + 1. The first
        // row gets 1, for m_records[0], and 0 stays free to mean "no record".
        const auto tag = static_cast<uintptr_t>(m_records.size());
        row->SetTag(tag);
        // The name child shows the account. The delete button gets the row's tag, so RecordOf
        // finds the same record from either control.
        for (int i = 0; i < row->GetCount(); ++i) {
            CControlUI* child = row->GetItemAt(i);
            if (child->GetName() == QLatin1String("user_name")) {
                child->SetText(user.userName);
            } else if (child->GetName() == QLatin1String("user_del")) {
                child->SetTag(tag);
            }
        }
    }
}

const SavedUser* CLognComboxWnd::RecordOf(const CControlUI* control) const
{
    const uintptr_t tag = control != nullptr ? control->GetTag() : 0;
    // A tag of 0, a missing control or a tag beyond the record count gives null.
    return tag > 0 && tag <= m_records.size() ? &m_records[tag - 1] : nullptr;
}

void CLognComboxWnd::Notify(TNotifyUI& msg)
{
    if (msg.pSender == nullptr) {
        return;
    }
    if (msg.sType == QLatin1String("itemclick")) {
        // The callback runs only when the row maps to a record and a callback was given; the popup
        // closes either way.
        if (const SavedUser* record = RecordOf(msg.pSender); record != nullptr && m_onChoose) {
            m_onChoose(*record);
        }
        Close(1);
    } else if (msg.sType == QLatin1String("click")) {
        if (msg.pSender->GetName() == QLatin1String("user_del")) {
            if (const SavedUser* record = RecordOf(msg.pSender)) {
                CConfigService::Instance().DeleteUser(record->userName);
            }
        }
        Close(1);
    } else if (msg.sType == QLatin1String("mouseenter") || msg.sType == QLatin1String("mouseleave")) {
        // Hover only recolours list rows, and only their user_name child.
        if (auto* row = dynamic_cast<CListContainerElementUI*>(msg.pSender)) {
            for (int i = 0; i < row->GetCount(); ++i) {
                if (row->GetItemAt(i)->GetName() == QLatin1String("user_name")) {
                    row->GetItemAt(i)->SetAttribute(
                        QStringLiteral("textcolor"),
                        QString::fromLatin1(msg.sType == QLatin1String("mouseenter") ? kHotText
                                                                                     : kNormalText));
                }
            }
        }
    }
    // The base class sees every notification, including those after Close(1) was called above.
    WindowImplBase::Notify(msg);
}

LRESULT CLognComboxWnd::HandleMessage(WindowMessage& message)
{
    // The low word of wParam carries the activation state; WA_INACTIVE means another window took
    // activation.
    if (message.message == WM_ACTIVATE && (message.wParam & 0xFFFF) == WA_INACTIVE) {
        Close(1);
    }
    return WindowImplBase::HandleMessage(message);
}
