/*
 * Tests the logging path from three sides. LogFormatter turns a LogRecord into one CRLF-ended
 * line, the LOG_* macros feed a sink installed with Log::Install at a level, and InitOrvaPLog
 * reads the settings file in the application folder and opens the log file. The fixtures point
 * AppFolder at a TempFolder. On teardown they clear the override and install a fresh CapturingSink
 * at level 0, at which even LOG_FATAL builds nothing. As the tests show, level 4 admits Info but
 * not Debug, and level 3 admits Warning but not Info.
 */
#include "diag/Log.h"
#include "CapturingSink.h"
#include "TestSupport.h"
#include "diag/LogFormatter.h"
#include "environment/Environment.h"
#include "platform/AppFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

using TestSupport::TempFolder;

namespace {

// Builds a time point from local calendar fields. A tm_isdst of -1 lets mktime work out daylight
// saving, so the formatter prints the same fields back.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second, int millis)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so April 2019 is stored as 119 and 3.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(millis);
}

TEST(LogFormatter, WritesTheLineToTheByte)
{
    LogFormatter formatter;
    // The fields are time, severity, thread id, function, line and message, written as "[id]
    // [function@line] - message".
    const LogRecord record{LocalTime(2019, 4, 2, 9, 5, 7, 42),
                           LogSeverity::Info,
                           5132,
                           "InitOrvaPLog",
                           357,
                           "Version:[1.0.0.0]"};
    // 42 ms is written with three digits, as .042.
    EXPECT_EQ(formatter.format(record),
              "2019-04-02 09:05:07.042[ INFO ] [5132] [InitOrvaPLog@357] - Version:[1.0.0.0]\r\n");

    struct Row
    {
        LogSeverity severity;
        const char* field;
    };
    // Each severity label fills six characters inside its brackets, followed by one space.
    const Row rows[] = {{LogSeverity::None, "[ NONE ] "},   {LogSeverity::Fatal, "[ FATAL] "},
                        {LogSeverity::Error, "[ ERROR] "},  {LogSeverity::Warning, "[ WARN ] "},
                        {LogSeverity::Info, "[ INFO ] "},   {LogSeverity::Debug, "[ DEBUG] "},
                        {LogSeverity::Verbose, "[ VERB ] "}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        // The cached second must not leak into a record of another second.
        const LogRecord other{LocalTime(2026, 12, 31, 23, 59, 59, 999), row.severity, 1, "A::B", 1, "m"};
        EXPECT_EQ(formatter.format(other),
                  std::string("2026-12-31 23:59:59.999") + row.field + "[1] [A::B@1] - m\r\n");
    }
    // 69 bytes: two CRLFs, two tabs, the 59-character dashed title and two more CRLFs. InitLog
    // relies on this length.
    EXPECT_EQ(LogFormatter::header().size(), 69U);
    EXPECT_EQ(LogFormatter::header(),
              "\r\n\r\n\t\t-------------------------Log Start-------------------------\r\n\r\n");
}

