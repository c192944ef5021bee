/*
 * Lets a test check a broken invariant by running the statement in a try block and comparing the
 * message of the FatalError it throws. Normal completion is recorded as a failure without ending
 * the test, and exceptions of other types pass through uncaught.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/core/base/fatal.hpp"

// Runs `stmt` and checks that it fails with a broken invariant whose message
// equals (or, for EXPECT_FATAL_PREFIX, begins with) `msg`.
#define EXPECT_FATAL(stmt, msg)                               \
  do {                                                        \
    try {                                                     \
      stmt;                                                   \
      ADD_FAILURE() << "no fatal error, expected: " << (msg); \
    } catch (const ::qelvish::core::FatalError& e) {          \
      EXPECT_EQ(std::string(e.what()), std::string(msg));     \
    }                                                         \
  } while (0)

// For messages whose tail is not fixed. The full text is printed on a mismatch, since the boolean
// alone would not show it.
#define EXPECT_FATAL_PREFIX(stmt, msg)                                 \
  do {                                                                 \
    try {                                                              \
      stmt;                                                            \
      ADD_FAILURE() << "no fatal error, expected: " << (msg);          \
    } catch (const ::qelvish::core::FatalError& e) {                   \
      EXPECT_TRUE(std::string(e.what()).starts_with(msg)) << e.what(); \
    }                                                                  \
  } while (0)
