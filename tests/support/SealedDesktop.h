#pragma once

#include <QProcessEnvironment>
#include <QString>

// A desktop of the test's own, so nothing a test does reaches the developer's: HOME and every XDG
// folder in a fresh folder, and no session bus, hence no keyring, tray service or desktop portal
// behind it. Under with-keyring.sh (EXAMORA_OWN_KEYRING=1) the script's own bus, keyring and home
// are kept instead.
namespace TestSupport {

// Seals this process: the test mains call it before anything else. The display stays only where
// the test draws on it (keepDisplay); without one, nothing can start a bus on the developer's X
// session either.
void SealThisProcess(bool keepDisplay);

// The environment of a program a test starts (the client of an end-to-end case): the current one
// with HOME and the XDG folders inside home (created; the runtime folder private) and no session
// bus.
[[nodiscard]] QProcessEnvironment SealedEnvironment(const QString& home);

} // namespace TestSupport
