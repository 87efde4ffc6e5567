/*
 * Tests how environment settings are built. Compiled-in values come first. Then envIndex in the
 * [global] section of OrvaLogConf.ini picks a profile, and each address section's entry for that
 * profile replaces just that address. The fixture points AppFolder at a TempFolder; its destructor
 * clears the override and calls LoadEnvironmentSettings again to rebuild the global settings.
 * Further tests cover the case-insensitive settings readers, the executable folder, the version
 * strings and the recognition of an unedited earlier development settings file.
 */
#include "environment/Environment.h"
#include "TestSupport.h"
#include "platform/AppFolder.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using TestSupport::TempFolder;

namespace {

// Points the application folder at a fresh folder for one test.
class EnvironmentTest : public testing::Test
{
protected:
    EnvironmentTest() { AppFolder::Override(m_app.Path()); }
    ~EnvironmentTest() override
    {
        AppFolder::Override({});
        LoadEnvironmentSettings();
    }
    void Conf(const QByteArray& content) { m_app.Write("OrvaLogConf.ini", content); }

    TempFolder m_app;
};

TEST_F(EnvironmentTest, CompiledInValuesHaveTheirFixedForm)
{
    const EnvironmentSettings settings = CompiledInEnvironmentSettings();
    // Only the form is checked: every compiled-in domain is an https address ending in
    // ".example/".
    for (const auto* address : {&settings.offcieDomain, &settings.homePageUrl, &settings.tikuDomain}) {
        EXPECT_TRUE(address->starts_with("https://")) << *address;
        EXPECT_TRUE(address->ends_with(".example/")) << *address;
    }
    // A student's client asks for new versions without any setting.
    EXPECT_EQ(settings.updateUrl, "https://www.orva.example/client/version");
    // The app key must be 32 lowercase hex digits, and the sign secret 19 printable ASCII
    // characters from 0x21 to 0x7e, so no spaces.
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(settings.imAppKey)).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[\\x21-\\x7e]{19}$")
                    .match(QString::fromStdString(settings.signSecret))
                    .hasMatch());
}

