// The installer this tree builds (ExamoraUpdate.run), run for real into folders of the test: a
// fresh install, an upgrade that keeps the user's files, an install killed half-way, the removal.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <vector>

using TestSupport::TempFolder;

namespace {

QMap<QString, QByteArray> Snapshot(const QString& folder);

class InstallerTest : public testing::Test
{
protected:
    // Runs the installer with arguments for its own step; its exit code, or -1 when it did not end.
    int Install(const QStringList& arguments)
    {
        QProcess installer;
        installer.setProcessEnvironment(Environment());
        installer.start(QStringLiteral(EXAMORA_INSTALLER), QStringList{"--"} + arguments);
        if (!installer.waitForFinished(60000)) {
            installer.kill();
            installer.waitForFinished();
            return -1;
        }
        const int code = installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
        if (code != 0) {
            // What it said, for the failure's report.
            std::cerr << installer.readAllStandardError().toStdString();
        }
        return code;
    }

    [[nodiscard]] QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_home.File("data"));
        environment.insert("XDG_CONFIG_HOME", m_home.File("config"));
        environment.insert("TMPDIR", m_home.Path());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        return environment;
    }

    [[nodiscard]] QString Target() const { return m_home.File("apps/Examora"); }

    // The installed client starts (it says it has no display here, and ends with 0).
    void ExpectRunnable()
    {
        QProcess client;
        client.setProcessEnvironment(Environment());
        client.start(Target() + "/Examora", {});
        ASSERT_TRUE(client.waitForFinished(30000));
        EXPECT_EQ(client.exitCode(), 0);
        EXPECT_TRUE(client.readAllStandardError().contains("no display"));
        EXPECT_TRUE(QFile::exists(Target() + "/skin/MainForm.xml"));
        EXPECT_TRUE(QFile::exists(Target() + "/libnim.so"));
        EXPECT_TRUE(QFile::exists(Target() + "/libexamora-audio.so"));
    }

    // The installed versions, one when the installation is whole.
    [[nodiscard]] QStringList Versions() const
    {
        return QDir(Target() + ".d").entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    TempFolder m_home;
};

TEST_F(InstallerTest, InstallsAMenuEntryAndKeepsTheUsersFilesAcrossAnUpgrade)
{
    // An earlier installer's menu entry of this installation, under the old name.
    const QByteArray legacy = "[Desktop Entry]\nExec=\"" + Target().toUtf8() + "/Examora\"\nIcon=examora\n";
    m_home.Write("data/applications/examora.desktop", legacy);
    m_home.Write("data/icons/hicolor/256x256/apps/examora.png", "a picture");

    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    ExpectRunnable();
    EXPECT_TRUE(QFileInfo(Target()).isSymLink());
    // The entry and the icon are named by the application's id, as the package's, and the entry
    // names the window's class for the launcher.
    const QByteArray entry = m_home.Read("data/applications/io.examora.Examora.desktop");
    EXPECT_TRUE(entry.contains("Exec=\"" + Target().toUtf8() + "/Examora\"\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nIcon=io.examora.Examora\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nStartupWMClass=Examora\n")) << entry.toStdString();
    EXPECT_TRUE(m_home.Exists("data/icons/hicolor/256x256/apps/io.examora.Examora.png"));
    EXPECT_FALSE(m_home.Exists("data/applications/examora.desktop")) << "the old entry is replaced";
    EXPECT_FALSE(m_home.Exists("data/icons/hicolor/256x256/apps/examora.png"));

    // What the user has: remembered accounts, log settings, logs and crash reports.
    m_home.Write("apps/Examora/orva.ini", "[Main]\nCurrentUser=User_0\n");
    m_home.Write("apps/Examora/OrvaLogConf.ini", "[global]\ndefault_loglevel=3\n");
    QDir().mkpath(Target() + "/Log");
    QDir().mkpath(Target() + "/dump");
    m_home.Write("apps/Examora/Log/earlier.log", "a log");
    m_home.Write("apps/Examora/dump/20261211_010101.dmp", "a report");

    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    ExpectRunnable();
    EXPECT_EQ(Versions().size(), 1) << Versions().join(' ').toStdString();
    EXPECT_EQ(m_home.Read("apps/Examora/orva.ini"), "[Main]\nCurrentUser=User_0\n");
    EXPECT_EQ(m_home.Read("apps/Examora/OrvaLogConf.ini"), "[global]\ndefault_loglevel=3\n");
    EXPECT_EQ(m_home.Read("apps/Examora/Log/earlier.log"), "a log");
    EXPECT_EQ(m_home.Read("apps/Examora/dump/20261211_010101.dmp"), "a report");

    // The session's entry goes with the installation it starts, and only with that one.
    const QByteArray autostart = "[Desktop Entry]\nExec=\"" + Target().toUtf8() +
                                 "/Examora\"\nTryExec=" + Target().toUtf8() + "/Examora\n";
    m_home.Write("config/autostart/orvaExamora.desktop", autostart);
    ASSERT_EQ(Install({"--uninstall", Target()}), 0);
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_FALSE(QFileInfo::exists(Target() + ".d"));
    EXPECT_FALSE(m_home.Exists("data/applications/io.examora.Examora.desktop"));
    EXPECT_FALSE(m_home.Exists("data/icons/hicolor/256x256/apps/io.examora.Examora.png"));
    EXPECT_FALSE(m_home.Exists("config/autostart/orvaExamora.desktop"));

    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    m_home.Write("config/autostart/orvaExamora.desktop", "[Desktop Entry]\nExec=examora\nTryExec=examora\n");
    const QByteArray otherLegacy = "[Desktop Entry]\nExec=\"/opt/Examora/Examora\"\nIcon=examora\n";
    m_home.Write("data/applications/examora.desktop", otherLegacy);
    // Another installation made since has the menu entry now.
    const QByteArray other = "[Desktop Entry]\nExec=\"/opt/Examora/Examora\"\nIcon=io.examora.Examora\n";
    m_home.Write("data/applications/io.examora.Examora.desktop", other);
    ASSERT_EQ(Install({"--uninstall", Target()}), 0);
    EXPECT_TRUE(m_home.Exists("config/autostart/orvaExamora.desktop"))
        << "another installation's entry stays";
    EXPECT_EQ(m_home.Read("data/applications/examora.desktop"), otherLegacy)
        << "another installation's old menu entry stays";
    EXPECT_EQ(m_home.Read("data/applications/io.examora.Examora.desktop"), other)
        << "another installation's menu entry stays";
}

