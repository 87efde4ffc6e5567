/*
 * Tests the store of saved users and settings, working in a temporary folder. Users live in an ini
 * file: a [Main] section names the current user, and User_N sections hold one user each. The
 * relogin flag and the registry path live in the log configuration file. The fixture points the
 * config home into the folder and unsets the session bus and runtime directory. The tests cover
 * load order and filtering, where a save lands, credential writing, deletion, the window-hide
 * value, autostart, a missing folder, and a writer killed in mid-save.
 */
#include "settings/ConfigService.h"
#include "TestSupport.h"
#include "platform/AppFolder.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

namespace {

class ConfigServiceTest : public testing::Test
{
protected:
    // Writes the users file byte for byte, so each test starts from exactly the text it gives.
    void Users(const QByteArray& content) { m_app.Write("orva.ini", content); }
    // A new store reads the file each time, and the names come back as "section:userName" in the
    // order LoadUsers returns them.
    [[nodiscard]] QStringList UserNames() const
    {
        QStringList names;
        for (const auto& user : CConfigService(m_app.Path()).LoadUsers()) {
            names << user.section + ":" + user.userName;
        }
        return names;
    }

    TempFolder m_app;
    // This is declared after m_app, and members are initialised in declaration order, so the
    // folder exists before its path is used here.
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_app.Path() + "config"};
    // The file's own behaviour, whatever keyring the machine has (integration_keyring has one).
    ScopedEnv m_noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv m_noRuntime{"XDG_RUNTIME_DIR", std::nullopt};
};

// These are plain macros so they can be joined to other string literals at compile time, as in
// "User_4:" kU.
#define kU "13700000021"
#define kX "13700000022"
#define kY "13700000023"

// The extra text is appended as is, so it must end with its own newline.
QByteArray UserSection(int index, const QByteArray& name, const QByteArray& extra = {})
{
    return "[User_" + QByteArray::number(index) + "]\nuserName=" + name + "\n" + extra;
}

