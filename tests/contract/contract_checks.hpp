#pragma once
// The contract checks, parameterised by a backend driver. Each program that
// includes this file instantiates them once with its own backend.

#include <gtest/gtest.h>

#include "tests/contract/backend_driver.hpp"

namespace plyx::contract {

class BackendContract : public ::testing::TestWithParam<DriverFactory> {};

}  // namespace plyx::contract
