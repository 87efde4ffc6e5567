/*
 * Holds the one notification-area icon and routes it through a TrayBackend, which is the system's
 * unless one was set earlier. CreateTrayWindow must run first: until then m_created is false and
 * showing, re-adding, removing and balloons do nothing. m_added decides whether ShowIcon adds the
 * icon or only modifies it, and it also decides whether the area's restart adds it again.
 */
#include "mainwnd/TrayIcon.h"

#include "diag/Log.h"
#include "mainwnd/TrayBackend.h"
#include "mainwnd/TrayIconDelegate.h"

#include <QCoreApplication>
#include <QThread>

namespace {

const QString kBalloonTitle = QStringLiteral("Examora");

} // namespace

TrayIcon& TrayIcon::Get()
{
    static TrayIcon* const instance = new TrayIcon;
    return *instance;
}

TrayIcon::TrayIcon() = default;

void TrayIcon::SetBackend(std::unique_ptr<TrayBackend> backend)
{
    m_backend = std::move(backend);
}

void TrayIcon::CreateTrayWindow(TrayIconDelegate* delegate)
{
    m_delegate = delegate;
    // A backend given earlier through SetBackend is kept; only when none was set is the system's
    // made.
    if (m_backend == nullptr) {
        m_backend = TrayBackend::MakeSystem();
    }
    m_backend->onMouse = [this](TrayBackend::Mouse mouse) {
        if (m_delegate == nullptr) {
            return;
        }
        switch (mouse) {
        case TrayBackend::Mouse::LeftUp:
            m_delegate->OnLeftButtonUp();
            break;
        case TrayBackend::Mouse::LeftDoubleClick:
            m_delegate->OnLeftDoubleClick();
            break;
        case TrayBackend::Mouse::RightUp:
            m_delegate->OnRightButtonUp();
            break;
        case TrayBackend::Mouse::RightDoubleClick:
            m_delegate->OnRightDoubleClick();
            break;
        }
    };
    // A notification area that starts (after a panel restart) is told of by the desktop, not
    // looked for: nothing wakes the client while it waits.
    m_backend->onAreaStarted = [this] {
        // Only an icon that was being shown comes back; one removed or never shown stays out.
        if (m_added) {
            LOG_INFO << "the notification area is back; adding the icon again";
            ReAddIcon();
        }
    };
    m_created = true;
}

void TrayIcon::ForgetDelegate(const TrayIconDelegate* delegate)
{
    if (m_delegate == delegate) {
        m_delegate = nullptr;
    }
}

QString TrayIcon::Cut(const QString& text, int length)
{
    if (text.size() <= length) {
        return text;
    }
    qsizetype end = length;
    // Example: Cut("ab" + a surrogate pair, 3) has size 4, so end is 3; unit 2 is a high
    // surrogate, so end becomes 2 and "ab" is returned.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.left(end);
}

void TrayIcon::SetIconAndTip(const QIcon& icon, const QString& tip)
{
    m_icon = icon;
    m_tip = Cut(tip, kTipLength);
    ShowIcon();
}

void TrayIcon::ShowIcon()
{
    if (!m_created) {
        return;
    }
    if (!m_added) {
        // Set before Add, so even after two refusals later calls go to Modify, not Add.
        m_added = true;
        if (!m_backend->Add(m_icon, m_tip) && !m_backend->Add(m_icon, m_tip)) {
            LOG_WARN << "the notification area did not take the icon";
        }
    } else {
        m_backend->Modify(m_icon, m_tip);
    }
}

void TrayIcon::ReAddIcon()
{
    if (!m_created) {
        return;
    }
    // Clearing the flag makes ShowIcon call Add again instead of Modify.
    m_added = false;
    ShowIcon();
}

void TrayIcon::RemoveIcon()
{
    if (m_created) {
        m_backend->Remove();
    }
    m_added = false;
}

void TrayIcon::ShowBalloon(const QString& text)
{
    // Calls from other threads are queued to m_context's thread with a copy of the text.
    if (QThread::currentThread() != m_context.thread()) {
        QMetaObject::invokeMethod(
            &m_context, [this, text] { ShowBalloon(text); }, Qt::QueuedConnection);
        return;
    }
    if (!m_created) {
        return;
    }
    m_backend->ShowMessage(Cut(kBalloonTitle, kBalloonTitleLength), Cut(text, kBalloonTextLength), m_icon);
}
