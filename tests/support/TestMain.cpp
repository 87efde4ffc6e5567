#include "SealedDesktop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Test binaries run with a Qt application object, so sockets and events work as in the client, on
// a desktop of their own. Only the end-to-end tests, which drive windows on the X display they run
// under, keep the display (EXAMORA_TEST_KEEPS_DISPLAY).
int main(int argc, char** argv)
{
#ifdef EXAMORA_TEST_KEEPS_DISPLAY
    TestSupport::SealThisProcess(true);
#else
    TestSupport::SealThisProcess(false);
#endif
    testing::InitGoogleTest(&argc, argv);
    const QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