TEST_F(InstallerTest, AnInstallKilledHalfWayLeavesTheOldVersionRunnable)
{
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    m_home.Write("apps/Examora/orva.ini", "kept");
    for (const int delayMs : {30, 80, 150, 250, 400, 600}) {
        SCOPED_TRACE(delayMs);
        // The installer with everything it starts in a process group of its own, killed at once.
        QProcess installer;
        installer.setProcessEnvironment(Environment());
        installer.start("setsid", {QStringLiteral(EXAMORA_INSTALLER), "--", Target(), "--no-start"});
        ASSERT_TRUE(installer.waitForStarted());
        // Taken now: once the installer has ended, processId() is 0, and kill(0) would end this
        // test's own process group.
        const auto group = static_cast<pid_t>(installer.processId());
        ASSERT_GT(group, 0);
        installer.waitForFinished(delayMs);
        ::kill(-group, SIGKILL);
        installer.waitForFinished();
        ExpectRunnable();
        EXPECT_EQ(m_home.Read("apps/Examora/orva.ini"), "kept");
    }
    // The next install cleans up after the killed ones.
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    ExpectRunnable();
    EXPECT_EQ(Versions().size(), 1) << Versions().join(' ').toStdString();
    EXPECT_EQ(m_home.Read("apps/Examora/orva.ini"), "kept");
}

TEST_F(InstallerTest, AFolderLaidOutByCmakeInstallBecomesTheFirstVersion)
{
    QDir().mkpath(Target());
    for (const char* file : {"Examora", "libnim.so", "libexamora-audio.so"}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXAMORA_APP_DIR "/") + file, Target() + "/" + file));
    }
    m_home.Write("apps/Examora/orva.ini", "from before");
    // Without the mark cmake --install lays down, the folder is not taken for ours.
    EXPECT_EQ(Install({Target(), "--no-start"}), 3);
    ASSERT_TRUE(QFile::copy(QStringLiteral(EXAMORA_SOURCE_DIR "/installer/examora-install.mark"),
                            Target() + "/.examora-install"));
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    ExpectRunnable();
    EXPECT_TRUE(QFileInfo(Target()).isSymLink());
    EXPECT_EQ(m_home.Read("apps/Examora/orva.ini"), "from before");
    EXPECT_EQ(Versions().size(), 1);
}

