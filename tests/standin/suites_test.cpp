// The suite broker and the CPU Data Suite under each of the host's switches.
#include <gtest/gtest.h>

#include "standin/services/callbacks.h"
#include "standin/services/suites.h"
#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"

namespace standin {
namespace {

// One host switch and what it must lead to. The last two fields are read only when the suite is
// delivered.
struct SuiteCase {
  VectorUnit mode;
  bool delivered;
  int32_t operationResult;
  bool flag;  // as the operation leaves it
};

// GoogleTest finds this by its name and argument type, and uses it to show the parameter in its
// output.
void PrintTo(const SuiteCase& c, std::ostream* out) {
  *out << "mode " << static_cast<int>(c.mode);
}

class CpuDataSuite : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(CpuDataSuite, AnswersAsSwitched) {
  const SuiteCase& c = GetParam();
  HostSettings settings;
  settings.vector = c.mode;
  HostEffect effect(settings);
  HostCallOutput out{};
  const CallContext context{&effect, &out};
  // The broker's functions take no host argument, so the switch reaches them through this scope's
  // context. Effect, output and context are declared earlier and thus outlive it.
  const CallScope scope(&context);
  const SuiteBroker& broker = SuiteBrokerCallbacks();
  const void* suite = &effect;  // the broker must clear a failed slot
  const int32_t acquired =
      broker.acquire(CPU_DATA_SUITE_NAME, CPU_DATA_SUITE_VERSION, &suite);
  // The test holds the broker itself, so even kNoBroker can be asked here, and it must answer like
  // a missing suite.
  if (!c.delivered) {
    EXPECT_EQ(acquired, kErrUnknownSuite);
    EXPECT_EQ(suite, nullptr);
    return;
  }
  ASSERT_EQ(acquired, 0);
  ASSERT_NE(suite, nullptr);
  const auto* cpu = static_cast<const CpuDataSuite1*>(suite);
  uint8_t flag = 0;
  EXPECT_EQ(cpu->getVectorUnitFlag(&flag), c.operationResult);
  // Checked even when the operation reports an error: under kError the flag must still hold the
  // machine's own answer.
  EXPECT_EQ(flag != 0, c.flag);
  // A null pointer gives kErrBadArgument in each delivered mode, kError included, so the argument
  // check outranks the switched result.
  EXPECT_EQ(cpu->getVectorUnitFlag(nullptr), kErrBadArgument);
  int32_t count = 0;
  EXPECT_EQ(cpu->getProcessorCount(&count), 0);
  EXPECT_GE(count, 1);
  EXPECT_EQ(broker.release(CPU_DATA_SUITE_NAME, CPU_DATA_SUITE_VERSION), 0);
}

// kAuto and kError expect whatever this machine has, while kOn and kOff expect a fixed flag on any
// machine.
INSTANTIATE_TEST_SUITE_P(
    Switches, CpuDataSuite,
    ::testing::Values(SuiteCase{VectorUnit::kAuto, true, 0,
                                HasTwoLaneDoubleUnit()},
                      SuiteCase{VectorUnit::kOn, true, 0, true},
                      SuiteCase{VectorUnit::kOff, true, 0, false},
                      SuiteCase{VectorUnit::kError, true, kErrSuiteOperation,
                                HasTwoLaneDoubleUnit()},
                      SuiteCase{VectorUnit::kMissing, false, 0, false},
                      SuiteCase{VectorUnit::kNoBroker, false, 0, false}));

// Name and version must both match exactly: a shortened, empty or null name fails like a wrong
// version, for release as for acquire.
TEST(SuiteBroker, UnknownNamesAndVersionsGetNothing) {
  const SuiteBroker& broker = SuiteBrokerCallbacks();
  const struct {
    const char* name;
    uint32_t version;
  } cases[] = {{"VQ CPU Data Suite", 2},
               {"VQ CPU Data Suite", 0},
               {"VQ CPU Data", 1},
               {"", 1},
               {nullptr, 1}};
  for (const auto& c : cases) {
    const void* suite = nullptr;
    EXPECT_EQ(broker.acquire(c.name, c.version, &suite), kErrUnknownSuite);
    EXPECT_EQ(suite, nullptr);
    EXPECT_EQ(broker.release(c.name, c.version), kErrUnknownSuite);
  }
  // Name and version are right here, so the missing slot alone causes the different error code.
  EXPECT_EQ(broker.acquire(CPU_DATA_SUITE_NAME, 1, nullptr), kErrBadArgument);
}

#if defined(__x86_64__) || defined(_M_X64)
// SSE2, with its two-lane double registers, belongs to the x86-64 baseline.
TEST(SuiteBroker, EveryX86_64HasTheTwoLaneUnit) {
  EXPECT_TRUE(HasTwoLaneDoubleUnit());
}
#endif

}  // namespace
}  // namespace standin
