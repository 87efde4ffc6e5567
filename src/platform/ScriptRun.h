#pragma once

#include <QString>

#include <chrono>

// Starts a shell script (the downloaded installer) the way it must run to outlive us: through
// /bin/sh, so a folder mounted noexec does not matter; in a session of its own; with nothing of
// ours on its standard streams; with TMPDIR pointing where it may unpack. Then watches it for a
// moment, so that an installer that cannot run is not taken for one that did.
namespace ScriptRun {

enum class Start
{
    Running, // still running at the end of the watch: handed over
    Ended,   // ended within the watch with exit code 0
    Failed,  // could not be started, or ended within the watch with a failure
};

[[nodiscard]] Start Watch(const QString& script, const QString& tmpDir, std::chrono::milliseconds watch);

} // namespace ScriptRun
