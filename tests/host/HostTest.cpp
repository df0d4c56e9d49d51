/*
 * Includes the Host header and passes unconditionally, so it fails only when the build does.
 */
#include "plugin/Host.h"
#include <gtest/gtest.h>
TEST(HostSmoke, Builds) { SUCCEED(); }
