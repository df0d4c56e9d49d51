#pragma once

// Compares a bitmap with a reference PNG kept in the source tree.
//
//   EXPECT_TRUE(velk::testing::matchesGolden(bitmap, "tests/lice/goldens/line.png"));
//
// The path is relative to the source folder. Each channel may differ by the tolerance. On a mismatch (or a
// missing reference) the actual picture is written under <build>/golden-actual/ with the same file name,
// for looking at and, once checked, copying over the reference. With VELK_UPDATE_GOLDENS=1 in the
// environment a missing reference is written instead (and the test still fails, to be run again).

#include "lice/Bitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace velk::testing {

::testing::AssertionResult matchesGolden(const lice::Bitmap& actual, const std::string& goldenPath, int tolerance = 2);

} // namespace velk::testing
