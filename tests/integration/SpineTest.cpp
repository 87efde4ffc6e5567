/*
 * Runs the built client as a child process in throwaway folders and checks what it does at
 * startup. With no display, it logs the reason and exits 0. A second start hands off to an
 * instance that is already listening. Per-process logging lets it go past a held instance lock.
 * The fixture copies the executable into an application folder of its own, where the client writes
 * its Log folder, while the runtime folder holds the lock and socket that both the test and the
 * client use.
 */
#include "TestSupport.h"
#include "app/SingleInstance.h"
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

namespace {

// The built client copied into an application folder of its own, run with private runtime and
// temporary folders so that it meets only this test's lock and socket.
class Spine : public testing::Test
{
protected:
    Spine()
    {
        EXPECT_TRUE(QFile::copy(QStringLiteral(EXAMORA_EXECUTABLE), m_app.File("Examora")));
        QDir().mkpath(m_runtime.Path());
    }

    // Starts the copied client with every display variable removed and waits up to 30 s. It hands
    // back standard error through output and expects exit code 0, then returns the exit status so
    // callers can tell a crash from a normal exit.
    QProcess::ExitStatus Run(QByteArray& output)
    {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.Path());
        environment.insert("TMPDIR", m_runtime.Path());
        // No display: the client says so and leaves (the end-to-end tests run it on one).
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        client.setProcessEnvironment(environment);
        client.start(m_app.File("Examora"), {"/AppCrash", "ignored"});
        EXPECT_TRUE(client.waitForFinished(30000));
        output = client.readAllStandardError();
        EXPECT_EQ(client.exitCode(), 0);
        return client.exitStatus();
    }

    TempFolder m_app;
    TempFolder m_runtime;
};

TEST_F(Spine, WithoutADisplayItSaysWhyInItsLogAndLeaves)
{
    QByteArray output;
    EXPECT_EQ(Run(output), QProcess::NormalExit);
    EXPECT_TRUE(output.contains("no display")) << output.toStdString();
    // The client writes its log below its own application folder, so the file is read from m_app
    // and not from the runtime folder.
    const QByteArray log = m_app.Read("Log/Servdesk.log");
    EXPECT_TRUE(log.startsWith("\xEF\xBB\xBF")) << log.toStdString();
    EXPECT_TRUE(log.contains("[InitOrvaPLog@")) << log.toStdString();
    EXPECT_TRUE(log.contains("ERROR")) << log.toStdString();
    EXPECT_TRUE(log.contains("no display to show the client on")) << log.toStdString();
}

TEST_F(Spine, ASecondStartBringsTheFirstForwardAndLeaves)
{
    // The test process takes the lock and the socket first, at the paths the client looks for
    // under its runtime folder, so the client finds an instance already running.
    SingleInstance first(m_runtime.File("Examora.lock"), m_runtime.File("Examora.sock"));
    ASSERT_EQ(first.Check(), SingleInstance::Outcome::Start);
    int raised = 0;
    ASSERT_TRUE(first.Listen([&](const SingleInstance::Activation&) { ++raised; }));

    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", m_runtime.Path());
    client.setProcessEnvironment(environment);
    client.start(m_app.File("Examora"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return client.state() == QProcess::NotRunning; },
                                     std::chrono::seconds(30)));
    EXPECT_EQ(client.exitCode(), 0);
    // Exactly one activation must reach the listener for the one start of the client.
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(m_app.Read("Log/Servdesk.log").contains("brought the running instance forward"));
}

TEST_F(Spine, PerProcessLogsSkipTheSingleInstanceRule)
{
    m_app.Write("OrvaLogConf.ini", "[global]\nisUseProcessID=1\n");
    // The lock stays held for the whole test, yet exactly one per-process log must appear, which
    // shows the client did not stop at the lock.
    InstanceLock held(m_runtime.File("Examora.lock"));
    ASSERT_EQ(held.TryAcquire(), InstanceLock::Result::Acquired);
    QByteArray output;
    EXPECT_EQ(Run(output), QProcess::NormalExit);
    EXPECT_TRUE(output.contains("no display"));
    const QStringList logs = QDir(m_app.File("Log")).entryList({"Servdesk_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    // It went past the single-instance rule to the display.
    EXPECT_TRUE(m_app.Read("Log/" + logs[0]).contains("no display to show the client on"));
}

} // namespace