// With CurrentUser=User_2, that section comes first and the rest follow by descending section
// number (5, then 0). User_3 has an empty name, so it is never listed, and naming it as current
// just leaves the descending order. MaxUser=3 looks only at User_0 to User_2, so User_5 is dropped
// even though it is current. A MaxUser that is not a number acts as 30.
TEST_F(ConfigServiceTest, LoadUsersPutsTheCurrentUserFirstThenDescendingSections)
{
    struct Row
    {
        const char* name;
        QByteArray file;
        QStringList expected;
    };
    const QByteArray three = UserSection(0, "13800000000") + UserSection(2, "13900000002") +
                             "[User_3]\nuserName=\n" + UserSection(5, "13700000005");
    const Row rows[] = {
        {"current user in section 2",
         "[Main]\nCurrentUser=User_2\n" + three,
         {"User_2:13900000002", "User_5:13700000005", "User_0:13800000000"}},
        {"current user names an empty section",
         "[Main]\nCurrentUser=User_3\n" + three,
         {"User_5:13700000005", "User_2:13900000002", "User_0:13800000000"}},
        {"CurrentUser compares case-sensitively",
         "[Main]\nCurrentUser=user_0\n" + three,
         {"User_5:13700000005", "User_2:13900000002", "User_0:13800000000"}},
        {"MaxUser limits the sections looked at",
         "[Main]\nCurrentUser=User_5\nMaxUser=3\n" + three,
         {"User_2:13900000002", "User_0:13800000000"}},
        {"MaxUser 0", "[Main]\nMaxUser=0\n" + three, {}},
        {"MaxUser not a number counts as 30",
         "[Main]\nMaxUser=abc\n" + three,
         {"User_5:13700000005", "User_2:13900000002", "User_0:13800000000"}},
        {"no file", {}, {}},
        // Filled into the 11-character number field, a longer number would be cut to another one.
        {"numbers that are not 11 digits are skipped",
         "[Main]\nCurrentUser=User_1\n" + UserSection(0, "13800000000") + UserSection(1, "138000000001234") +
             UserSection(2, "1380000000x") + UserSection(3, "1380000000"),
         {"User_0:13800000000"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A null QByteArray, made from {}, stands for no file at all, which is different from an
        // empty file.
        if (row.file.isNull()) {
            QFile::remove(m_app.File("orva.ini"));
        } else {
            Users(row.file);
        }
        EXPECT_EQ(UserNames(), row.expected);
    }
}

// Flags are read as numbers: 2 and " -1" count as true, while text and an empty value count as
// false. With no current user the sections descend, so users[2] is User_0.
TEST_F(ConfigServiceTest, LoadUsersReadsEveryFieldAndFlag)
{
    Users(UserSection(
              0, "13700000001",
              "userPwd=p\nuserTicket=t\nappkey=k\naccount=c\ntoken=n\nisRememberPwd=2\nisAutoLogin=1\n") +
          UserSection(1, "13700000002", "isRememberPwd=abc\nisAutoLogin=\n") +
          UserSection(2, "13700000003", "isRememberPwd= -1\n"));
    const auto users = CConfigService(m_app.Path()).LoadUsers();
    ASSERT_EQ(users.size(), 3);
    EXPECT_EQ(users[2], (SavedUser{.section = "User_0",
                                   .userName = "13700000001",
                                   .userPwd = "p",
                                   .userTicket = "t",
                                   .appkey = "k",
                                   .account = "c",
                                   .token = "n",
                                   .isRememberPwd = true,
                                   .isAutoLogin = true}));
    EXPECT_EQ(users[1], (SavedUser{.section = "User_1", .userName = "13700000002"}));
    EXPECT_TRUE(users[0].isRememberPwd);
}

// A known user keeps its section, and a new one takes the lowest free section. When all MaxUser
// sections are taken, User_0 is overwritten. Users are matched on the whole number. Every save
// also points CurrentUser at the chosen section.
TEST_F(ConfigServiceTest, SaveUserChoosesItsSection)
{
    struct Row
    {
        const char* name;
        QByteArray before;
        const char* user;
        const char* section;
        QStringList after;
    };
    const Row rows[] = {
        {"known user is updated in place",
         UserSection(0, kX) + UserSection(4, kU),
         kU,
         "User_4",
         {"User_4:" kU, "User_0:" kX}},
        {"new user takes the first free section",
         UserSection(0, kX) + UserSection(1, kY),
         kU,
         "User_2",
         {"User_2:" kU, "User_1:" kY, "User_0:" kX}},
        {"numbers differing in one digit are different users",
         UserSection(0, "13700000010"),
         kU,
         "User_1",
         {"User_1:" kU, "User_0:13700000010"}},
        {"all sections taken: User_0 is overwritten",
         "[Main]\nMaxUser=2\n" + UserSection(0, kX) + UserSection(1, kY),
         kU,
         "User_0",
         {"User_0:" kU, "User_1:" kY}},
        {"no file yet", {}, kU, "User_0", {"User_0:" kU}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is removed first so each row starts alone. A row whose before-text is null
        // starts with no file.
        QFile::remove(m_app.File("orva.ini"));
        if (!row.before.isNull()) {
            Users(row.before);
        }
        CConfigService(m_app.Path())
            .SaveUser({.userName = row.user,
                       .userPwd = "pw",
                       .userTicket = "ticket",
                       .appkey = "key",
                       .account = "acct",
                       .token = "tok",
                       .isRememberPwd = true,
                       .isAutoLogin = true});
        EXPECT_EQ(IniFile::ReadString(m_app.File("orva.ini"), "Main", "CurrentUser", {}), row.section);
        EXPECT_EQ(UserNames(), row.after);
    }
}

TEST_F(ConfigServiceTest, SaveUserWritesTheCredentialsOnlyWhenRemembered)
{
    CConfigService store(m_app.Path());
    store.SaveUser({.userPwd = "pw", .userTicket = "t", .isRememberPwd = true, .isAutoLogin = true});
    // A user with no name is not saved, so no file is created.
    EXPECT_FALSE(m_app.Exists("orva.ini"));

    // Each save carries a generation above every earlier one, so that a keyring entry of an older
    // save never wins over it.
    const auto save = [&](bool remember, bool autoLogin) {
        store.SaveUser({.userName = kU,
                        .userPwd = "pw",
                        .userTicket = "t",
                        .appkey = "k",
                        .account = "a",
                        .token = "n",
                        .isRememberPwd = remember,
                        .isAutoLogin = autoLogin});
    };
    const auto generation = [&] {
        return IniFile::ReadString(m_app.File("orva.ini"), "User_0", "credGen", {}).toLongLong();
    };
    save(true, false);
    const qint64 first = generation();
    EXPECT_GT(first, 0);
    // The exact text fixes the layout: [Main] first, a blank line, then the keys in a fixed order
    // with credGen before the flags, and the flags written as 0 or 1.
    EXPECT_EQ(m_app.Read("orva.ini"), "[Main]\nCurrentUser=User_0\n\n[User_0]\nuserName=" kU "\nuserPwd=pw\n"
                                      "userTicket=t\nappkey=k\naccount=a\ntoken=n\ncredGen=" +
                                          QByteArray::number(first) + "\nisRememberPwd=1\nisAutoLogin=0\n");
    save(false, true);
    EXPECT_GT(generation(), first);
    // With remember off, the credential keys are written with empty values instead of being
    // removed.
    EXPECT_EQ(m_app.Read("orva.ini"), "[Main]\nCurrentUser=User_0\n\n[User_0]\nuserName=" kU "\nuserPwd=\n"
                                      "userTicket=\nappkey=\naccount=\ntoken=\ncredGen=" +
                                          QByteArray::number(generation()) +
                                          "\nisRememberPwd=0\nisAutoLogin=1\n");
    // A hand-edited generation at the top of the range does not wrap around.
    IniFile users = IniFile::Load(m_app.File("orva.ini"));
    users.SetValue("User_0", "credGen", "9223372036854775807");
    ASSERT_TRUE(users.Save());
    save(true, false);
    EXPECT_EQ(generation(), std::numeric_limits<qint64>::max());
}

// Deleting from a missing file creates no file, and deleting an unknown number changes nothing.
// Deleting kY removes User_1 with all its keys; that is the lower of the two sections with that
// number and also the current one. User_2 is kept, and CurrentUser still names User_1.
TEST_F(ConfigServiceTest, DeleteUserRemovesTheSectionAndLeavesCurrentUser)
{
    CConfigService store(m_app.Path());
    store.DeleteUser("13700000099");
    EXPECT_FALSE(m_app.Exists("orva.ini"));

    Users("[Main]\nCurrentUser=User_1\n" + UserSection(0, kX) + UserSection(1, kY, "token=x\n") +
          UserSection(2, kY));
    store.DeleteUser("13700000024");
    EXPECT_EQ(UserNames(), (QStringList{"User_1:" kY, "User_2:" kY, "User_0:" kX}));
    store.DeleteUser(kY);
    EXPECT_EQ(UserNames(), (QStringList{"User_2:" kY, "User_0:" kX}));
    EXPECT_FALSE(IniFile::Load(m_app.File("orva.ini")).Value("User_1", "token"));
    EXPECT_EQ(IniFile::ReadString(m_app.File("orva.ini"), "Main", "CurrentUser", {}), "User_1");
}

// The flag is written under [Main] in the log configuration file, appended after the existing text
// with its comment kept. The text given is stored as is: "1" reads as true, while "0" and "abc"
// read as false.
TEST_F(ConfigServiceTest, ReloginFlagLivesInTheLogConfiguration)
{
    m_app.Write("OrvaLogConf.ini", "; shipped settings\n[global]\nmaxFiles=3\n");
    CConfigService store(m_app.Path());
    EXPECT_FALSE(store.IsRelogin());
    store.SetRelogin("1");
    EXPECT_TRUE(store.IsRelogin());
    store.SetRelogin("0");
    EXPECT_FALSE(store.IsRelogin());
    store.SetRelogin("abc");
    EXPECT_FALSE(store.IsRelogin());
    EXPECT_EQ(m_app.Read("OrvaLogConf.ini"),
              "; shipped settings\n[global]\nmaxFiles=3\n\n[Main]\nisRelogin=abc\n");
}

// Without the log configuration there is no registry path, so setting and reading the hide value
// both fail. With it, a default path is used unless [Registry] RegistryPath names another. The
// value means hide when it reads as a positive number after leading spaces: "2" and " 1" hide,
// while "0", "-1", words and empty do not.
TEST_F(ConfigServiceTest, WinHideNeedsTheLogConfigurationForItsKey)
{
    EXPECT_TRUE(CConfigService(m_app.Path()).RegistryPath().isEmpty());
    EXPECT_FALSE(CConfigService(m_app.Path()).SetWinHide("OrvaWinHide", true));
    EXPECT_FALSE(CConfigService(m_app.Path()).IsWinHide("OrvaWinHide"));

    m_app.Write("OrvaLogConf.ini", "[global]\n");
    CConfigService store(m_app.Path());
    EXPECT_EQ(store.RegistryPath(), "SOFTWARE\\Orva\\Examora");
    EXPECT_FALSE(store.IsWinHide("OrvaWinHide"));
    ASSERT_TRUE(store.SetWinHide("OrvaWinHide", true));
    EXPECT_EQ(store.ReadRegistryString("OrvaWinHide", "WinHide"), std::make_pair(true, QStringLiteral("1")));

    struct Row
    {
        const char* value;
        bool hide;
    };
    for (const Row& row : {Row{"2", true}, Row{" 1", true}, Row{"0", false}, Row{"-1", false},
                           Row{"abc", false}, Row{"", false}}) {
        SCOPED_TRACE(row.value);
        ASSERT_TRUE(store.WriteRegistryString("OrvaWinHide", "WinHide", row.value));
        EXPECT_EQ(store.IsWinHide("OrvaWinHide"), row.hide);
    }

    m_app.Write("OrvaLogConf.ini", "[Registry]\nRegistryPath=SOFTWARE\\Other\n");
    CConfigService custom(m_app.Path());
    ASSERT_TRUE(custom.SetWinHide("OrvaWinHide", false));
    EXPECT_EQ(custom.ReadRegistryString("OrvaWinHide", "WinHide"), std::make_pair(true, QStringLiteral("0")));
    EXPECT_EQ(store.ReadRegistryString("OrvaWinHide", "WinHide").second, "");
}

// Switching autostart off when it was never on reports failure. Switching it on writes an entry at
// Autostart::EntryPath whose Exec line names this executable.
TEST_F(ConfigServiceTest, AutoStartPointsTheSessionAtThisExecutable)
{
    CConfigService store(m_app.Path());
    EXPECT_FALSE(store.IsAutoStart());
    EXPECT_FALSE(store.SetAutoStart(false));
    ASSERT_TRUE(store.SetAutoStart(true));
    EXPECT_TRUE(store.IsAutoStart());
    QFile entry(Autostart::EntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(
        "\nExec=" + Autostart::ExecValue(AppFolder::ExecutablePath()).toUtf8() + "\n"));
    EXPECT_EQ(Autostart::ThisInstallation().command, AppFolder::ExecutablePath()) << "a build runs itself";
    EXPECT_TRUE(store.SetAutoStart(false));
    EXPECT_FALSE(store.IsAutoStart());
}

TEST_F(ConfigServiceTest, AMissingFolderLosesNothingAndCrashesNothing)
{
    // Under a folder that does not exist, saving and deleting return without crashing and loading
    // gives no users. Writing the relogin flag reports failure.
    CConfigService store(m_app.Path() + "missing/");
    store.SaveUser({.userName = kU, .userPwd = "p", .userTicket = "t", .isRememberPwd = true});
    store.DeleteUser(kU);
    EXPECT_FALSE(store.SetRelogin("1"));
    EXPECT_TRUE(store.LoadUsers().isEmpty());
    // A change of user that could not be written holds for this process all the same.
    EXPECT_TRUE(store.IsRelogin());
    EXPECT_FALSE(store.SetRelogin("0"));
    EXPECT_FALSE(store.IsRelogin());
}

// Every field of a save derives from the user name (see the helper's save loop).
void ExpectConsistent(const IniFile& users)
{
    // CurrentUser must point to a section that holds a user name.
    const QString current = users.String("Main", "CurrentUser", {});
    ASSERT_FALSE(users.String(current, "userName", {}).isEmpty()) << current.toStdString();
    for (int i = 0; i < 30; ++i) {
        const QString section = QStringLiteral("User_%1").arg(i);
        const QString name = users.String(section, "userName", {});
        if (name.isEmpty()) {
            continue;
        }
        // Each field must be the name, a dash, and the key with "user" removed and lower-cased:
        // under name N, userPwd reads "N-pwd" and appkey reads "N-appkey". Only sections 0 to 29
        // are checked.
        for (const char* key : {"userPwd", "userTicket", "appkey", "account", "token"}) {
            EXPECT_EQ(users.String(section, key, "missing"),
                      name + "-" + QString(key).remove("user").toLower())
                << section.toStdString() << " " << key;
        }
        EXPECT_TRUE(users.Value(section, "isAutoLogin"));
    }
}

// Each of the 15 rounds starts the helper's save loop and waits for its first output. It then
// sleeps 1 to 39 ms and kills the helper with SIGKILL, which cannot be caught or cleaned up after.
// The file left behind must still load whole and consistent.
TEST_F(ConfigServiceTest, AKillInTheMiddleOfSavingLeavesAWholeFile)
{
    std::mt19937 random(TestSupport::Seed());
    std::uniform_int_distribution<unsigned long> moment(1, 39);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(TestSupport::HelperPath(), {"save-loop", m_app.Path()});
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        QThread::msleep(moment(random));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        ExpectConsistent(IniFile::Load(m_app.File("orva.ini")));
    }
}

} // namespace
