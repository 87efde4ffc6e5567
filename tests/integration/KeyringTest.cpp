// Remembered credentials in a keyring, and the file as before when no keyring answers. Built twice:
// on a real keyring, GNOME Keyring on a session bus of the test's own (tests/support/with-keyring.sh,
// integration_keyring), and on a keyring in memory with no bus at all (EXAMORA_MEMORY_KEYRING,
// unit_keyring, which also runs under the sanitizers).
#include "platform/Keyring.h"
#include "MemoryKeyring.h"
#include "SealedDesktop.h"
#include "TestSupport.h"
#include "platform/IniFile.h"
#include "platform/KeyringWorker.h"
#include "settings/ConfigService.h"
#include "settings/CredentialCache.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

namespace {

const char* const kCredentialKeys[] = {"userPwd", "userTicket", "appkey", "account", "token"};

// The keyring library is used from one thread only, the client's keyring thread: so do the tests.
Keyring::Result OnKeyringThread(std::function<Keyring::Result()> call)
{
    QObject context;
    std::optional<Keyring::Result> result;
    EXPECT_TRUE(KeyringWorker::Instance().Run<Keyring::Result>(
        std::move(call), &context, [&](const Keyring::Result& answer) { result = answer; }));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return result.has_value(); }, std::chrono::seconds(15)));
    return result.value_or(Keyring::Result{Keyring::Status::Failed, {}, "no answer"});
}
Keyring::Result ReadKeyring(const QString& key)
{
    return OnKeyringThread([key] { return Keyring::Read(key); });
}
Keyring::Result WriteKeyring(const QString& key, const QString& text)
{
    return OnKeyringThread([key, text] { return Keyring::Write(key, text); });
}

class KeyringTest : public testing::Test
{
protected:
    void SetUp() override
    {
#ifdef EXAMORA_MEMORY_KEYRING
        m_memory = std::make_shared<MemoryKeyring>();
        Keyring::SetBackend(m_memory);
#else
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with-keyring.sh";
#endif
        CredentialCache::Instance().Clear();
    }
    void TearDown() override
    {
        Keyring::SetBackend(nullptr);
    }
    // No keyring answers while the object lives: the bus is gone (or the memory keyring away).
    class KeyringAway
    {
    public:
        explicit KeyringAway(KeyringTest& test)
            : m_test(test)
        {
            if (m_test.m_memory) {
                m_test.m_memory->SetAway(true);
            }
        }
        ~KeyringAway()
        {
            if (m_test.m_memory) {
                m_test.m_memory->SetAway(false);
            }
        }
        KeyringAway(const KeyringAway&) = delete;
        KeyringAway& operator=(const KeyringAway&) = delete;

    private:
        KeyringTest& m_test;
        const ScopedEnv m_noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
        const ScopedEnv m_noRuntime{"XDG_RUNTIME_DIR", std::nullopt};
    };
    static void Drain()
    {
        ASSERT_TRUE(TestSupport::DrainKeyring());
    }
    [[nodiscard]] IniFile File() const
    {
        return IniFile::Load(m_app.File("orva.ini"));
    }
    void Save(const QString& user, bool remember, const QString& password = {})
    {
        m_store.SaveUser({.userName = user,
                          .userPwd = password.isEmpty() ? "pwd-" + user : password,
                          .userTicket = "ticket-" + user,
                          .appkey = "key-" + user,
                          .account = "account-" + user,
                          .token = "token-" + user,
                          .isRememberPwd = remember});
        Drain();
    }
    // The account as a new process would load it: the keyring read afresh.
    [[nodiscard]] SavedUser Loaded(const QString& user) const
    {
        CredentialCache::Instance().Clear();
        bool read = false;
        if (m_store.FetchKeyring([&] { read = true; })) {
            EXPECT_TRUE(TestSupport::WaitFor([&] { return read; }));
        }
        const QList<SavedUser> users = m_store.LoadUsers();
        Drain(); // what the load handed to the keyring is in it
        for (const SavedUser& saved : users) {
            if (saved.userName == user) {
                return saved;
            }
        }
        return {};
    }

    TempFolder m_app;
    CConfigService m_store{m_app.Path()};
    std::shared_ptr<MemoryKeyring> m_memory;
};