// What reaches a message from outside cannot make a line of its own, command a terminal or flood
// the file: control characters become escapes, bytes that are not UTF-8 too, and the message is cut.
TEST(LogFormatter, WritesOutsideTextAsOneBoundedLineOfPlainText)
{
    struct Row
    {
        std::string message;
        std::string written;
    };
    // The message holds a CRLF followed by text shaped like a whole log line; escaping \r and \n
    // keeps it inside the one record.
    const std::string forged = "x\r\n2026-12-17 10:00:00.000[ INFO ] [1] [F@1] - FORGED";
    const Row rows[] = {
        {forged, "x\\r\\n2026-12-17 10:00:00.000[ INFO ] [1] [F@1] - FORGED"},
        {"\x1b]0;title\x07\x1b[2Jtab\there\x7f", "\\x1b]0;title\\x07\\x1b[2Jtab\\there\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        // NEL and CSI written in UTF-8 are controls too; other characters stay as they are.
        {"\xc2\x85\xc2\x9b\xc2\xa0\xe8\x80\x83\xe8\xaf\x95\xf0\x9f\x8e\xa7",
         "\\u0085\\u009b\xc2\xa0\xe8\x80\x83\xe8\xaf\x95\xf0\x9f\x8e\xa7"},
        // Broken, overlong and surrogate sequences, and a character cut short at the end.
        {"a\xff\xc0\xaf"
         "b\xed\xa0\x80"
         "c\xe8\x80",
         "a\\xff\\xc0\\xafb\\xed\\xa0\\x80c\\xe8\\x80"},
    };
    LogFormatter formatter;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        const LogRecord record{
            LocalTime(2026, 12, 17, 10, 0, 0, 0), LogSeverity::Error, 7, "F", 1, row.message};
        EXPECT_EQ(formatter.format(record),
                  "2026-12-17 10:00:00.000[ ERROR] [7] [F@1] - " + row.written + "\r\n");
    }

    // A reply of megabytes: its first kMessageBytes, never a character split, and its length.
    std::string huge(LogFormatter::kMessageBytes - 1, 'a');
    huge += "\xe8\x80\x83\r\n";
    huge += std::string(8U << 20U, 'b');
    const LogRecord record{LocalTime(2026, 12, 17, 10, 0, 0, 0), LogSeverity::Error, 7, "F", 1, huge};
    const std::string line = formatter.format(record);
    EXPECT_EQ(line, "2026-12-17 10:00:00.000[ ERROR] [7] [F@1] - " +
                        huge.substr(0, LogFormatter::kMessageBytes - 1) + "\xe2\x80\xa6(" +
                        std::to_string(huge.size()) + " bytes)\r\n");
}

namespace naming {
// Members of different shapes (plain, static returning a pointer, const returning a reference, a
// lambda inside) give LOG_INFO different signatures from which to take a bare name.
struct CUpdateExamora
{
    void HandleMessage() { LOG_INFO << "member"; }
    static int* Pointer()
    {
        LOG_INFO << "pointer";
        return nullptr;
    }
    [[nodiscard]] const CUpdateExamora& Reference() const
    {
        LOG_INFO << "reference";
        return *this;
    }
    static std::vector<int> Templated(int)
    {
        // A statement inside this lambda is still credited to Templated, as entries[1] expects.
        return [] {
            LOG_INFO << "lambda";
            return std::vector<int>{};
        }();
    }
};
// The entry is named without its template argument: "{anonymous}::naming::Generic".
template <typename T>
void Generic(T value)
{
    LOG_INFO << "template " << value;
}
} // namespace naming

void FreeFunction()
{
    LOG_INFO << "free";
}

class LogStatements : public testing::Test
{
protected:
    // Each test installs its own CapturingSink at level 4.
    void SetUp() override { Log::Install(m_sink, 4); }
    std::shared_ptr<CapturingSink> m_sink = std::make_shared<CapturingSink>();
};

TEST_F(LogStatements, NameTheWritingFunctionWithoutReturnTypeOrParameters)
{
    naming::CUpdateExamora().HandleMessage();
    naming::CUpdateExamora::Templated(1);
    naming::Generic(2.5);
    FreeFunction();
    static_cast<void>(naming::CUpdateExamora::Pointer());
    static_cast<void>(naming::CUpdateExamora().Reference());
    const auto entries = m_sink->Entries();
    // Six statements give six entries, in the order they were called.
    ASSERT_EQ(entries.size(), 6U);
    EXPECT_EQ(entries[0].function, "{anonymous}::naming::CUpdateExamora::HandleMessage");
    EXPECT_EQ(entries[1].function, "{anonymous}::naming::CUpdateExamora::Templated");
    EXPECT_EQ(entries[2].function, "{anonymous}::naming::Generic");
    EXPECT_EQ(entries[2].message, "template 2.5");
    EXPECT_EQ(entries[3].function, "{anonymous}::FreeFunction");
    // Whichever compiler: no star or ampersand of the return type before the name.
    EXPECT_EQ(entries[4].function, "{anonymous}::naming::CUpdateExamora::Pointer");
    EXPECT_EQ(entries[5].function, "{anonymous}::naming::CUpdateExamora::Reference");
}

