/*
 * Implements the helpers shared by the test binaries. They cover a self-removing temporary folder
 * with reads and writes by relative name, and a scoped environment variable that restores its old
 * value. WaitFor is a polling loop that pumps Qt events, and DrainKeyring uses it to wait for a
 * no-op keyring job. The rest are a logged random seed, executable script writing and readers of
 * /proc/PID/stat for process state and CPU time.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include "platform/KeyringWorker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace TestSupport {

TempFolder::TempFolder()
{
    // A folder that could not be created is recorded as a test failure; the object is still
    // constructed.
    EXPECT_TRUE(m_dir.isValid());
}

QString TempFolder::Path() const
{
    return m_dir.path() + QLatin1Char('/');
}

void TempFolder::Write(const QString& name, const QByteArray& content) const
{
    const QString path = File(name);
    // Creates the parent folders of nested names such as "sub/dir/file.pem".
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    // ASSERT returns from this void function on failure, so nothing is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray TempFolder::Read(const QString& name) const
{
    QFile file(File(name));
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TempFolder::Exists(const QString& name) const
{
    return QFile::exists(File(name));
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<QString>& value)
    : m_name(name)
{
    // The old value is kept only if the variable was set, so the destructor either restores it or
    // unsets it again.
    if (qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
    }
    if (value) {
        qputenv(name, value->toLocal8Bit());
    } else {
        qunsetenv(name);
    }
}

ScopedEnv::~ScopedEnv()
{
    if (m_old) {
        qputenv(m_name, *m_old);
    } else {
        qunsetenv(m_name);
    }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the deadline, so it is checked at least once even with a zero
    // deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // Without an application object the loop only sleeps; otherwise each round handles events
        // for up to 10 ms, then sleeps 5 ms.
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QThread::msleep(5);
    }
    return true;
}

std::uint32_t Seed()
{
    bool given = false;
    // toULong sets given to false for an unset or non-numeric value, which falls back to a random
    // seed; EXAMORA_TEST_SEED=42 gives 42.
    const auto seed = static_cast<std::uint32_t>(qEnvironmentVariable("EXAMORA_TEST_SEED").toULong(&given));
    const std::uint32_t chosen = given ? seed : std::random_device()();
    ::testing::Test::RecordProperty("seed", std::to_string(chosen));
    std::printf("random choices from seed %u (EXAMORA_TEST_SEED=%u repeats them)\n", chosen, chosen);
    return chosen;
}

QString HelperPath()
{
    return QStringLiteral(EXAMORA_TEST_HELPER);
}

void WriteScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The shebang is prepended, so body holds only the commands.
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Owner read, write and execute (0700), so the script can be started directly.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool DrainKeyring()
{
    QObject context;
    bool done = false;
    // Posts a no-op job whose callback sets done; if Run refuses the job, this returns false at
    // once.
    if (!KeyringWorker::Instance().Run<bool>([] { return true; }, &context, [&](bool) { done = true; })) {
        return false;
    }
    return WaitFor([&] { return done; }, std::chrono::seconds(20));
}

QList<QByteArray> ProcessStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = stat.readAll();
    // The last ')' is used because the command name may itself contain ')' or spaces; mid(nameEnd
    // + 2) skips ") ", so "12 (a b) S 1" gives ["S", "1"].
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray>() : text.mid(nameEnd + 2).trimmed().split(' ');
}

std::optional<double> ProcessCpuSeconds(qint64 pid)
{
    const QList<QByteArray> fields = ProcessStat(pid);
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 from the state on.
    if (fields.size() < 13) {
        return std::nullopt;
    }
    // Clock ticks become seconds: 250 + 50 ticks at 100 ticks per second give 3.0.
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace TestSupport
