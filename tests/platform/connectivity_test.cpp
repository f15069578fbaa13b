#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/connectivity.h"

namespace varnstar {
namespace {

// Run by ctest inside a fresh network namespace, where loopback is the only
// interface: the machine is surely offline there. Elsewhere the answer
// depends on the machine, so the case has nothing to check.
TEST(Connectivity, OnlyLoopbackMeansOffline) {
  if (std::getenv("VARNSTAR_EXPECT_OFFLINE") == nullptr) GTEST_SKIP() << "needs a namespace with loopback only";
  EXPECT_TRUE(IsDefinitelyOffline());
}

}  // namespace
}  // namespace varnstar
