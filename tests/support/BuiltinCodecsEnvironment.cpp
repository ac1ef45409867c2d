// Linked into the test programs that load or save through the codec dispatcher: the built-in
// codecs and routes are wired before the first test, as the program wires them at start-up. A
// codec that is not wired is then a failing test, never a skipped one.
#include <gtest/gtest.h>

#include "codecs/builtin/BuiltinCodecs.h"

namespace {

class BuiltinCodecsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(RegisterBuiltinCodecs()); }
};

::testing::Environment* const gBuiltinCodecs =
    ::testing::AddGlobalTestEnvironment(new BuiltinCodecsEnvironment);

}  // namespace