TEST_F(KeyringTest, RememberedCredentialsLiveInTheKeyringAndTheFileKeepsItsKeysEmpty)
{
    Save("13800000001", true);
    EXPECT_EQ(CredentialCache::Instance().Lookup("13800000001"), CredentialCache::Known::Present);
    const IniFile file = File();
    for (const char* key : kCredentialKeys) {
        EXPECT_EQ(file.Value("User_0", key), QString()) << key;
    }
    EXPECT_EQ(file.String("User_0", "userName", {}), "13800000001");
    const Keyring::Result kept = ReadKeyring("13800000001");
    ASSERT_EQ(kept.status, Keyring::Status::Ok) << kept.error.toStdString();
    EXPECT_TRUE(kept.secret.contains("pwd-13800000001"));
#ifndef EXAMORA_MEMORY_KEYRING
    // Another program sees it in the keyring too.
    QProcess tool;
    tool.start("secret-tool", {"search", "--all", "user", "13800000001"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_TRUE(tool.readAllStandardOutput().contains("Examora"))
        << tool.readAllStandardError().toStdString();
#endif

    const SavedUser loaded = Loaded("13800000001");
    EXPECT_EQ(loaded.userPwd, "pwd-13800000001");
    EXPECT_EQ(loaded.userTicket, "ticket-13800000001");
    EXPECT_EQ(loaded.appkey, "key-13800000001");
    EXPECT_EQ(loaded.account, "account-13800000001");
    EXPECT_EQ(loaded.token, "token-13800000001");
    EXPECT_TRUE(loaded.isRememberPwd);
}

TEST_F(KeyringTest, AFileOfAnOlderVersionKeepsWorkingAndMovesOnTheNextSave)
{
    m_app.Write("orva.ini", "[Main]\nCurrentUser=User_0\n[User_0]\nuserName=13800000002\nuserPwd=old-pwd\n"
                            "token=old-token\nisRememberPwd=1\n");
    EXPECT_EQ(Loaded("13800000002").userPwd, "old-pwd");
    // The first load that reached the keyring moved the credentials there.
    EXPECT_EQ(File().Value("User_0", "userPwd"), QString());
    EXPECT_EQ(Loaded("13800000002").token, "old-token");
    Save("13800000002", true);
    EXPECT_EQ(File().Value("User_0", "userPwd"), QString());
    EXPECT_EQ(Loaded("13800000002").userPwd, "pwd-13800000002");
}

TEST_F(KeyringTest, ForgettingOrDeletingAnAccountTakesItOutOfTheKeyring)
{
    Save("13800000003", true);
    Save("13800000004", true);
    ASSERT_EQ(ReadKeyring("13800000003").status, Keyring::Status::Ok);
    // Signed in again without remembering: nothing of it stays anywhere.
    Save("13800000003", false);
    EXPECT_EQ(ReadKeyring("13800000003").status, Keyring::Status::NotFound);
    EXPECT_EQ(Loaded("13800000003").userPwd, QString());
    m_store.DeleteUser("13800000004");
    Drain();
    EXPECT_EQ(ReadKeyring("13800000004").status, Keyring::Status::NotFound);
    EXPECT_EQ(Loaded("13800000004").userName, QString());
}

TEST_F(KeyringTest, WithoutAKeyringTheFileHoldsTheCredentialsAsBefore)
{
    const KeyringAway away(*this);
    EXPECT_EQ(ReadKeyring("13800000005").status, Keyring::Status::NoKeyring);
    Save("13800000005", true);
    EXPECT_EQ(File().String("User_0", "userPwd", {}), "pwd-13800000005");
    EXPECT_EQ(Loaded("13800000005").token, "token-13800000005");
}

// A keyring entry is only ever the newest copy: a save made while the keyring was away (the file
// then holds the credentials under a newer generation) wins over it, and the keyring takes it over
// at the next chance; so does a file of an older version over an entry of an older version.
TEST_F(KeyringTest, TheNewestSaveWinsOverAnOlderKeyringEntry)
{
    Save("13800000006", true, "first");
    ASSERT_EQ(Loaded("13800000006").userPwd, "first");
    {
        const KeyringAway away(*this);
        Save("13800000006", true, "second");
        EXPECT_EQ(File().String("User_0", "userPwd", {}), "second");
    }
    EXPECT_EQ(Loaded("13800000006").userPwd, "second");
    EXPECT_EQ(File().Value("User_0", "userPwd"), QString()) << "the keyring has the newest save now";
    EXPECT_TRUE(ReadKeyring("13800000006").secret.contains("second"));

    // Both copies written by a version that kept no generation: the file's password is the one
    // the keyring could not take when it was saved.
    ASSERT_EQ(WriteKeyring("13800000007", R"({"userPwd":"stale","token":"t"})").status, Keyring::Status::Ok);
    m_app.Write("orva.ini", "[Main]\nCurrentUser=User_0\n[User_0]\nuserName=13800000007\nuserPwd=fresh\n"
                            "isRememberPwd=1\n");
    EXPECT_EQ(Loaded("13800000007").userPwd, "fresh");
    EXPECT_TRUE(ReadKeyring("13800000007").secret.contains("fresh"));

    // An account no longer remembered keeps nothing in the keyring, whatever an entry says.
    ASSERT_EQ(WriteKeyring("13800000008", R"({"userPwd":"left","generation":99})").status,
              Keyring::Status::Ok);
    m_app.Write("orva.ini", "[Main]\nCurrentUser=User_0\n[User_0]\nuserName=13800000008\nisRememberPwd=0\n");
    EXPECT_EQ(Loaded("13800000008").userPwd, QString());
    EXPECT_EQ(ReadKeyring("13800000008").status, Keyring::Status::NotFound);
}

} // namespace

int main(int argc, char** argv)
{
#ifdef EXAMORA_MEMORY_KEYRING
    qputenv("EXAMORA_OWN_KEYRING", "0");
#endif
    TestSupport::SealThisProcess(false);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
