/*
 * Tests the log file appender through real files in a temporary folder: when earlier runs' files
 * roll away, how size rolls keep a bounded number of files, and how a lock held by another writer
 * makes lines drop. They also cover threads writing at once, a deleted or blocked folder met again
 * after a check interval, the modes of made files and folders, and links planted on the log name.
 * Tests with timing give the appender a ManualClock, so a path check falls due only when the test
 * advances the clock.
 */
#include "diag/LogFileAppender.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using TestSupport::TempFolder;

namespace {

// A clock that moves only when the test moves it.
class ManualClock
{
public:
    // The returned function captures this and reads m_now on each call, so the clock must outlive
    // the appender that holds it, and every Advance shows in the appender's next check.
    [[nodiscard]] LogFileAppender::Clock Function()
    {
        return [this] { return m_now; };
    }
    void Advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    // Starts at the real current time and then moves only through Advance.
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::now();
};

// The prefix a file begun at a run's start opens with: the UTF-8 byte order mark, then the first
// 69 bytes of LogFormatter's header. Files begun by a size roll lack it.
const QByteArray kStart = "\xEF\xBB\xBF" + QByteArray(LogFormatter::header().data(), 69);

// These fixed fields appear in every line as "[ INFO ] [7] [Test::Write@1] - " before the message,
// which the patterns below match.
LogRecord Record(std::string_view message)
{
    return {std::chrono::system_clock::now(), LogSeverity::Info, 7, "Test::Write", 1, message};
}

// Files only, sorted by name, so "Servdesk.1.log" comes before "Servdesk.log" because '1' sorts
// before 'l'.
QStringList Files(const TempFolder& folder)
{
    auto files = QDir(folder.Path()).entryList(QDir::Files, QDir::Name);
    return files;
}

TEST(LogFileAppender, TheFirstLineOfARunRollsTheEarlierRunsFilesAway)
{
    TempFolder folder;
    folder.Write("Servdesk.log", "run 2\r\n");
    folder.Write("Servdesk.1.log", "run 1\r\n");
    LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 20 * 1048576, 10);
    EXPECT_EQ(Files(folder), (QStringList{"Servdesk.1.log", "Servdesk.log"}))
        << "nothing happens before a line";

    // The first line rolls each earlier file up one index before the new file is begun; the second
    // line only appends.
    appender.write(Record("hello"));
    appender.write(Record("again"));
    // "run 1" moved from .1 to .2, and "run 2" from the base name to .1.
    EXPECT_EQ(folder.Read("Servdesk.2.log"), "run 1\r\n");
    EXPECT_EQ(folder.Read("Servdesk.1.log"), "run 2\r\n");
    const QByteArray log = folder.Read("Servdesk.log");
    EXPECT_TRUE(log.startsWith(kStart));
    // After the prefix, "hello" must be the first line, with the timestamp in milliseconds, and
    // "again" the last.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\[ INFO \\] \\[7\\] "
                                   "\\[Test::Write@1\\] - hello\\r\\n.*again\\r\\n$",
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(QString::fromUtf8(log.mid(kStart.size())))
                    .hasMatch())
        << log.toStdString();
}

TEST(LogFileAppender, AnEmptyFileIsContinuedWithoutARoll)
{
    TempFolder folder;
    folder.Write("Servdesk.log", "");
    LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 1048576, 10);
    // An empty file holds no earlier run to keep, so nothing rolls, yet the prefix is still
    // written.
    appender.write(Record("x"));
    EXPECT_EQ(Files(folder), QStringList{"Servdesk.log"});
    EXPECT_TRUE(folder.Read("Servdesk.log").startsWith(kStart));
}

