/*
 * Checks that RemoteControl::Strip removes every way of opening the web engine to a remote
 * debugger: the debugging variable, debugging switches inside the engine flags variable, and
 * debugging arguments in argv. Each row sets both variables through ScopedEnv, builds a
 * null-terminated argv over strings it owns, calls Strip, and then checks the returned flag, the
 * new argc, the kept arguments in order, the trailing null and both variables.
 */
#include "app/RemoteControl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ScopedEnv;

namespace {

TEST(RemoteControl, EveryWayToOpenTheEngineToAControllerIsRemoved)
{
    // One row: the arguments and the two variables to start from (nullopt leaves a variable
    // unset), and what must remain afterwards.
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<QString> debugging;
        std::optional<QString> flags;
        std::vector<std::string> keptArguments;
        // For rows that leave the flags unset this is empty, because qEnvironmentVariable returns
        // an empty string for an unset variable.
        QString keptFlags;
        bool found;
    };
    for (const Case& row : {
             Case{"nothing asked",
                  {"Examora"},
                  std::nullopt,
                  QStringLiteral("--disable-gpu"),
                  {"Examora"},
                  QStringLiteral("--disable-gpu"),
                  false},
             Case{"the variable", {"Examora"}, QStringLiteral("9222"), std::nullopt, {"Examora"}, {}, true},
             Case{"engine flags",
                  {"Examora"},
                  std::nullopt,
                  QStringLiteral("--disable-gpu --remote-debugging-port=9222 --remote-allow-origins=*"),
                  {"Examora"},
                  QStringLiteral("--disable-gpu"),
                  true},
             Case{"arguments, a crash restart kept",
                  {"Examora", "--remote-debugging-pipe", "/AppCrash", "/r", "-remote-debugging-port=1"},
                  std::nullopt,
                  std::nullopt,
                  {"Examora", "/AppCrash", "/r"},
                  {},
                  true},
         }) {
        SCOPED_TRACE(row.name);
        const ScopedEnv debugging("QTWEBENGINE_REMOTE_DEBUGGING", row.debugging);
        const ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", row.flags);
        // argv points into storage, so storage is a copy of the row that outlives the call.
        std::vector<std::string> storage = row.arguments;
        std::vector<char*> argv;
        for (std::string& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // argc counts the arguments without the null pointer; in the last row it starts at 5 and
        // must drop to 3, with the single-dash switch removed too.
        int argc = static_cast<int>(storage.size());
        // Strip changes argc and the argv pointers in place.
        EXPECT_EQ(RemoteControl::Strip(argc, argv.data()), row.found);
        ASSERT_EQ(argc, static_cast<int>(row.keptArguments.size()));
        for (int i = 0; i < argc; ++i) {
            EXPECT_EQ(argv[static_cast<std::size_t>(i)], row.keptArguments[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
        // The debugging variable must end up unset, not merely empty.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));
        EXPECT_EQ(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"), row.keptFlags);
    }
}

} // namespace
