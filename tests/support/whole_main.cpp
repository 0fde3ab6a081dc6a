// The main of a gtest program that ctest runs whole, as one test: it ends with
// 77 when a test skipped (each says why) and none failed, so ctest counts the
// program as skipped, never as passed.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (failed == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return 77;
    return failed;
}
