// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of an end-to-end suite: one private display and sound server for all its tests,
// started before the first and stopped after the last, also when a test fails half way.
#pragma once

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {

//! Derive a suite's fixture as `class Suite : public e2e::HeadlessSuite<Suite>`; its tests
//! reach the display and server as headless_.
template <typename Suite>
class HeadlessSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { headless_ = new Headless(); }
    static void TearDownTestSuite() {
        delete headless_;
        headless_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(headless_->ok()) << "no private display or sound server"; }

    static inline Headless* headless_ = nullptr;
};

}  // namespace e2e