TEST_F(InstallerTest, UpdatesInARowWorkWhileTheOldClientsStillLog)
{
    // A client that is still ending after it handed over keeps logging into its version's folder,
    // and makes the folder again when it is gone, as the clients of earlier versions do.
    std::vector<std::unique_ptr<QProcess>> clients;
    const auto startClient = [&] {
        const QString version = QFileInfo(Target()).canonicalFilePath();
        auto client = std::make_unique<QProcess>();
        client->start("sh", {"-c",
                             "while :; do mkdir -p \"$1/Log\" && echo line >> \"$1/Log/Servdesk.log\"; "
                             "sleep 0.01; done",
                             "client", version});
        ASSERT_TRUE(client->waitForStarted());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return QFile::exists(version + "/Log/Servdesk.log"); }));
        clients.push_back(std::move(client));
    };
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    m_home.Write("apps/Examora/orva.ini", "kept");
    for (int update = 0; update < 3; ++update) {
        SCOPED_TRACE(update);
        startClient();
        ASSERT_EQ(Install({Target(), "--no-start"}), 0);
        ExpectRunnable();
        EXPECT_EQ(m_home.Read("apps/Examora/orva.ini"), "kept");
    }
    // The old clients' lines came along (the installed client's own run has rolled them on).
    QStringList carried;
    QDirIterator logs(Target() + "/Log", QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly) && log.readAll().startsWith("line\n")) {
            carried << log.fileName();
        }
    }
    EXPECT_FALSE(carried.isEmpty());
    for (const auto& client : clients) {
        client->kill();
        client->waitForFinished();
    }
    ASSERT_EQ(Install({"--uninstall", Target()}), 0);
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_FALSE(QFileInfo::exists(Target() + ".d"));
}

TEST_F(InstallerTest, AMarkAmongOtherFilesMakesNoFolderOurs)
{
    // A prefix folder that cmake --install --prefix ~/.local style wrote the mark into, and a
    // folder of the user's with a forged one-line mark.
    for (const char* name : {"local/bin/tool", "local/lib/libx.so", "local/Examora", "notes/thesis.txt"}) {
        m_home.Write(name, "the user's");
    }
    m_home.Write("local/.examora-install", "Examora\n");
    m_home.Write("notes/.examora-install", "Examora 1.0.0.0\n");
    // A mark that lists the folder's own files, as a mark of ours lists what was installed.
    m_home.Write("thesis/thesis.txt", "years of work");
    m_home.Write("thesis/photos/1.jpg", "a photo");
    m_home.Write("thesis/.examora-install", "Examora 1.0.0.0\nthesis.txt\nphotos\n");
    const QMap<QString, QByteArray> before = Snapshot(m_home.Path());
    for (const char* folder : {"local", "notes", "thesis"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(Install({m_home.File(folder), "--no-start"}), 3);
        EXPECT_EQ(Install({"--uninstall", m_home.File(folder)}), 3);
    }
    EXPECT_EQ(Snapshot(m_home.Path()), before);

    // An installation with a file of the user's put beside the client: no longer only ours.
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    m_home.Write("apps/Examora/mine.txt", "the user's");
    EXPECT_EQ(Install({"--uninstall", Target()}), 3);
    EXPECT_EQ(Install({Target(), "--no-start"}), 3);
    EXPECT_EQ(m_home.Read("apps/Examora/mine.txt"), "the user's");
}

// A double click, or an update meeting a manual install: two installs at once. Each finds the
// installation whole, and the link never leads to a folder the other removed.
TEST_F(InstallerTest, TwoInstallsAtOnceLeaveOneWholeInstallation)
{
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    m_home.Write("apps/Examora/orva.ini", "kept");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess first;
        QProcess second;
        for (QProcess* installer : {&first, &second}) {
            installer->setProcessEnvironment(Environment());
            installer->start(QStringLiteral(EXAMORA_INSTALLER), {"--", Target(), "--no-start"});
        }
        for (QProcess* installer : {&first, &second}) {
            ASSERT_TRUE(installer->waitForFinished(120000));
            EXPECT_EQ(installer->exitCode(), 0) << installer->readAllStandardError().toStdString();
        }
        ASSERT_TRUE(QFileInfo(Target()).isSymLink());
        ASSERT_TRUE(QFileInfo::exists(QFileInfo(Target()).symLinkTarget() + "/Examora"));
        EXPECT_EQ(Versions().size(), 1) << Versions().join(' ').toStdString();
        EXPECT_EQ(m_home.Read("apps/Examora/orva.ini"), "kept");
    }
    ExpectRunnable();

    // One that does not end in time: the next says so with a code of its own and changes nothing.
    QProcess holder;
    holder.start("flock", {m_home.File("apps"), "sleep", "30"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        return QProcess::execute("flock", {"-n", m_home.File("apps"), "true"}) != 0;
    }));
    const QMap<QString, QByteArray> before = Snapshot(m_home.Path());
    QProcess busy;
    QProcessEnvironment environment = Environment();
    environment.insert("EXAMORA_INSTALL_WAIT", "1");
    busy.setProcessEnvironment(environment);
    busy.start(QStringLiteral(EXAMORA_INSTALLER), {"--", "--uninstall", Target()});
    ASSERT_TRUE(busy.waitForFinished(60000));
    EXPECT_EQ(busy.exitCode(), 4);
    EXPECT_TRUE(busy.readAllStandardError().contains("still running"));
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(Snapshot(m_home.Path()), before);
}

