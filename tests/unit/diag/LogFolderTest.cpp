/*
 * Exercises LogFolder::Choose, which takes a requested folder, a fallback folder and a log file
 * name, and returns a Choice. The Choice holds either the requested folder (with a trailing slash)
 * or the fallback, plus a refusal text that is empty when the request is accepted. The tests build
 * real folders, files and symbolic links in a TempFolder. They then check on disk, through lstat,
 * that a refused target keeps its content and permission bits. The last test needs root to hand
 * paths to another user and is skipped otherwise.
 */
#include "diag/LogFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::TempFolder;

namespace {

// The uid passed to chown as both owner and group for paths that must belong to someone other than
// the effective user.
constexpr uid_t kOtherUser = 65534; // nobody

// Turns a Qt path into the local 8-bit file name that the POSIX calls below expect.
QByteArray Local(const QString& path)
{
    return QFile::encodeName(path);
}

// Gives the permission, setuid, setgid and sticky bits of the path itself, as lstat does not
// follow a link. It gives 0 when lstat fails, so a missing path never matches an expected mode
// such as 0700.
mode_t ModeOf(const QString& path)
{
    struct stat status = {};
    return ::lstat(Local(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(LogFolder, AFolderOfTheUsersOwnIsTakenAndAMissingOneIsMadePrivate)
{
    TempFolder home;
    // The fallback ends with a slash and results are compared to it as given, so Choose hands it
    // back unchanged.
    const QString fallback = home.File("default/");
    QDir().mkpath(home.File("mine"));
    const LogFolder::Choice own = LogFolder::Choose(home.File("mine"), fallback, "Servdesk.log");
    // A folder asked for without a trailing slash comes back with one.
    EXPECT_EQ(own.folder, home.File("mine/"));
    EXPECT_TRUE(own.refusal.isEmpty());

    const LogFolder::Choice made = LogFolder::Choose(home.File("new/deeper/"), fallback, "Servdesk.log");
    EXPECT_EQ(made.folder, home.File("new/deeper/"));
    // Every missing level is created with mode 0700, not only the deepest one.
    EXPECT_EQ(ModeOf(home.File("new")), 0700U);
    EXPECT_EQ(ModeOf(home.File("new/deeper")), 0700U);

    // A file where the folder should be.
    home.Write("plain", "x");
    const LogFolder::Choice none = LogFolder::Choose(home.File("plain"), fallback, "Servdesk.log");
    EXPECT_EQ(none.folder, fallback);
    EXPECT_FALSE(none.refusal.isEmpty());
}

TEST(LogFolder, ALinkPlantedAsTheLogFileIsNotWrittenThroughAndLeavesItsTargetAlone)
{
    TempFolder home;
    const QString fallback = home.File("default/");
    home.Write("victim", "the user's own file");
    // The mode is set to a known 0644 first, so the check at the end can show that Choose did not
    // change it through the link.
    ASSERT_EQ(::chmod(Local(home.File("victim")).constData(), 0644), 0);
    QDir().mkpath(home.File("logs"));
    // The log file's name inside the requested folder is a link to another file, and Choose must
    // refuse the folder rather than open through it.
    ASSERT_TRUE(QFile::link(home.File("victim"), home.File("logs/Servdesk.log")));
    const LogFolder::Choice choice = LogFolder::Choose(home.File("logs"), fallback, "Servdesk.log");
    EXPECT_EQ(choice.folder, fallback);
    EXPECT_TRUE(choice.refusal.contains("link")) << choice.refusal.toStdString();
    EXPECT_EQ(home.Read("victim"), "the user's own file");
    EXPECT_EQ(ModeOf(home.File("victim")), 0644U);
}

// Another user's folders and files need root to be made here.
TEST(LogFolder, AnotherUsersFolderIsRefusedAndASharedStickyOneGetsAFolderOfTheUsersOwn)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making another user's files needs root";
    }
    TempFolder home;
    const QString fallback = home.File("default/");
    const auto owned = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::chown(Local(path).constData(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(Local(path).constData(), mode), 0);
    };

    QDir().mkpath(home.File("theirs"));
    // Mode 0755 still lets the user read the folder, so the refusal comes from its owner alone.
    owned(home.File("theirs"), 0755);
    const LogFolder::Choice theirs = LogFolder::Choose(home.File("theirs/"), fallback, "Servdesk.log");
    EXPECT_EQ(theirs.folder, fallback);
    EXPECT_TRUE(theirs.refusal.contains("another user")) << theirs.refusal.toStdString();

    // The commented example of the settings, /var/tmp/examora-log/, made by someone else for all,
    // with a log file waiting for the client's lines.
    QDir().mkpath(home.File("shared"));
    // 01777 is writable by everyone with the sticky bit set; instead of refusing, Choose makes a
    // private subfolder named after the user.
    owned(home.File("shared"), 01777);
    home.Write("shared/Servdesk.log", "bait");
    owned(home.File("shared/Servdesk.log"), 0666);
    const LogFolder::Choice shared = LogFolder::Choose(home.File("shared"), fallback, "Servdesk.log");
    // The expected subfolder name uses the effective user's login name from the password database.
    const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    EXPECT_EQ(shared.folder, home.File("shared/examora-" + user + "/"));
    EXPECT_TRUE(shared.refusal.isEmpty());
    EXPECT_EQ(ModeOf(home.File("shared/examora-" + user)), 0700U);
    // The waiting file keeps its content and its 0666 mode, so nothing was written to it.
    EXPECT_EQ(home.Read("shared/Servdesk.log"), "bait");
    EXPECT_EQ(ModeOf(home.File("shared/Servdesk.log")), 0666U);

    // In a folder of the user's own, a log file of another user's is not the user's log.
    QDir().mkpath(home.File("mine"));
    home.Write("mine/Servdesk.log", "bait");
    owned(home.File("mine/Servdesk.log"), 0666);
    // The folder is the user's own, but the log file already in it belongs to kOtherUser, which
    // alone sends the choice to the fallback.
    const LogFolder::Choice planted = LogFolder::Choose(home.File("mine"), fallback, "Servdesk.log");
    EXPECT_EQ(planted.folder, fallback);
    EXPECT_FALSE(planted.refusal.isEmpty());
}

} // namespace