TEST(LogFileAppender, RollsBySizeKeepingTheConfiguredNumberOfFiles)
{
    TempFolder folder;
    const std::string line(100, 'a');
    {
        // maxFileSize 0 means the 1000-byte minimum.
        LogFileAppender appender(folder.File("Servdesk_004812.log").toStdString(), 0, 3);
        // The index goes before ".log" and the rest of the base name is kept.
        EXPECT_EQ(appender.FileName(2), folder.File("Servdesk_004812.2.log").toStdString());
        // Forty lines of over 100 bytes pass the 1000-byte limit several times, and with three
        // files only the base name, .1 and .2 remain.
        for (int i = 0; i < 40; ++i) {
            appender.write(Record(line));
        }
    }
    EXPECT_EQ(Files(folder),
              (QStringList{"Servdesk_004812.1.log", "Servdesk_004812.2.log", "Servdesk_004812.log"}));
    const QByteArray rolled = folder.Read("Servdesk_004812.1.log");
    // A file rolls only after a line has taken it past 1000 bytes, so it is at most one line, well
    // under 200 bytes, over the limit.
    EXPECT_GT(rolled.size(), 1000);
    EXPECT_LT(rolled.size(), 1000 + 200);
    // A file begun by a size roll starts with the next line: no mark, no banner.
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d ").match(QString::fromUtf8(rolled.left(11))).hasMatch());
    EXPECT_TRUE(folder.Read("Servdesk_004812.log").endsWith(QByteArray::fromStdString(line) + "\r\n"));
}

TEST(LogFileAppender, WithOneFileItNeverRollsBySizeAndEachRunReplacesTheLast)
{
    TempFolder folder;
    for (int run = 0; run < 2; ++run) {
        // With one file, no size roll happens, and each new run replaces the file instead of
        // rolling it.
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 0, 1);
        for (int i = 0; i < 30; ++i) {
            appender.write(Record(std::string(100, static_cast<char>('a' + run))));
        }
    }
    EXPECT_EQ(Files(folder), QStringList{"Servdesk.log"});
    const QByteArray log = folder.Read("Servdesk.log");
    // Thirty lines of 'b' pass the 1000-byte minimum, yet nothing rolled.
    EXPECT_GT(log.size(), 3000);
    // No 'a' run means the first run's lines were replaced, not appended to.
    EXPECT_FALSE(log.contains("aaaa"));
    EXPECT_TRUE(log.startsWith(kStart));
}

TEST(LogFileAppender, AFileHeldByAnotherWriterIsLeftAlone)
{
    TempFolder folder;
    folder.Write("Servdesk.log", "");
    const int other = ::open(folder.File("Servdesk.log").toLocal8Bit().constData(), O_WRONLY);
    // An exclusive flock on its own descriptor stands for another process still writing to the
    // log.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    {
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 1048576, 10);
        appender.write(Record("dropped"));
    }
    ::close(other);
    // The appender neither rolled nor wrote while the lock was held.
    EXPECT_EQ(folder.Read("Servdesk.log"), "");
}

TEST(LogFileAppender, AWriterThatIsEndingIsWaitedForWithinThePatience)
{
    TempFolder folder;
    folder.Write("Servdesk.log", "earlier run\n");
    const int other = ::open(folder.File("Servdesk.log").toLocal8Bit().constData(), O_WRONLY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Closing the descriptor releases the flock after 200 ms, well within the 30-second patience.
    std::thread ending([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(other);
    });
    {
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 1048576, 10);
        appender.WaitForEarlierWriter(std::chrono::seconds(30));
        appender.write(Record("first line after the restart"));
    }
    ending.join();
    // The earlier run's file was rolled away as at any start, and the first line is kept.
    EXPECT_EQ(folder.Read("Servdesk.1.log"), "earlier run\n");
    EXPECT_TRUE(folder.Read("Servdesk.log").contains("first line after the restart"));

    // A writer that stays keeps its file once the patience is over; the lines are dropped.
    const int staying = ::open(folder.File("Servdesk.log").toLocal8Bit().constData(), O_WRONLY);
    ASSERT_EQ(::flock(staying, LOCK_EX | LOCK_NB), 0);
    const QByteArray before = folder.Read("Servdesk.log");
    {
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 1048576, 10);
        // The staying lock outlasts 50 ms, so the appender gives up and its lines are dropped.
        appender.WaitForEarlierWriter(std::chrono::milliseconds(50));
        appender.write(Record("dropped"));
    }
    ::close(staying);
    EXPECT_EQ(folder.Read("Servdesk.log"), before);
}

