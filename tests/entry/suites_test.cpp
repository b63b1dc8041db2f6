// Acquiring and releasing named host suites.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "support/support.h"
#include "tests/support/fake_host.h"

namespace {

using ::testing::ElementsAre;

// The texts are written out again because those in support/suites.cpp sit in an unnamed namespace:
// a change of wording there needs the same change here.
constexpr char kAcquireDefault[] = "Not able to acquire VQFX Suite.";
constexpr char kReleaseDefault[] = "Not able to release VQFX Suite.";

struct AcquireCase {
  const char* what;
  bool broker;
  bool deliver;
  // Given to the fake broker as its own return value. The rows pair 7 once with a delivered
  // pointer and once without, so the code can't be what decides.
  int32_t brokerResult;
  const char* callerText;
  int32_t expected;
  const char* expectedMessage;  // null: message and flags untouched
};

// Printed by name: GoogleTest would otherwise print the record's bytes,
// the padding between its fields too, which nothing initialises.
void PrintTo(const AcquireCase& c, std::ostream* out) { *out << c.what; }

class Acquire : public ::testing::TestWithParam<AcquireCase> {};

// The delivered pointer alone decides; the broker's own result is ignored.
TEST_P(Acquire, PointerDecidesSuccess) {
  const AcquireCase c = GetParam();
  SCOPED_TRACE(c.what);
  fake::Host host;
  if (!c.broker) {
    host.in.suiteBroker = nullptr;
  }
  host.behaviour.suite =
      c.deliver ? fake::SuiteMode::kAnswer : fake::SuiteMode::kMissing;
  host.behaviour.acquireResult = c.brokerResult;
  // Bits set beforehand show that a failure adds its flag to what is there: 0x240 with 0x100 or-ed
  // in gives the 0x340 expected below, while success leaves 0x240.
  host.out.flags = 0x240;
  std::strcpy(host.out.message, "before");
  // AcquireSuite judges success by this pointer after the broker call, so it must start null: a
  // leftover value would pass for a delivered suite if the broker wrote nothing.
  const void* suite = nullptr;

  EXPECT_EQ(AcquireSuite(&host.in, &host.out, CPU_DATA_SUITE_NAME,
                         CPU_DATA_SUITE_VERSION, c.callerText, &suite),
            c.expected);

  if (c.broker) {
    ASSERT_EQ(host.acquires.size(), 1u);
    EXPECT_EQ(host.acquires[0].name, "VQ CPU Data Suite");
    EXPECT_EQ(host.acquires[0].version, 1u);
    // The broker must get the address of the caller's own variable, as AcquireSuite reads the
    // result back through that same pointer.
    EXPECT_EQ(host.acquires[0].slot, &suite);
  } else {
    // Without a broker the one host call left is the sprintf that writes the message.
    EXPECT_THAT(host.log, ElementsAre("sprintf"));
  }
  if (c.expectedMessage == nullptr) {
    EXPECT_EQ(suite, &fake::kCpuSuite);
    EXPECT_EQ(host.out.flags, 0x240u);
    EXPECT_STREQ(host.out.message, "before");
  } else {
    EXPECT_EQ(suite, nullptr);
    EXPECT_EQ(host.out.flags, 0x340u);
    EXPECT_STREQ(host.out.message, c.expectedMessage);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Acquire,
    ::testing::Values(
        AcquireCase{"no broker, default text", false, false, 0, nullptr,
                    ERR_EXPLAINED, kAcquireDefault},
        AcquireCase{"no broker, caller's text", false, false, 0, "No suite.",
                    ERR_EXPLAINED, "No suite."},
        AcquireCase{"suite absent", true, false, 0, nullptr, ERR_EXPLAINED,
                    kAcquireDefault},
        AcquireCase{"suite absent, broker reports error", true, false, 7,
                    "Own text.", ERR_EXPLAINED, "Own text."},
        AcquireCase{"success", true, true, 0, nullptr, 0, nullptr},
        AcquireCase{"error reported but pointer delivered", true, true, 7,
                    nullptr, 0, nullptr}));

TEST(Release, WithoutBrokerFailsWithMessage) {
  const struct {
    const char* callerText;
    // Null means that callerText itself must come out.
    const char* expected;
  } cases[] = {{nullptr, kReleaseDefault}, {"Own release text.", nullptr}};
  for (const auto& c : cases) {
    fake::Host host;
    host.in.suiteBroker = nullptr;
    // The bit 0x1 must survive and 0x100 join it, hence 0x101 below.
    host.out.flags = 0x1;
    EXPECT_EQ(ReleaseSuite(&host.in, &host.out, CPU_DATA_SUITE_NAME,
                           CPU_DATA_SUITE_VERSION, c.callerText),
              ERR_EXPLAINED);
    EXPECT_EQ(host.out.flags, 0x101u);
    EXPECT_STREQ(host.out.message,
                 c.expected != nullptr ? c.expected : c.callerText);
  }
}

TEST(Release, WithBrokerAlwaysSucceedsSilently) {
  // ReleaseSuite drops what the broker returns, so zero, a positive and a negative code must all
  // give 0 and leave flags and message alone.
  for (const int32_t brokerResult : {0, 516, -1}) {
    fake::Host host;
    host.behaviour.releaseResult = brokerResult;
    host.out.flags = 0x240;
    EXPECT_EQ(ReleaseSuite(&host.in, &host.out, CPU_DATA_SUITE_NAME,
                           CPU_DATA_SUITE_VERSION, nullptr),
              0);
    ASSERT_EQ(host.releases.size(), 1u);
    EXPECT_EQ(host.releases[0].name, "VQ CPU Data Suite");
    EXPECT_EQ(host.releases[0].version, 1u);
    EXPECT_EQ(host.out.flags, 0x240u);
    EXPECT_STREQ(host.out.message, "");
  }
}

}  // namespace