TEST_F(EnvironmentTest, TheProfileReplacesOnlyTheAddressesItHolds)
{
    const EnvironmentSettings compiled = CompiledInEnvironmentSettings();
    // By the rows below, envIndex 0 to 3 pick local, test, rd and pro. The 300-character pro value
    // tests the length limit.
    const QByteArray profiles = "[offcieDomain]\nlocal=http://127.0.0.1:8080/\npro=" + QByteArray(300, 'p') +
                                "\n[homePageUrl]\nlocal=http://127.0.0.1:8080/\n"
                                "[tikuDomain]\nlocal=http://127.0.0.1:8080/\nrd=\n"
                                "[updateUrl]\ntest=https://update.test/v\nrd=https://更新.example/\n"
                                "[imServer]\nlocal=ws://127.0.0.1:8081/\n";
    struct Row
    {
        const char* name;
        QByteArray global;
        std::string offcieDomain, homePageUrl, tikuDomain, updateUrl, imServer;
    };
    // Indexes 4 and -1 pick no profile, and the empty rd value of tikuDomain keeps the compiled
    // one.
    const Row rows[] = {
        {"no envIndex: no profile", "", compiled.offcieDomain, compiled.homePageUrl, compiled.tikuDomain,
         compiled.updateUrl, compiled.imServer},
        {"local", "envIndex=0", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/",
         compiled.updateUrl, "ws://127.0.0.1:8081/"},
        {"test changes only updateUrl", "envIndex=1", compiled.offcieDomain, compiled.homePageUrl,
         compiled.tikuDomain, "https://update.test/v", compiled.imServer},
        {"rd: empty value keeps, non-ASCII stored as UTF-8", "envIndex=2", compiled.offcieDomain,
         compiled.homePageUrl, compiled.tikuDomain, "https://更新.example/", compiled.imServer},
        {"pro: value cut to 259 characters", "envIndex=3", std::string(259, 'p'), compiled.homePageUrl,
         compiled.tikuDomain, compiled.updateUrl, compiled.imServer},
        {"out of range", "envIndex=4", compiled.offcieDomain, compiled.homePageUrl, compiled.tikuDomain,
         compiled.updateUrl, compiled.imServer},
        {"negative", "envIndex=-1", compiled.offcieDomain, compiled.homePageUrl, compiled.tikuDomain,
         compiled.updateUrl, compiled.imServer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Conf("[global]\n" + row.global + "\n" + profiles);
        LoadEnvironmentSettings();
        const EnvironmentSettings& settings = GetEnvironmentSettings();
        EXPECT_EQ(settings.offcieDomain, row.offcieDomain);
        EXPECT_EQ(settings.homePageUrl, row.homePageUrl);
        EXPECT_EQ(settings.tikuDomain, row.tikuDomain);
        EXPECT_EQ(settings.updateUrl, row.updateUrl);
        EXPECT_EQ(settings.imServer, row.imServer);
        // In every row the sign secret stays compiled in, whatever the profile holds.
        EXPECT_EQ(settings.signSecret, compiled.signSecret);
    }
}

TEST_F(EnvironmentTest, AMissingOrBrokenFileKeepsTheCompiledInValues)
{
    const EnvironmentSettings compiled = CompiledInEnvironmentSettings();
    LoadEnvironmentSettings();
    EXPECT_EQ(GetEnvironmentSettings().offcieDomain, compiled.offcieDomain);
    // 17 bytes with a NUL, a 0xff and an unclosed section header; reading it still leaves the
    // compiled values.
    Conf(QByteArray("\x00\xff[global\nenvIndex", 17));
    LoadEnvironmentSettings();
    EXPECT_EQ(GetEnvironmentSettings().offcieDomain, compiled.offcieDomain);
}

TEST_F(EnvironmentTest, FolderReadersAndVersions)
{
    EXPECT_EQ(GetExeDir(), m_app.Path());
    EXPECT_TRUE(GetExeDir().endsWith('/'));
    Conf("[global]\nmaxFiles=3\nlogdir=" + QByteArray(400, 'd') + "\n");
    // Section and key names match regardless of case, so "GLOBAL"/"maxfiles" finds maxFiles. A
    // missing key gives the default.
    EXPECT_EQ(GetLogConfInt("GLOBAL", "maxfiles", 10), 3);
    EXPECT_EQ(GetLogConfInt("global", "missing", 10), 10);
    // The 400-character logdir comes back as 259 characters, the same limit as the profile values.
    EXPECT_EQ(GetLogConfString("global", "logdir", {}).size(), 259);

    // With the override cleared, GetExeDir names the running binary's folder, which holds
    // unit_app, and again ends with a slash.
    AppFolder::Override({});
    EXPECT_TRUE(GetExeDir().endsWith("/")) << GetExeDir().toStdString();
    EXPECT_TRUE(QFileInfo::exists(GetExeDir() + "unit_app"));

    // Four dot-separated numbers, and the file and product versions are the same string.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$")
                    .match(QString::fromStdString(GetProductVersionString()))
                    .hasMatch());
    EXPECT_EQ(GetFileVersionString(), GetProductVersionString());
}

// Only a byte-for-byte copy of the earlier file counts: a one-value edit, the release settings and
// a missing file all give false.
TEST(EarlierDevelopmentSettings, OnlyAnUntouchedCopyOfWhatEarlierPackagesShippedIsReplaced)
{
    // The development settings that packages before the first release build shipped, byte for byte.
    QFile earlier(
        QStringLiteral(EXAMORA_SOURCE_DIR "/tests/unit/environment/earlier-development-settings.ini"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    const QByteArray shipped = earlier.readAll();
    TempFolder folder;
    folder.Write("untouched.ini", shipped);
    // Changing the single level from 6 to 5 is enough to end the match.
    folder.Write("edited.ini", QByteArray(shipped).replace("default_loglevel=6", "default_loglevel=5"));
    QFile release(QStringLiteral(EXAMORA_SOURCE_DIR "/resources/OrvaLogConf.ini"));
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    folder.Write("release.ini", release.readAll());
    EXPECT_TRUE(IsEarlierDevelopmentSettings(folder.File("untouched.ini")));
    EXPECT_FALSE(IsEarlierDevelopmentSettings(folder.File("edited.ini")));
    EXPECT_FALSE(IsEarlierDevelopmentSettings(folder.File("release.ini")));
    EXPECT_FALSE(IsEarlierDevelopmentSettings(folder.File("missing.ini")));
}

} // namespace