// The archive unpacks into a folder of a random name that only its user may enter, never one
// another user of the machine could make first.
TEST_F(InstallerTest, TheArchiveUnpacksIntoAPrivateFolderOfARandomName)
{
    ASSERT_TRUE(QDir().mkpath(m_home.File("bin")));
    // A cp that notes the folder the payload was unpacked into, and its permissions.
    TestSupport::WriteScript(m_home.File("bin/cp"), "#!/bin/sh\nfor a; do case $a in */payload/.) "
                                                    "stat -c '%a %n' \"${a%/payload/.}\" >> \"$UNPACKED\" ;; "
                                                    "esac; done\nexec /bin/cp \"$@\"\n");
    QProcessEnvironment environment = Environment();
    environment.insert("PATH", m_home.File("bin") + ":" + environment.value("PATH"));
    environment.insert("UNPACKED", m_home.File("unpacked"));
    for (int run = 0; run < 2; ++run) {
        QProcess installer;
        installer.setProcessEnvironment(environment);
        installer.start(QStringLiteral(EXAMORA_INSTALLER), {"--", Target(), "--no-start"});
        ASSERT_TRUE(installer.waitForFinished(60000));
        ASSERT_EQ(installer.exitCode(), 0) << installer.readAllStandardError().toStdString();
    }
    const QList<QByteArray> folders = m_home.Read("unpacked").trimmed().split('\n');
    ASSERT_EQ(folders.size(), 2);
    const QRegularExpression pattern("^700 " + QRegularExpression::escape(m_home.Path()) +
                                     "examora-install\\.[A-Za-z0-9]{10}$");
    for (const QByteArray& folder : folders) {
        EXPECT_TRUE(pattern.match(QString::fromUtf8(folder)).hasMatch()) << folder.toStdString();
    }
    EXPECT_NE(folders[0], folders[1]);
    // And it is gone after the install.
    EXPECT_TRUE(QDir(m_home.Path()).entryList({"examora-install.*"}, QDir::Dirs).isEmpty());
}

// The local service on the same account as a per-user install: its database is in a folder of its
// own, one that an earlier service left in the installation's folder is moved there, and an
// install afterwards succeeds.
TEST_F(InstallerTest, TheLocalServiceKeepsItsDatabaseOutOfTheInstallation)
{
    // The service started until it is ready, and ended.
    const auto runService = [&](const QStringList& arguments) {
        QProcess service;
        QProcessEnvironment environment = Environment();
        environment.insert("HOME", m_home.Path());
        service.setProcessEnvironment(environment);
        service.start(QStringLiteral(EXAMORA_APP_DIR "/examora-localservice"),
                      QStringList{"--http-port", "0", "--im-port", "0"} + arguments);
        QByteArray output;
        EXPECT_TRUE(TestSupport::WaitFor([&] {
            service.waitForReadyRead(100);
            output += service.readAll();
            return output.contains("ready ") || service.state() == QProcess::NotRunning;
        }));
        EXPECT_TRUE(output.contains("ready "))
            << output.toStdString() << service.readAllStandardError().toStdString();
        service.terminate();
        if (!service.waitForFinished(30000)) {
            QFile status(QStringLiteral("/proc/%1/status").arg(service.processId()));
            status.open(QIODevice::ReadOnly);
            ADD_FAILURE() << "the service did not end on SIGTERM:\n"
                          << status.readAll().toStdString() << service.readAllStandardError().toStdString();
        }
    };
    // The file's identity: a database moved is the same file, one made anew is not.
    const auto inode = [](const QString& path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t{0};
    };
    const QString installation = m_home.File("data/Examora");
    const QString database = m_home.File("data/examora-localservice/localservice.db");

    // An earlier service's database where the installation goes.
    ASSERT_TRUE(QDir().mkpath(installation));
    runService({"--db", installation + "/localservice.db"});
    const ino_t before = inode(installation + "/localservice.db");
    ASSERT_NE(before, 0U);

    runService({});
    EXPECT_FALSE(QFileInfo::exists(installation)) << "the folder it made alone goes with the database";
    EXPECT_EQ(inode(database), before) << "the database was made anew, not moved";
    EXPECT_EQ(QFileInfo(m_home.File("data/examora-localservice")).permissions() & 0x0077, 0);

    ASSERT_EQ(Install({"--no-start"}), 0);
    runService({});
    EXPECT_TRUE(QFileInfo::exists(database));
    EXPECT_FALSE(QFileInfo::exists(installation + "/localservice.db"));
    ASSERT_EQ(Install({"--no-start"}), 0) << "an update after the service ran";
    EXPECT_EQ(QDir(installation + ".d").entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              1);
}

