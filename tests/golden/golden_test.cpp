// The Linux build reproduces the committed golden vectors bit for bit: the
// same file the Windows DLLs are checked against under wine.
#include <gtest/gtest.h>

#include "golden_library.h"

namespace {

TEST(GoldenVectors, LinuxBuildReproducesEveryCase) {
    const GvLibrary lib = mktest::LinkedLibrary();
    long cases = 0;
    const long failures = GvCheckFile(&lib, MORVIK_GOLDEN_FILE, &cases);
    ASSERT_GE(failures, 0) << "cannot read " << MORVIK_GOLDEN_FILE;
    EXPECT_EQ(failures, 0) << failures << " of " << cases << " cases differ (details on stderr)";
    EXPECT_GT(cases, 0) << "the golden file has no cases";
}

}  // namespace
