// The program's own application class on the offscreen platform, so that exceptions reach its
// general error handler in the tests as in the program.
#include <gtest/gtest.h>

#include "application.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    VeltraxApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
