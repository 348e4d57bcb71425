// Assertions on statuses, for a PalStatus and a Result alike.
#pragma once

#include <gtest/gtest.h>

#include "pal/result.h"

#define EXPECT_STATUS(expected, ...) EXPECT_EQ(::ksr::statusOf(__VA_ARGS__), expected)
#define ASSERT_STATUS(expected, ...) ASSERT_EQ(::ksr::statusOf(__VA_ARGS__), expected)
#define EXPECT_OK(...) EXPECT_STATUS(PAL_STATUS_SUCCESS, __VA_ARGS__)
#define ASSERT_OK(...) ASSERT_STATUS(PAL_STATUS_SUCCESS, __VA_ARGS__)