TEST_F(LogStatements, StreamValuesAndBuildNothingBelowTheLevel)
{
    int evaluated = 0;
    // Counts calls, so the test can see whether the operands of a dropped statement were
    // evaluated.
    const auto expensive = [&] {
        ++evaluated;
        return std::string("costly");
    };
    LOG_DEBUG << expensive();
    LOG_VERB << expensive();
    // The count stays at 0: below the level, the streamed expression is never evaluated.
    EXPECT_EQ(evaluated, 0);
    EXPECT_FALSE(Log::Admits(LogSeverity::Debug));
    EXPECT_TRUE(Log::Admits(LogSeverity::Info));

    const std::string longText(1000, 'x');
    // A bool prints as true, a QString as UTF-8, and long long and double in plain form. The
    // 1000-byte text reaches the sink uncut.
    LOG_WARN << "ret:[" << true << "] response_code:[" << 404 << "] reply:[" << QStringLiteral("考试")
             << "] n:[" << -7LL << ' ' << 1.5 << "] " << longText;
    // A null char pointer streams as empty text, giving the second, empty message.
    LOG_ERROR << static_cast<const char*>(nullptr);
    EXPECT_EQ(
        m_sink->Messages(),
        (std::vector<std::string>{"ret:[true] response_code:[404] reply:[考试] n:[-7 1.5] " + longText, ""}));

    // At level 0 nothing is admitted, so the fatal statement's operand is skipped as well.
    Log::Install(m_sink, 0);
    LOG_FATAL << expensive();
    EXPECT_EQ(evaluated, 0);
}

// InitOrvaPLog on a fresh application folder.
class InitLog : public testing::Test
{
protected:
    InitLog() { AppFolder::Override(m_app.Path()); }
    // Clears the override and installs a fresh sink at level 0, so later statements neither reach
    // this folder's file nor are built.
    ~InitLog() override
    {
        AppFolder::Override({});
        Log::Install(std::make_shared<CapturingSink>(), 0);
    }
    TempFolder m_app;
};

TEST_F(InitLog, DefaultsStartASingleFileWithBannerAndVersionLine)
{
    // With no settings file, the defaults write Log/Servdesk.log in the application folder.
    EXPECT_TRUE(InitOrvaPLog());
    const QByteArray log = m_app.Read("Log/Servdesk.log");
    // The file starts with a three-byte byte-order mark and then the 69-byte header, so the first
    // record starts at byte 72.
    ASSERT_TRUE(log.startsWith("\xEF\xBB\xBF" + QByteArray(LogFormatter::header().data(), 69)))
        << log.toStdString();
    const QByteArray line = log.mid(72);
    // The record carries the kernel thread id from gettid, not the process id.
    EXPECT_TRUE(line.contains("[ INFO ] [" + QByteArray::number(gettid()) + "] [InitOrvaPLog@"))
        << line.toStdString();
    EXPECT_TRUE(line.contains("] - Version:[" + QByteArray::fromStdString(GetFileVersionString()) + "]\r\n"));
    // The start says where the log is.
    EXPECT_TRUE(line.endsWith("] - log folder:[" + m_app.File("Log").toUtf8() + "]\r\n"))
        << line.toStdString();
}