// Every file below folder with its content (links as "-> target"), to see that nothing changed.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        if (info.isSymLink()) {
            files[path] = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            files[path] = file.readAll();
        } else {
            files[path] = "<dir>";
        }
    }
    return files;
}

TEST_F(InstallerTest, FoldersThatAreNotItsOwnAreRefusedAndLeftByteForByte)
{
    // A folder of the user's with files, one with a link leading out, and a parent folder.
    m_home.Write("Documents/thesis.txt", "years of work");
    m_home.Write("elsewhere/keep.txt", "keep");
    QDir().mkpath(m_home.File("linked"));
    ASSERT_TRUE(QFile::link(m_home.File("elsewhere"), m_home.File("linked/out")));
    const QMap<QString, QByteArray> before = Snapshot(m_home.Path());
    for (const QString& folder :
         {m_home.File("Documents"), m_home.File("linked"), m_home.File("linked/out")}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(Install({folder, "--no-start"}), 3);
        EXPECT_EQ(Install({"--uninstall", folder}), 3);
        EXPECT_EQ(Install({"--uninstall", folder + "/"}), 3);
    }
    EXPECT_EQ(Snapshot(m_home.Path()), before);

    // An installation, then the removal of its parent typed by mistake: refused.
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    EXPECT_EQ(Install({"--uninstall", m_home.File("apps")}), 3);
    EXPECT_EQ(Install({"--uninstall", m_home.File("apps/")}), 3);
    ExpectRunnable();
    // A link of ours redirected to a folder of the user's is not followed.
    ASSERT_TRUE(QFile::remove(Target()));
    ASSERT_TRUE(QFile::link(m_home.File("Documents"), Target()));
    EXPECT_EQ(Install({"--uninstall", Target()}), 3);
    EXPECT_EQ(Install({Target(), "--no-start"}), 3);
    EXPECT_EQ(m_home.Read("Documents/thesis.txt"), "years of work");
}

TEST_F(InstallerTest, AnInstallThatFailsAfterTheHandOverStartsTheVersionThereWas)
{
    ASSERT_EQ(Install({Target(), "--no-start"}), 0);
    // The copy of the new version fails (as on a full disk), after the client has handed over.
    ASSERT_TRUE(QDir().mkpath(m_home.File("bin")));
    TestSupport::WriteScript(m_home.File("bin/cp"),
                             "#!/bin/sh\ncase \"$*\" in *payload/.*) exit 1 ;; esac\nexec /bin/cp \"$@\"\n");
    QProcess installer;
    QProcessEnvironment environment = Environment();
    environment.insert("PATH", m_home.File("bin") + ":" + environment.value("PATH"));
    installer.setProcessEnvironment(environment);
    installer.start(QStringLiteral(EXAMORA_INSTALLER), {"--", Target()});
    ASSERT_TRUE(installer.waitForFinished(60000));
    EXPECT_NE(installer.exitCode(), 0);
    // The version there was starts and says why (here it then ends: there is no display).
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] {
            return m_home.Read("apps/Examora/Log/Servdesk.log")
                .contains("started by an installer that failed; this version goes on");
        },
        std::chrono::seconds(30)));
    ExpectRunnable();
    EXPECT_EQ(Versions().size(), 1) << Versions().join(' ').toStdString();
}

} // namespace
