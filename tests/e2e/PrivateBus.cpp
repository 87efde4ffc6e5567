/*
 * Starts a dbus-daemon session bus in the sealed environment of home and adds its printed address
 * to that environment as DBUS_SESSION_BUS_ADDRESS; the destructor ends the daemon.
 */
#include "PrivateBus.h"

#include "SealedDesktop.h"

PrivateBus::PrivateBus(const QString& home)
    : m_environment(TestSupport::SealedEnvironment(home))
{
    m_daemon.setProcessEnvironment(m_environment);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
    // If the daemon never starts, the address stays empty and the environment gets no bus address.
    if (!m_daemon.waitForStarted(10000)) {
        return;
    }
    // Waits, up to ten seconds per read, until the address line that --print-address=1 writes to
    // standard output is complete.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) { }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
}

PrivateBus::~PrivateBus()
{
    // The services it started (the accessibility bus and its registry) leave with it.
    m_daemon.terminate();
    // Five seconds for a clean exit, then killed.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}
