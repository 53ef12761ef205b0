// The main of every GoogleTest program. A program in which a test was skipped
// (and none failed) exits with VELMOR_SKIP_EXIT_CODE, so that CTest shows it
// as skipped, not passed: a skip hides a test that did not run.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return VELMOR_SKIP_EXIT_CODE;
    return result;
}
