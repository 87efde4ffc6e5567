#include "mainwnd/TrayBackend.h"

#include "ui/XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

// X11's announcement of a notification area that starts: a tray manager that takes the
// "_NET_SYSTEM_TRAY_S<screen>" selection sends MANAGER to the root window (the desktop's
// "TaskbarCreated").
class TrayManagerFilter final : public QAbstractNativeEventFilter
{
public:
    // started is called for each announcement, while Qt still has the event before it.
    TrayManagerFilter(xcb_connection_t* connection, std::function<void()> started)
        : m_connection(connection)
        , m_started(std::move(started))
    {
    }

    // Qt listens to the root window's structure events (its own tray support needs MANAGER too),
    // so the message passes here.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (eventType != "xcb_generic_event_t" ||
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        // The atom is asked for with the first client message, not at start-up.
        if (m_manager == XCB_ATOM_NONE) {
            m_manager = XConnection::Atom(m_connection, "MANAGER");
        }
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type == m_manager && client->format == 32 && IsTraySelection(client->data.data32[1])) {
            m_started();
        }
        return false;
    }

private:
    [[nodiscard]] bool IsTraySelection(xcb_atom_t selection) const
    {
        const std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, selection), nullptr),
            &std::free);
        return name != nullptr &&
               QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()))
                   .startsWith("_NET_SYSTEM_TRAY_S");
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    std::function<void()> m_started;
};

// The notification area through QSystemTrayIcon (StatusNotifierItem or XEmbed, as Qt finds).
class SystemTrayBackend final : public TrayBackend
{
public:
    SystemTrayBackend()
    {
        // Told once the announcing event is through (Qt docks its icons on the same message), and
        // never after this backend is gone.
        const auto started = [this] {
            QTimer::singleShot(0, &m_icon, [this] {
                if (onAreaStarted) {
                    onAreaStarted();
                }
            });
        };
        // A StatusNotifier host's watcher appearing on the session bus.
        if (QDBusConnection::sessionBus().isConnected()) {
            m_watcher = std::make_unique<QDBusServiceWatcher>(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                              QDBusConnection::sessionBus(),
                                                              QDBusServiceWatcher::WatchForRegistration);
            QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceRegistered, m_watcher.get(),
                             [started](const QString&) { started(); });
        }
        if (xcb_connection_t* connection = XConnection::Get()) {
            m_filter = std::make_unique<TrayManagerFilter>(connection, started);
            QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
        }
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (!onMouse) {
                                 return;
                             }
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 onMouse(Mouse::LeftUp);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 onMouse(Mouse::LeftDoubleClick);
                                 break;
                             case QSystemTrayIcon::Context:
                                 onMouse(Mouse::RightUp);
                                 break;
                             default:
                                 break;
                             }
                         });
    }

    [[nodiscard]] bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    bool Add(const QIcon& icon, const QString& tip) override
    {
        Modify(icon, tip);
        m_icon.show();
        return m_icon.isVisible();
    }

    void Modify(const QIcon& icon, const QString& tip) override
    {
        m_icon.setIcon(icon);
        m_icon.setToolTip(tip);
    }

    void Remove() override { m_icon.hide(); }

    void ShowMessage(const QString& title, const QString& text, const QIcon& icon) override
    {
        m_icon.showMessage(title, text, icon);
    }

    ~SystemTrayBackend() override
    {
        if (m_filter != nullptr && QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
        }
    }
    SystemTrayBackend(const SystemTrayBackend&) = delete;
    SystemTrayBackend& operator=(const SystemTrayBackend&) = delete;

private:
    QSystemTrayIcon m_icon;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::unique_ptr<TrayManagerFilter> m_filter;
};

} // namespace

std::unique_ptr<TrayBackend> TrayBackend::MakeSystem()
{
    return std::make_unique<SystemTrayBackend>();
}
