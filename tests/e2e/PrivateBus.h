#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A D-Bus session bus of the test's own (dbus-daemon with the session configuration, so that the
// desktop's services, the accessibility bus among them, start on it when asked for), in a sealed
// home; it ends with the object. The developer's own session bus is never touched.
class PrivateBus
{
public:
    explicit PrivateBus(const QString& home);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The bus's address, empty when the daemon did not start.
    [[nodiscard]] QString Address() const { return m_address; }
    // The sealed environment of home with this bus as the session bus.
    [[nodiscard]] QProcessEnvironment Environment() const { return m_environment; }

private:
    QProcess m_daemon;
    QProcessEnvironment m_environment;
    QString m_address;
};