TEST_F(InitLog, ABrokenConfigurationGivesTheDefaults)
{
    struct Row
    {
        const char* name;
        QByteArray content; // null: a folder in the file's place
    };
    QByteArray junk(4096, '\0');
    for (int i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<char>(i * 131 % 256);
    }
    const Row rows[] = {
        {"binary junk", junk},
        {"huge line",
         "[global]\r\ndefault_loglevel=" + QByteArray(3 * 1024 * 1024, '9') + "x\r\nisUseProcessID=abc\r\n"},
        {"a folder in its place", QByteArray()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts clean: the old log folder goes, and OrvaLogConf.ini is removed whether
        // the last row left it as a folder or as a file.
        QDir(m_app.File("Log")).removeRecursively();
        QDir(m_app.File("OrvaLogConf.ini")).removeRecursively();
        QFile::remove(m_app.File("OrvaLogConf.ini"));
        if (row.content.isNull()) {
            QDir().mkpath(m_app.File("OrvaLogConf.ini"));
        } else {
            m_app.Write("OrvaLogConf.ini", row.content);
        }
        // Whatever the broken file holds, the log opens with the defaults and writes the version
        // line.
        EXPECT_TRUE(InitOrvaPLog());
        EXPECT_TRUE(m_app.Read("Log/Servdesk.log").contains("Version:["));
    }
}

TEST_F(InitLog, SettingsChooseTheFileTheLevelAndTheEnvironment)
{
    // isUseProcessID=1 puts the process id in the file name, level 3 drops Info, and envIndex=1
    // picks the test profile's addresses.
    m_app.Write("OrvaLogConf.ini", "[global]\nisUseProcessID=1\ndefault_loglevel=3\nenvIndex=1\n"
                                   "[updateUrl]\ntest=https://update.test/\n");
    // Returns false with these settings, and still loads the environment profile, as updateUrl
    // shows.
    EXPECT_FALSE(InitOrvaPLog());
    EXPECT_EQ(GetEnvironmentSettings().updateUrl, "https://update.test/");
    // The process id is zero-padded to six digits, so pid 4321 gives Log/Servdesk_004321.log.
    const QString name = QStringLiteral("Log/Servdesk_%1.log").arg(getpid(), 6, 10, QLatin1Char('0'));
    EXPECT_FALSE(m_app.Exists(name)) << "an info line at level 3 must not open the file";
    LOG_WARN << "first warning";
    const QByteArray log = m_app.Read(name);
    EXPECT_TRUE(log.endsWith("] - first warning\r\n")) << log.toStdString();
    // The version line is Info and below level 3, so the file holds only the warning.
    EXPECT_FALSE(log.contains("Version:["));
    LoadEnvironmentSettings();
}

TEST_F(InitLog, ACustomFolderIsCreatedWithItsParents)
{
    // Two missing parents and no trailing separator: both are handled by the folder choice.
    const QByteArray custom = (m_app.Path() + "a/b/logs").toUtf8(); // no trailing separator
    m_app.Write("OrvaLogConf.ini", "[global]\nuse_custom_logdir=1\nlogdir=" + custom + "\n");
    EXPECT_TRUE(InitOrvaPLog());
    EXPECT_TRUE(m_app.Read("a/b/logs/Servdesk.log").contains("Version:["));
    EXPECT_FALSE(m_app.Exists("Log"));

    // With use_custom_logdir=0, logdir is ignored and the default Log folder is used again.
    m_app.Write("OrvaLogConf.ini", "[global]\nuse_custom_logdir=0\nlogdir=" + custom + "/ignored\n");
    EXPECT_TRUE(InitOrvaPLog());
    EXPECT_TRUE(m_app.Exists("Log/Servdesk.log"));
}

TEST_F(InitLog, AFolderThatCannotBeUsedLeavesTheLogInTheDefaultFolderWhichSaysWhy)
{
    // A plain file stands where the custom folder should be, so the folder is refused and the log
    // falls back to the default folder.
    m_app.Write("blocked", "a file where the folder should be");
    m_app.Write("OrvaLogConf.ini",
                "[global]\nuse_custom_logdir=1\nlogdir=" + m_app.File("blocked/").toUtf8() + "\n");
    EXPECT_TRUE(InitOrvaPLog());
    LOG_ERROR << "kept";
    // The blocking file is left as it was.
    EXPECT_EQ(m_app.Read("blocked"), "a file where the folder should be");
    const QByteArray log = m_app.Read("Log/Servdesk.log");
    // The refusal reason is written into the fallback log itself, followed by later records.
    EXPECT_TRUE(log.contains("the log folder of the settings is not used, as it is no folder"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("] - kept\r\n")) << log.toStdString();
}

} // namespace
