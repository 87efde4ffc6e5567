/*
 * Removes every way of turning on the web engine's remote control: the dedicated environment
 * variable, the matching words in the Chromium flags variable, and the matching command-line
 * arguments. It reports whether any of them was present.
 */
#include "app/RemoteControl.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace {

// Chromium's switches that open the engine to a controller, with or without a value.
bool IsRemoteSwitch(const QByteArray& argument)
{
    QByteArray name = argument;
    // Leading dashes are stripped, so "-remote-debugging-port=N" and "--remote-debugging-pipe"
    // both match by prefix.
    while (name.startsWith('-')) {
        name.remove(0, 1);
    }
    return name.startsWith("remote-debugging") || name.startsWith("remote-allow-origins");
}

} // namespace

namespace RemoteControl {

bool Strip(int& argc, char** argv)
{
    bool found = false;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING")) {
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
        found = true;
    }
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        QList<QByteArray> kept;
        for (const QByteArray& flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ')) {
            if (IsRemoteSwitch(flag)) {
                found = true;
            } else if (!flag.isEmpty()) {
                // Empty words from repeated spaces are dropped when the flags are joined back.
                kept.append(flag);
            }
        }
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kept.join(' '));
    }
    // argv[0] is always kept and the rest shift down over removed entries; the array is terminated
    // and argc shrunk only when something was removed.
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && IsRemoteSwitch(QByteArray(argv[i]))) {
            found = true;
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc) {
        argv[kept] = nullptr;
        argc = kept;
    }
    return found;
}

} // namespace RemoteControl
