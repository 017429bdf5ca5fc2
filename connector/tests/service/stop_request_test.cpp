/*
 * Tests that a stop request can be raised and then reset, so a later run starts with neither
 * StopRequested nor ServiceClosing set.
 */
#include "connector/stop_request.h"

#include <gtest/gtest.h>

#include <chrono>

#include "connector/connector_common.h"

namespace norvo {
namespace {

TEST(StopRequest, ResetClearsTheRequestAndTheClosingFlagSoANewRunStartsClean) {
  ResetStopRequest();
  RequestStop();
  EXPECT_TRUE(StopRequested());
  EXPECT_TRUE(ServiceClosing.load());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForStop(std::chrono::seconds(30)));
  // The wait returns at once once a stop is requested, well below its 30-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  ResetStopRequest();
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(ServiceClosing.load());
  // After the reset, a 1 ms wait finds no request and returns false.
  EXPECT_FALSE(WaitForStop(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace norvo
