// The main of the test binaries that make windows: a QApplication on the offscreen platform (no
// display needed) with the build's skin folder as the toolkit's resource path.
#include "SealedDesktop.h"
#include "platform/AppFolder.h"
#include "ui/PaintManagerUI.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <unistd.h>

// Defined by a test binary whose windows reach the keyring: it then runs on a session bus and
// keyring of its own, in a home of its own (with-keyring.sh), never on the developer's.
extern "C" bool ExamoraTestNeedsOwnKeyring() __attribute__((weak));

namespace {

void RestartOnOwnKeyring(int argc, char** argv)
{
    if (ExamoraTestNeedsOwnKeyring == nullptr || !ExamoraTestNeedsOwnKeyring() ||
        qEnvironmentVariable("EXAMORA_OWN_KEYRING") == QLatin1String("1")) {
        return;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) {
            return; // listing the cases opens no window
        }
    }
    std::vector<char*> arguments{const_cast<char*>(EXAMORA_WITH_KEYRING)};
    arguments.insert(arguments.end(), argv, argv + argc);
    arguments.push_back(nullptr);
    execv(EXAMORA_WITH_KEYRING, arguments.data());
    std::perror("with-keyring.sh");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    RestartOnOwnKeyring(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The display stays only for a developer who asked to watch the windows (QT_QPA_PLATFORM=xcb).
    TestSupport::SealThisProcess(qgetenv("QT_QPA_PLATFORM") != "offscreen");
    // Qt WebEngine shares its GL context with the widgets; as root its helper needs no sandbox.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (getuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QApplication app(argc, argv);
    // The build's application folder: its shipped OrvaLogConf.ini and skin/, as the client has them.
    AppFolder::Override(QStringLiteral(EXAMORA_APP_DIR "/"));
    CPaintManagerUI::SetResourcePath(QStringLiteral(EXAMORA_SKIN_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
