// The main of the GoogleTest executables: runs the tests, then ends through platform::endProcess.
#include "platform/kernel/process_exit.h"

#include <gtest/gtest.h>

// RUN_ALL_TESTS also serves --gtest_list_tests, which gtest_discover_tests reads from a pipe:
// endProcess flushes it before the libraries' static destructors are skipped.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    platform::endProcess(RUN_ALL_TESTS());
}
