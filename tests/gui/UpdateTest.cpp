// The version check, the verified download of the installer and the update window, against the
// real local service (and a loopback server for the replies the service does not give).
#include "CapturingSink.h"
#include "GuiTestSupport.h"
#include "LocalServiceProcess.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include "diag/Log.h"
#include "dialogs/MessageBoxWnd.h"
#include "environment/Environment.h"
#include "mainwnd/MainForm.h"
#include "mainwnd/UpdateExamora.h"
#include "mainwnd/WkeWebkitUI.h"
#include "platform/AppFolder.h"
#include "service/HttpTransport.h"
#include "ui/ControlFactory.h"
#include "ui/LabelUI.h"
#include "ui/ProgressUI.h"
#include "update/InstallerDownload.h"
#include "update/PendingDecision.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace GuiTestSupport;
using TestSupport::TempFolder;
using TestSupport::WaitFor;
using namespace std::chrono_literals;
using Outcome = InstallerDownload::Outcome;

namespace {

// The version check's decision, once it has come (the window loop runs meanwhile, as in the client).
UpdateCheck::Decision Decided(const std::shared_ptr<UpdateCheck::PendingDecision>& pending,
                              std::chrono::milliseconds deadline = 10s)
{
    std::optional<UpdateCheck::Decision> decision;
    EXPECT_TRUE(WaitFor([&] { return (decision = pending->WaitFor(0ms)).has_value(); }, deadline));
    return decision.value_or(UpdateCheck::Decision{});
}

// A shell archive of the given size that leaves "ran.txt" beside itself when started.
QByteArray Installer(int size)
{
    QByteArray script = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n#";
    script += QByteArray(std::max(0, size - static_cast<int>(script.size()) - 1), 'x');
    script += '\n';
    return script;
}

// The Ed25519 signature of bytes with a private key file, by the openssl program.
QByteArray Sign(const TempFolder& folder, const QByteArray& bytes, const QString& key)
{
    folder.Write("to-sign", bytes);
    QProcess openssl;
    openssl.start("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", folder.File("to-sign"),
                              "-out", folder.File("signature")});
    EXPECT_TRUE(openssl.waitForFinished(10000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    return folder.Read("signature");
}

// The manifest of an installer at a version, as the update host publishes it.
// A host of a signed update: the manifest and its signature at their addresses beside the
// installer's, and every other request answered by installer().
LoopbackHttpServer::Handler UpdateHost(const QByteArray& manifest, const QByteArray& signature,
                                       LoopbackHttpServer::Handler installer)
{
    return [manifest = manifest.toStdString(), signature = signature.toStdString(),
            installer = std::move(installer)](const LoopbackHttpServer::Request& request) {
        if (request.target.ends_with(".manifest") || request.target.ends_with(".sig")) {
            LoopbackHttpServer::Response response;
            response.body = request.target.ends_with(".sig") ? signature : manifest;
            return response;
        }
        return installer(request);
    };
}

QByteArray ManifestOf(const QByteArray& installer, const QString& version, qint64 size = -1)
{
    return QStringLiteral(R"({"version":"%1","size":%2,"sha256":"%3","name":"ExamoraUpdate.run"})")
        .arg(version)
        .arg(size < 0 ? installer.size() : size)
        .arg(QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()))
        .toUtf8();
}

class UpdateTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitHttpTransport()); }
    static void TearDownTestSuite() { ShutdownHttpTransport(); }

    // The service with the installer as a newer version, signed by the given key ("" for the
    // build's own).
    void StartService(const QByteArray& installer, const QString& key = {})
    {
        m_data.Write("ExamoraUpdate.run", installer);
        QStringList arguments{"--update-version", "9.0.0.0", "--update-file",
                              m_data.File("ExamoraUpdate.run")};
        if (!key.isEmpty()) {
            arguments << "--update-key" << key;
        }
        m_service = std::make_unique<LocalServiceProcess>();
        ASSERT_TRUE(m_service->Start(m_data.File("service.db"), arguments))
            << m_service->Output().toStdString();
    }
    [[nodiscard]] std::string DownloadUrl() const
    {
        return m_service->BaseUrl() + "client/download/ExamoraUpdate.run";
    }
    [[nodiscard]] std::string InstallerPath() const { return m_box.File("ExamoraUpdate.run").toStdString(); }

    Outcome Download(const std::string& url, std::vector<int>* percents = nullptr)
    {
        std::mutex mutex;
        std::vector<int> seen;
        const Outcome outcome = InstallerDownload::Run(url, InstallerPath(), "9.0.0.0", [&](int percent) {
            const std::lock_guard lock(mutex);
            seen.push_back(percent);
        });
        if (percents != nullptr) {
            *percents = seen;
        }
        return outcome;
    }

    // The .part files in the download folder.
    [[nodiscard]] QStringList PartFiles() const
    {
        return QDir(m_box.Path()).entryList({"*.part"}, QDir::Files | QDir::System | QDir::Hidden);
    }

    TempFolder m_data;
    TempFolder m_box;
    std::unique_ptr<LocalServiceProcess> m_service;
};

