// Which filtered row function a render uses: the host's CPU Data Suite says
// whether the two-lane vector unit is to be used.
#include <cstdint>

#include "render/render.h"
#include "support/support.h"

RowFunction ChooseFilteredSampler(const HostCallInput* in,
                                  HostCallOutput* out) {
  uint8_t vectorFlag = 0;
  const void* suite = nullptr;
  if (AcquireSuite(in, out, CPU_DATA_SUITE_NAME, CPU_DATA_SUITE_VERSION,
                   "Couldn't load suite.", &suite) != 0) {
    return SampleRowFiltered;
  }
  const CpuDataSuite1* cpuData = static_cast<const CpuDataSuite1*>(suite);
  // A table without the operation counts as a failed one.
  int32_t result = -1;
  if (cpuData->getVectorUnitFlag != nullptr) {
    result = cpuData->getVectorUnitFlag(&vectorFlag);
  }
  ReleaseSuite(in, out, CPU_DATA_SUITE_NAME, CPU_DATA_SUITE_VERSION,
               "Couldn't release suite.");
  if (result != 0) {
    return SampleRowFiltered;
  }
  return vectorFlag != 0 ? SampleRowFilteredVector : SampleRowFiltered;
}