TEST(LogFileAppender, LinesFromManyThreadsNeverInterleave)
{
    TempFolder folder;
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    {
        // Each line is about 125 bytes, so the 12000 lines make about 1.5 MB, some 23 files of 64
        // KiB. That is well under the 100 kept, so every line must still be on disk.
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 64 * 1024, 100);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const std::string message = "thread " + std::to_string(t) + " " + std::string(60, 'x');
                for (int i = 0; i < kLines; ++i) {
                    appender.write(Record(message));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const QRegularExpression wellFormed(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\[ INFO \\] \\[7\\] "
        "\\[Test::Write@1\\] - thread [0-3] x{60}$");
    int lines = 0;
    for (const QString& name : Files(folder)) {
        QByteArray content = folder.Read(name);
        // Only the run's first file begins with the prefix; files begun by a size roll start
        // straight with a line.
        if (content.startsWith(kStart)) {
            content.remove(0, kStart.size());
        }
        ASSERT_TRUE(content.endsWith("\r\n"));
        // Dropping the final '\n' leaves split with no empty last piece, and each line still ends
        // in '\r'.
        content.chop(1);
        for (const QByteArray& line : content.split('\n')) {
            ASSERT_TRUE(line.endsWith('\r')) << name.toStdString() << ": " << line.toStdString();
            ASSERT_TRUE(wellFormed.match(QString::fromUtf8(line.chopped(1))).hasMatch())
                << line.toStdString();
            ++lines;
        }
    }
    // Any interleaved or lost line would break a pattern or this count.
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(LogFileAppender, AFolderDeletedDuringTheRunIsMadeAgainAndTheLinesGoOn)
{
    TempFolder folder;
    const QString log = folder.File("Log/Servdesk.log");
    ManualClock clock;
    LogFileAppender appender(log.toStdString(), 20 << 20, 10, clock.Function());
    appender.write(Record("before"));
    ASSERT_TRUE(QDir(folder.File("Log")).removeRecursively());
    // The clock has not moved, so no check of the path is due for this line.
    appender.write(Record("into the deleted file"));
    // The appender looks for its file at most once a second.
    clock.Advance(LogFileAppender::kCheckInterval);
    appender.write(Record("after"));
    const QByteArray again = folder.Read("Log/Servdesk.log");
    // The file made again is a new start and opens with the prefix.
    EXPECT_TRUE(again.startsWith(kStart)) << again.toStdString();
    EXPECT_TRUE(again.endsWith("after\r\n")) << again.toStdString();
}

TEST(LogFileAppender, AFolderThatCannotBeWrittenCostsOnlyTheLinesOfThatTime)
{
    // A file where the folder was: nothing can be made there (as root too, unlike a mode).
    TempFolder folder;
    const QString log = folder.File("Log/Servdesk.log");
    ManualClock clock;
    LogFileAppender appender(log.toStdString(), 20 << 20, 10, clock.Function());
    appender.write(Record("before"));
    ASSERT_TRUE(QDir(folder.File("Log")).removeRecursively());
    // A plain file named Log keeps the folder from being made.
    folder.Write("Log", "not a folder");
    for (int i = 0; i < 3; ++i) {
        appender.write(Record("lost"));
        // Each step is over half the interval, so every second step passes a full interval and a
        // check falls due while Log is still a file. The failed checks must not stop the later
        // one.
        clock.Advance(LogFileAppender::kCheckInterval / 2 + std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(QFile::remove(folder.File("Log")));
    clock.Advance(LogFileAppender::kCheckInterval);
    appender.write(Record("after"));
    const QByteArray again = folder.Read("Log/Servdesk.log");
    EXPECT_TRUE(again.startsWith(kStart)) << again.toStdString();
    EXPECT_TRUE(again.endsWith("after\r\n")) << again.toStdString();
    // Lines that found no file are not kept back and written later.
    EXPECT_FALSE(again.contains("lost"));
}

TEST(LogFileAppender, TheFolderAndTheFilesAreTheUsersAlone)
{
    TempFolder folder;
    // A file an older version left readable by everyone.
    QDir().mkpath(folder.File("old"));
    folder.Write("old/Servdesk.log", "");
    // A log file left at 0644 must be narrowed to 0600 when the appender opens it.
    ASSERT_EQ(::chmod(folder.File("old/Servdesk.log").toLocal8Bit().constData(), 0644), 0);
    for (const QString& name :
         {QStringLiteral("custom/deeper/Servdesk.log"), QStringLiteral("old/Servdesk.log")}) {
        SCOPED_TRACE(name.toStdString());
        LogFileAppender appender(folder.File(name).toStdString(), 20 << 20, 10);
        appender.write(Record("line"));
        struct stat status = {};
        ASSERT_EQ(::stat(folder.File(name).toLocal8Bit().constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600U);
    }
    for (const char* made : {"custom", "custom/deeper"}) {
        struct stat status = {};
        ASSERT_EQ(::stat(folder.File(made).toLocal8Bit().constData(), &status), 0);
        // Folders the appender makes itself are 0700.
        EXPECT_EQ(status.st_mode & 0777, 0700U) << made;
    }
}

TEST(LogFileAppender, ALinkOrAFileWithAnotherNameTakesNoLineAndKeepsItsMode)
{
    // Planted after the folder was chosen: the appender itself never writes through them.
    TempFolder folder;
    folder.Write("victim", "the user's own file");
    ASSERT_EQ(::chmod(folder.File("victim").toLocal8Bit().constData(), 0644), 0);
    // A symbolic link on the log name must not lead the appender's writes into the file it points
    // to.
    ASSERT_TRUE(QFile::link(folder.File("victim"), folder.File("Servdesk.log")));
    {
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 20 << 20, 10);
        appender.write(Record("line"));
    }
    ASSERT_TRUE(QFile::remove(folder.File("Servdesk.log")));
    // A hard link is a second name for the same file, so the appender must not write to it either.
    ASSERT_EQ(::link(folder.File("victim").toLocal8Bit().constData(),
                     folder.File("Servdesk.log").toLocal8Bit().constData()),
              0);
    {
        // With one file the run would replace the log, which must not empty the victim.
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 20 << 20, 1);
        appender.write(Record("line"));
    }
    EXPECT_EQ(folder.Read("victim"), "the user's own file");
    struct stat status = {};
    ASSERT_EQ(::stat(folder.File("victim").toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644U);
}

TEST(LogFileAppender, AnApplicationFolderRemovedDuringTheRunIsNotMadeAgain)
{
    // An update removed this version's folder while the old client still ends: its last lines
    // have no place, and the folder stays gone.
    TempFolder folder;
    const QString log = folder.File("app/Log/Servdesk.log");
    ManualClock clock;
    LogFileAppender appender(log.toStdString(), 20 << 20, 10, clock.Function());
    appender.write(Record("before"));
    ASSERT_TRUE(QDir(folder.File("app")).removeRecursively());
    clock.Advance(LogFileAppender::kCheckInterval);
    appender.write(Record("after"));
    // Unlike the deleted Log folder above, its parent is gone as well here, and the check after
    // the interval makes neither.
    EXPECT_FALSE(folder.Exists("app"));
}

TEST(LogFileAppender, AHugeFileCountIsBoundedAndRollsOnlyTheFilesThereAre)
{
    TempFolder folder;
    folder.Write("Servdesk.log", "an earlier run\n");
    folder.Write("Servdesk.999.log", "the last kept\n");
    folder.Write("Servdesk.2.log", "second\n");
    {
        // The two million asked for are cut down to kMaxFilesLimit.
        LogFileAppender appender(folder.File("Servdesk.log").toStdString(), 20 << 20, 2000000);
        appender.write(Record("new run"));
    }
    // At most LogFileAppender::kMaxFilesLimit files: the one at the limit goes, the others move up.
    EXPECT_EQ(Files(folder), (QStringList{"Servdesk.1.log", "Servdesk.3.log", "Servdesk.log"}));
    EXPECT_EQ(folder.Read("Servdesk.1.log"), "an earlier run\n");
    EXPECT_EQ(folder.Read("Servdesk.3.log"), "second\n");
}

} // namespace