TEST_F(UpdateTest, TheVersionReplyDecidesBetweenTheMainAndTheUpdateWindow)
{
    std::string body;
    int status = 200;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.status = status;
        response.body = body;
        return response;
    });
    const std::string local = GetProductVersionString();
    ASSERT_EQ(local, "1.0.0.0");
    const struct
    {
        const char* name;
        std::string reply;
        int status;
        bool update;
        std::string address;
    } rows[] = {
        {"same", "1.0.0.0#http://a/x.run", 200, false, ""},
        {"older", "0.9.9.9#http://a/x.run", 200, false, ""},
        {"newer", "1.0.0.1#http://a/x.run", 200, true, "http://a/x.run"},
        {"empty version", "#http://a/x.run", 200, false, ""},
        {"blanks and CR LF", "1.0.0.1#  http://a/x.run \r\n", 200, true, "http://a/x.run"},
        {"no address", "1.0.0.1#", 200, true, ""},
        {"no #", "1.0.0.1", 200, false, ""},
        {"a captive portal's page", "<!DOCTYPE html><html><a href=\"#login\">sign in</a></html>", 200, false,
         ""},
        {"a version with blanks", " 1.0.0.1#http://a/x.run", 200, false, ""},
        {"404", "1.0.0.1#http://a/x.run", 404, false, ""},
        {"empty", "", 200, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        body = row.reply;
        status = row.status;
        const UpdateCheck::Decision decision =
            Decided(UpdateCheck::StartVersionCheck(server.Url("client/version")));
        EXPECT_EQ(decision.showMainWindow, !row.update);
        if (row.update) {
            EXPECT_EQ(decision.target.downloadUrl, row.address);
            EXPECT_EQ(decision.target.version, "1.0.0.1");
            EXPECT_TRUE(QString::fromStdString(decision.target.installerPath)
                            .endsWith(QLatin1String("/updatebox/ExamoraUpdate.run")));
        }
    }
    // A dead server answers too.
    EXPECT_TRUE(
        Decided(UpdateCheck::StartVersionCheck("http://127.0.0.1:1/client/version"), 20s).showMainWindow);
}

