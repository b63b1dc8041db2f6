// The choice between the scalar and the vector filtered row function.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/support/fake_host.h"

namespace render_test {
namespace {

// Sets up a fake host for each way the CPU query can go, then checks which row function
// ChooseFilteredSampler returns and what traces it left on the host. The vector function is
// expected only when the suite arrives, holds its operation, returns 0 and reports a nonzero flag;
// the other cases fall back to the scalar one. With no broker there is nothing to ask, so not even
// an acquire is recorded.
TEST(ChooseFilteredSampler, NoBrokerGivesScalarAndTheLoadMessage) {
  fake::Behaviour noBroker;
  noBroker.suite = fake::SuiteMode::kNoBroker;
  fake::Host host(noBroker);
  EXPECT_EQ(&SampleRowFiltered, ChooseFilteredSampler(&host.in, &host.out));
  EXPECT_EQ(OUT_FLAG_SHOW_MESSAGE, host.out.flags & OUT_FLAG_SHOW_MESSAGE);
  EXPECT_STREQ("Couldn't load suite.", host.out.message);
  EXPECT_EQ(0u, host.acquires.size());
}

TEST(ChooseFilteredSampler, AsksTheCpuDataSuite) {
  struct Case {
    const char* what;
    bool delivers, hasOperation;
    uint8_t flag;
    int32_t result;
    RowFunction expected;
  };
  // Each scalar row breaks just one condition. Result 3 with flag 1, for instance, shows that the
  // flag does not count when the query itself fails.
  const Case cases[] = {
      {"flag set, result 0", true, true, 1, 0, SampleRowFilteredVector},
      {"flag 0xFF, result 0", true, true, 0xFF, 0, SampleRowFilteredVector},
      {"flag set, error result", true, true, 1, 3, SampleRowFiltered},
      {"flag 0, result 0", true, true, 0, 0, SampleRowFiltered},
      {"suite table without the operation", true, false, 1, 0,
       SampleRowFiltered},
      {"suite not delivered", false, true, 1, 0, SampleRowFiltered},
  };
  for (const Case& c : cases) {
    fake::Behaviour b;
    b.suite = !c.delivers      ? fake::SuiteMode::kMissing
              : c.hasOperation ? fake::SuiteMode::kAnswer
                               : fake::SuiteMode::kNoOperation;
    b.vectorFlag = c.flag;
    b.vectorResult = c.result;
    fake::Host host(b);

    EXPECT_EQ(c.expected, ChooseFilteredSampler(&host.in, &host.out)) << c.what;
    ASSERT_EQ(1u, host.acquires.size()) << c.what;
    EXPECT_EQ("VQ CPU Data Suite", host.acquires[0].name) << c.what;
    EXPECT_EQ(1u, host.acquires[0].version) << c.what;
    // Released exactly when it was had; a message only when it was not.
    EXPECT_EQ(c.delivers ? 1u : 0u, host.releases.size()) << c.what;
    // A suite without the operation was still acquired, so it is released once and raises no
    // message, yet the operation is called 0 times.
    EXPECT_EQ(c.delivers && c.hasOperation ? 1 : 0, host.vectorFlagCalls)
        << c.what;
    if (c.delivers) {
      EXPECT_EQ(0u, host.out.flags) << c.what;
      EXPECT_STREQ("", host.out.message) << c.what;
    } else {
      EXPECT_EQ(OUT_FLAG_SHOW_MESSAGE, host.out.flags) << c.what;
      EXPECT_STREQ("Couldn't load suite.", host.out.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace render_test