// An update server's error reply is logged, but it can neither write a line of its own (CR LF with
// a line's beginning), nor command the terminal that shows the log, nor fill the disk.
TEST_F(UpdateTest, AVersionReplyForgesNoLogLine)
{
    const std::string forged =
        "2026-12-17 10:00:00.000[ INFO ] [1] [Main@1] - FORGED: the update 9.9.9.9 installed";
    const std::string reply =
        "oops\r\n" + forged + "\r\n\x1b]0;owned\x07\x1b[2J" + std::string(1U << 20U, 'x');
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.status = 502;
        response.body = reply;
        return response;
    });
    TempFolder app;
    AppFolder::Override(app.Path());
    ASSERT_TRUE(InitOrvaPLog());
    EXPECT_TRUE(Decided(UpdateCheck::StartVersionCheck(server.Url("client/version"))).showMainWindow);
    Log::Install(std::make_shared<CapturingSink>(), 0);
    AppFolder::Override({});

    const QByteArray log = app.Read("Log/Servdesk.log");
    EXPECT_LT(log.size(), 64 * 1024);
    EXPECT_FALSE(log.contains('\x1b'));
    // The reply stays inside the lines that quote it.
    bool quoted = false;
    for (const QByteArray& line : log.split('\n')) {
        if (line.contains("FORGED")) {
            EXPECT_TRUE(line.contains(":[oops\\r\\n2026-12-17 10:00:00.000[ INFO ]"))
                << line.left(300).toStdString();
            quoted = quoted || line.contains("] - Get Version Information Failed.Result:[oops");
        }
    }
    EXPECT_TRUE(quoted);
}

TEST_F(UpdateTest, TheServiceOffersItsInstallerWhichDownloadsWithProgressVerifiedAndExecutable)
{
    const QByteArray installer = Installer(300000);
    StartService(installer);
    const UpdateCheck::Decision decision =
        Decided(UpdateCheck::StartVersionCheck(m_service->BaseUrl() + "client/version"));
    ASSERT_FALSE(decision.showMainWindow);
    EXPECT_EQ(decision.target.downloadUrl, DownloadUrl());

    std::vector<int> percents;
    ASSERT_EQ(Download(DownloadUrl(), &percents), Outcome::Installed);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    QFile written(QString::fromStdString(InstallerPath()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), installer);
    EXPECT_TRUE(QFileInfo(written).isExecutable());
    EXPECT_TRUE(PartFiles().isEmpty());
}

TEST_F(UpdateTest, ABrokenTransferIsResumedWhereItStopped)
{
    const QByteArray installer = Installer(400000);
    StartService(installer);
    // A server that dies half-way through, with the genuine manifest of the same installer.
    const QByteArray manifest = ManifestOf(installer, QStringLiteral("9.0.0.0"));
    const QByteArray signature = Sign(m_data, manifest, QStringLiteral(EXAMORA_DEV_UPDATE_KEY));
    LoopbackHttpServer dying(UpdateHost(manifest, signature, [&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = installer.toStdString();
        response.stallAfter = 150000;
        response.closeAfterStall = true;
        return response;
    }));
    EXPECT_EQ(Download(dying.Url("ExamoraUpdate.run")), Outcome::TransferFailed);
    ASSERT_EQ(PartFiles().size(), 1);
    EXPECT_EQ(m_box.Read(PartFiles().first()), installer.left(150000));
    EXPECT_FALSE(m_box.Exists("ExamoraUpdate.run"));

    // The next attempt asks the service for the rest only.
    std::vector<int> percents;
    ASSERT_EQ(Download(DownloadUrl(), &percents), Outcome::Installed);
    EXPECT_EQ(m_box.Read("ExamoraUpdate.run"), installer);
    ASSERT_FALSE(percents.empty());
    EXPECT_GE(percents.front(), 37) << "progress counts the part already there";
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(UpdateTest, WhatIsNotASignedInstallerIsDeletedAndNeverStarted)
{
    const QString otherKey = m_data.File("other.pem");
    QProcess::execute("openssl", {"genpkey", "-algorithm", "ed25519", "-out", otherKey});
    const struct
    {
        const char* name;
        QByteArray file;
        QString key;
    } rows[] = {
        {"exactly 10240 bytes", Installer(10240), {}},
        {"not a shell archive", QByteArray(50000, 'M'), {}},
        {"signed by another key", Installer(50000), otherKey},
        {"no signature", Installer(50000), QStringLiteral("none")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartService(row.file, row.key);
        EXPECT_EQ(Download(DownloadUrl()), Outcome::Rejected);
        EXPECT_FALSE(m_box.Exists("ExamoraUpdate.run"));
        EXPECT_TRUE(PartFiles().isEmpty());
    }
}

TEST_F(UpdateTest, OnlyTheManifestsInstallerOfTheAnnouncedNewerVersionIsKept)
{
    const QByteArray installer = Installer(60000);
    const QString key = QStringLiteral(EXAMORA_DEV_UPDATE_KEY);
    struct Row
    {
        const char* name;
        QByteArray manifest;
        QByteArray signature; // empty: the manifest's own
        QByteArray served;
        bool noLength = false;
    };
    const QByteArray genuine = ManifestOf(installer, QStringLiteral("9.0.0.0"));
    const Row rows[] = {
        // An installer once genuinely signed for an older version, announced as the newer one.
        {"rollback to an older version", ManifestOf(installer, QStringLiteral("0.9.0.0")), {}, installer},
        {"the same version again", ManifestOf(installer, QStringLiteral("1.0.0.0")), {}, installer},
        {"another version than announced", ManifestOf(installer, QStringLiteral("9.0.0.1")), {}, installer},
        {"a tampered manifest", QByteArray(genuine).replace("60000", "60001"), Sign(m_data, genuine, key),
         installer},
        {"a signature in Base64 of a tampered file", genuine, Sign(m_data, genuine, key).toBase64(),
         Installer(60001)},
        {"another file than the manifest's",
         genuine,
         {},
         QByteArray(installer).replace("installed", "INSTALLED")},
        {"more than the manifest's size",
         ManifestOf(installer, QStringLiteral("9.0.0.0"), 20000),
         {},
         installer},
        {"an endless stream", genuine, {}, QByteArray(8 * 1024 * 1024, 'x'), true},
        {"a malformed manifest", QByteArray(R"({"version":"9.0.0.0","size":"60000"})"), {}, installer},
        {"a manifest past the size cap",
         ManifestOf(installer, QStringLiteral("9.0.0.0"), InstallerDownload::kMaximumSize + 1),
         {},
         installer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray signature =
            row.signature.isEmpty() ? Sign(m_data, row.manifest, key) : row.signature;
        LoopbackHttpServer server(
            UpdateHost(row.manifest, signature, [&](const LoopbackHttpServer::Request&) {
                LoopbackHttpServer::Response response;
                response.body = row.served.toStdString();
                response.noLength = row.noLength;
                return response;
            }));
        EXPECT_EQ(Download(server.Url("ExamoraUpdate.run")), Outcome::Rejected);
        EXPECT_FALSE(m_box.Exists("ExamoraUpdate.run"));
        EXPECT_TRUE(PartFiles().isEmpty());
    }
    // The genuine one, with its signature in Base64, is kept.
    const QByteArray base64 = Sign(m_data, genuine, key).toBase64() + "\n";
    LoopbackHttpServer server(UpdateHost(genuine, base64, [&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = installer.toStdString();
        return response;
    }));
    EXPECT_EQ(Download(server.Url("ExamoraUpdate.run")), Outcome::Installed);
    EXPECT_EQ(m_box.Read("ExamoraUpdate.run"), installer);
}

TEST_F(UpdateTest, AStalePartALinkedPartAndAServerThatIgnoresRanges)
{
    const QByteArray installer = Installer(80000);
    const QByteArray manifest = ManifestOf(installer, QStringLiteral("9.0.0.0"));
    const QByteArray signature = Sign(m_data, manifest, QStringLiteral(EXAMORA_DEV_UPDATE_KEY));
    std::vector<std::string> ranges;
    std::mutex mutex;
    // The loopback server answers every request whole, whatever range was asked.
    LoopbackHttpServer server(
        UpdateHost(manifest, signature, [&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            const std::lock_guard lock(mutex);
            const auto range = request.headers.find("range");
            ranges.push_back(range == request.headers.end() ? std::string() : range->second);
            response.body = installer.toStdString();
            return response;
        }));
    const QString part =
        QStringLiteral("ExamoraUpdate.run.%1.part")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex().left(16)));
    // A stale beginning of something else, and a .part of an older manifest.
    m_box.Write(part, QByteArray(5000, 'z'));
    m_box.Write("ExamoraUpdate.run.0123456789abcdef.part", "old");
    EXPECT_EQ(Download(server.Url("ExamoraUpdate.run")), Outcome::Installed);
    EXPECT_EQ(m_box.Read("ExamoraUpdate.run"), installer);
    EXPECT_TRUE(PartFiles().isEmpty());
    {
        const std::lock_guard lock(mutex);
        ASSERT_EQ(ranges.size(), 1U);
        EXPECT_EQ(ranges[0], "bytes=5000-");
    }

    // A .part that is a link to another file: the link goes, the file stays as it was.
    ASSERT_TRUE(QFile::remove(m_box.File("ExamoraUpdate.run")));
    m_data.Write("victim", "precious");
    ASSERT_TRUE(QFile::link(m_data.File("victim"), m_box.File(part)));
    EXPECT_EQ(Download(server.Url("ExamoraUpdate.run")), Outcome::Installed);
    EXPECT_EQ(m_data.Read("victim"), "precious");
    EXPECT_EQ(m_box.Read("ExamoraUpdate.run"), installer);
    // The folder is ours alone.
    EXPECT_EQ(QFileInfo(m_box.Path()).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(UpdateTest, ErrorPagesUnknownSizesAndOddAddresses)
{
    const QByteArray installer = Installer(60000);
    const QByteArray manifest = ManifestOf(installer, QStringLiteral("9.0.0.0"));
    const QByteArray signature = Sign(m_data, manifest, QStringLiteral(EXAMORA_DEV_UPDATE_KEY));
    std::mutex mutex;
    std::vector<std::string> targets;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        {
            const std::lock_guard lock(mutex);
            targets.push_back(request.target);
        }
        LoopbackHttpServer::Response response;
        if (request.target.ends_with(".manifest")) {
            response.body = manifest.toStdString();
        } else if (request.target.ends_with(".sig")) {
            response.body = signature.toStdString();
        } else if (request.target.starts_with("/missing")) {
            response.status = 404;
            response.body = "<html>not found</html>";
        } else {
            response.body = installer.toStdString();
            response.noLength = true;
        }
        return response;
    });
    // An error page is a failed transfer, and nothing of it is kept.
    EXPECT_EQ(Download(server.Url("missing/ExamoraUpdate.run")), Outcome::TransferFailed);
    ASSERT_EQ(PartFiles().size(), 1);
    EXPECT_TRUE(m_box.Read(PartFiles().first()).isEmpty());

    // Without a size from the server the manifest's size gives the progress. The address is
    // escaped: %20 for a space, each byte of a Chinese character, and the "?" of a query.
    std::vector<int> percents;
    EXPECT_EQ(Download(server.Url("新 版/ExamoraUpdate.run?v=9"), &percents), Outcome::Installed);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(m_box.Read("ExamoraUpdate.run"), installer);
    const std::lock_guard lock(mutex);
    EXPECT_NE(std::find(targets.begin(), targets.end(), "/%E6%96%B0%20%E7%89%88/ExamoraUpdate.run%3Fv=9"),
              targets.end());
}

// These two come last: an update window ends the client when it is done (QCoreApplication::exit),
// after which no modal loop of the process runs any more.
TEST_F(UpdateTest, AFailedTransferGivesWayToTheMainWindowAndARejectedFileToABox)
{
    CControlFactory::GetInstance()->RegistControl(QStringLiteral("CWkeWebkitUI"), &CreateWkeWebkitUI);
    // The main window as main owns it: opened by the update window when the installed version goes on.
    std::unique_ptr<CMainForm> opened;
    const auto openMain = [&opened] { opened = ShowMainWnd(); };
    const auto mainOpened = [&opened] {
        const bool shown = WaitFor([&] { return opened != nullptr; }, 20s);
        opened.reset();
        return shown;
    };
    ShowUpdateWnd("http://127.0.0.1:1/ExamoraUpdate.run", InstallerPath(), "9.0.0.0", openMain);
    ASSERT_TRUE(mainOpened());

    StartService(Installer(10240));
    QString said;
    ScheduleWhileModal([&] {
        said = CMessageBoxWnd::Current()->FindControl(QStringLiteral("msg_content"))->GetText();
        QApplication::activeModalWidget()->close();
    });
    ShowUpdateWnd(DownloadUrl(), InstallerPath(), "9.0.0.0", openMain);
    ASSERT_TRUE(WaitFor([&] { return !said.isEmpty(); }, 20s));
    EXPECT_EQ(said, QStringLiteral("升级失败，请到官网下载最新版本"));
    EXPECT_FALSE(m_box.Exists("ExamoraUpdate.run"));
    // The installed version goes on, and the failed version is not offered again at once.
    ASSERT_TRUE(mainOpened());
    EXPECT_TRUE(m_box.Read("failed-version").startsWith("9.0.0.0\t"));

    // An installer that fails at once (here: it cannot unpack) is seen to fail: the same box,
    // then the main window.
    m_box.Write("failed-version", "");
    QByteArray broken = Installer(30000);
    broken.replace("echo installed", "exit 3; echo installed");
    StartService(broken);
    said.clear();
    ScheduleWhileModal([&] {
        said = CMessageBoxWnd::Current()->FindControl(QStringLiteral("msg_content"))->GetText();
        QApplication::activeModalWidget()->close();
    });
    ShowUpdateWnd(DownloadUrl(), InstallerPath(), "9.0.0.0", openMain);
    ASSERT_TRUE(WaitFor([&] { return !said.isEmpty(); }, 20s));
    EXPECT_EQ(said, QStringLiteral("升级失败，请到官网下载最新版本"));
    ASSERT_TRUE(mainOpened());
    EXPECT_TRUE(m_box.Read("failed-version").startsWith("9.0.0.0\t"));

    // Closing the window during a download that trickles stops it and opens the main window.
    const QByteArray slow = Installer(100000);
    const QByteArray manifest = ManifestOf(slow, QStringLiteral("9.0.0.0"));
    const QByteArray signature = Sign(m_data, manifest, QStringLiteral(EXAMORA_DEV_UPDATE_KEY));
    LoopbackHttpServer trickle(UpdateHost(manifest, signature, [&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = slow.toStdString();
        response.stallAfter = 1000;
        return response;
    }));
    const auto updateWindow = [] {
        QWidget* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("CUpdateExamora") && widget->isVisible()) {
                found = widget;
            }
        }
        return found;
    };
    ASSERT_TRUE(WaitFor([&] { return updateWindow() == nullptr; }));
    QFile::remove(m_box.File("ExamoraUpdate.run"));
    ShowUpdateWnd(trickle.Url("ExamoraUpdate.run"), InstallerPath(), "9.0.0.0", openMain);
    QWidget* update = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("CUpdateExamora") && widget->isVisible()) {
                update = widget;
            }
        }
        return update != nullptr;
    }));
    update->close();
    ASSERT_TRUE(mainOpened());
    FinishUpdateDownload();
    EXPECT_FALSE(m_box.Exists("ExamoraUpdate.run"));
}

TEST_F(UpdateTest, TheUpdateWindowShowsTheProgressThenStartsTheInstaller)
{
    StartService(Installer(200000));
    ShowUpdateWnd(DownloadUrl(), InstallerPath(), "9.0.0.0",
                  [] { ADD_FAILURE() << "the main window opened"; });
    // The installer ran: it leaves its mark beside itself.
    // The installer ran: its mark is written whole (the shell makes the file before it writes).
    ASSERT_TRUE(WaitFor([&] { return m_box.Read("ran.txt") == "installed\n"; }, 20s));
    // The window reached the end of the bar and says so.
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("CUpdateExamora")) {
            window = widget;
        }
    }
    ASSERT_NE(window, nullptr);
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("100%"))) << texts.join('|').toStdString();
    SaveToGallery(window, QStringLiteral("update-window"));
}

} // namespace
