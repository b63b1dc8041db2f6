// The row functions' schedules (clip runs worked out once per row, columns
// planned in groups ahead of their calls) against column-by-column models
// of the same arithmetic, over random rows: clip boxes with fractional,
// infinite and missing bounds, zero denominators, callbacks that leave the
// pixel alone and, on the fast and the scalar filtered paths, columns that
// wrap past 32767.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/numeric.h"
#include "render/render.h"
#include "tests/render/filtered_model.h"
#include "tests/render/row_fixture.h"

namespace render_test {
namespace {

// The pixel written only when the call's number is not a multiple of
// three, so the rows show which pixel each call was handed.
fake::Behaviour PartialBehaviour() {
  fake::Behaviour behaviour = RowBehaviour();
  behaviour.leaveEvery = 3;
  behaviour.sampleResult = 0;
  return behaviour;
}

struct ModelFastRow {
  std::vector<SampleCall> calls;
  std::vector<int> numbers;  // as CallNumber reads the written row
  int zeroDenominators = 0;
  bool written = true;
};

// Column by column, as the fast path is specified: advance, clip test on
// the 16-bit column, zero denominator, truncated quotients.
ModelFastRow FastModel(const RenderSetup& p, int32_t x, int32_t y) {
  ModelFastRow row;
  const double* m = p.screenToCard.m;
  const int16_t firstColumn = Low16(x);
  const double xd = firstColumn, yd = Low16(y);
  const double dU = (p.srcWidth * m[0]) * 65536.0;
  const double dV = (p.srcHeight * m[1]) * 65536.0;
  const double dW = m[2];
  double U = ((m[0] * xd + m[3] * yd) + m[6]) * (p.srcWidth * 65536.0);
  double V = ((m[1] * xd + m[4] * yd) + m[7]) * (p.srcHeight * 65536.0);
  double W = (m[2] * xd + m[5] * yd) + m[8];
  if (xd >= static_cast<double>(int64_t{x} + p.outWidth)) {
    row.written = false;
    return row;
  }
  const bool rowCulled = yd > p.clipBottom || p.clipTop > yd;
  int pixel = 0;  // the call number the local pixel holds, 0 when clear
  int16_t column = firstColumn;
  for (int32_t i = 0; i < p.outWidth; ++i, column = WrappingAdd16(column, 1)) {
    if (rowCulled) {
      row.numbers.push_back(0);
      continue;
    }
    U += dU;
    V += dV;
    W += dW;
    const double c = column;
    if (c > p.clipRight || p.clipLeft > c) {
      row.numbers.push_back(0);
    } else if (W == 0.0) {
      pixel = 0;
      ++row.zeroDenominators;
      row.numbers.push_back(0);
    } else {
      row.calls.push_back(
          {TruncateToInt32(U / W), TruncateToInt32(V / W), 0, 0, 0, p.source});
      const int number = static_cast<int>(row.calls.size());
      if (number % 3 != 0) {
        pixel = number & 0xFFFF;  // the two bytes the pixel holds
      }
      row.numbers.push_back(pixel);
    }
  }
  return row;
}

// A row's mapping: up to four source pixels a column or row, and in one row
// of three a denominator that steps by exact quarters through zero within
// the row (from one row to the next by up to rowQuarters quarters).
Homography3 RandomRowMapping(Random* random, int rowQuarters) {
  Homography3 h{};
  h.m[0] = random->In(-4, 4) / 256;
  h.m[1] = random->In(-3, 3) / 256;
  h.m[3] = random->In(-3, 3) / 256;
  h.m[4] = random->In(-4, 4) / 256;
  h.m[6] = random->In(-1, 1);
  h.m[7] = random->In(-1, 1);
  if (random->Int(0, 2) == 0) {
    h.m[2] = random->Int(0, 1) ? -0.25 : 0.25;
    h.m[5] =
        rowQuarters == 0 ? 0 : 0.25 * random->Int(-rowQuarters, rowQuarters);
    h.m[8] = 0.25 * random->Int(-20, 20);
  } else {
    h.m[2] = random->In(-0.02, 0.02);
    h.m[5] = random->In(-0.02, 0.02);
    h.m[8] = random->In(0.5, 2);
  }
  return h;
}

// A clip bound near the row's columns or the wrap, sometimes fractional,
// infinite or not a number.
double RandomBound(Random* random, int32_t nearColumn) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (random->Int(0, 11)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return random->Int(0, 1) ? kInf : -kInf;
    case 2:
    case 3:
    case 4: {
      // The ends of the 16-bit range, exactly or a little either side.
      const double ends[] = {32767, -32768, 32766, -32767, 32768, -32769};
      const double end = ends[random->Int(0, 5)];
      return random->Int(0, 1) ? end : end + random->In(-1, 1);
    }
    case 5:
      return random->In(-1e5, 1e5);
    case 6:
      return nearColumn + random->In(-40, 120);
    default:
      return nearColumn + random->Int(-40, 120);
  }
}

TEST(FastRows, ScheduleAgreesWithTheColumnModel) {
  RowHost host(PartialBehaviour());
  Random random(20241222);
  int sampled = 0, culled = 0, zero = 0, wrapped = 0;
  for (int n = 0; n < 3000; ++n) {
    const Homography3 h = RandomRowMapping(&random, 0);
    const int32_t outWidth =
        random.Int(0, 49) == 0 ? random.Int(65530, 65600) : random.Int(0, 90);
    int32_t x = 0;
    switch (random.Int(0, 4)) {
      case 0:
        x = 32767 - random.Int(0, 100);  // runs on past the wrap
        break;
      case 1:
        x = random.Int(-40, 40);
        break;
      case 2:
        x = random.Int(-32768, 32767);
        break;
      case 3:
        x = 65536 * random.Int(-3, 3) + random.Int(32700, 32767);
        break;
      default:
        x = WrappingAdd32(random.Int(-(1 << 30), 1 << 30),
                          random.Int(-(1 << 30), 1 << 30));
        break;
    }
    const int32_t y = random.Int(-5, 40);

    host.ClearCalls();
    RenderSetup setup = MakeSetup(h, outWidth, &host);
    const int32_t first = Low16(x);
    const int32_t near = random.Int(0, 1) ? first : -32768;
    setup.clipLeft = RandomBound(&random, near);
    setup.clipRight = RandomBound(&random, near + random.Int(-10, 100));
    setup.clipTop = random.Int(-10, 20);
    setup.clipBottom = random.Int(static_cast<int32_t>(setup.clipTop) - 2, 50);

    const ModelFastRow model = FastModel(setup, x, y);
    const std::vector<PixelARGB8> row = RunRow(SampleRowFast, &setup, x, y);
    ASSERT_EQ(model.calls, host.samples) << "row " << n;
    if (!model.written) {
      for (const PixelARGB8& p : row) {
        ASSERT_TRUE(SamePixel(kSentinel, p)) << "row " << n;
      }
      continue;
    }
    ASSERT_EQ(model.numbers, CallNumbers(row)) << "row " << n;

    sampled += static_cast<int>(model.calls.size());
    culled += static_cast<int>(model.numbers.size() - model.calls.size());
    zero += model.zeroDenominators;
    wrapped += first + outWidth > 32768 && !model.calls.empty() ? 1 : 0;
  }
  // The rows reach every case the schedule splits off.
  EXPECT_GT(sampled, 10000);
  EXPECT_GT(culled, 10000);
  EXPECT_GT(zero, 0);
  EXPECT_GT(wrapped, 50);
}

// The scalar filtered rows cull column by column in 16 bits, as the fast
// rows do: random clip bounds (fractional, infinite, not a number, at the
// ends of the 16-bit range), rows that run on past 32767, and denominators
// that pass through zero, against the column model.
TEST(FilteredRows, ScheduleAgreesWithTheColumnModel) {
  RowHost host(PartialBehaviour());
  const PixelBuffer* source = host.Layer();
  Random random(20250117);
  int sampled = 0, zero = 0, wrapped = 0, keptAfterCulled = 0;
  for (int n = 0; n < 3000; ++n) {
    const Homography3 h = RandomRowMapping(&random, 2);
    const int32_t outWidth = random.Int(0, 90);
    int16_t x = 0;
    switch (random.Int(0, 2)) {
      case 0:
        x = static_cast<int16_t>(32767 - random.Int(0, 100));
        break;
      case 1:
        x = static_cast<int16_t>(random.Int(-40, 40));
        break;
      default:
        x = static_cast<int16_t>(random.Int(-32768, 32767));
        break;
    }
    const int16_t y = static_cast<int16_t>(random.Int(-5, 40));

    host.ClearCalls();
    RenderSetup setup = MakeSetup(h, outWidth, &host);
    const int32_t near = random.Int(0, 1) ? x : -32768;
    setup.clipLeft = RandomBound(&random, near);
    setup.clipRight = RandomBound(&random, near + random.Int(-10, 100));
    setup.clipTop = random.Int(-10, 20);
    setup.clipBottom = random.Int(static_cast<int32_t>(setup.clipTop) - 2, 50);

    const auto model = ModelRow(setup, x, y, false);
    const std::vector<PixelARGB8> row = RunRow(SampleRowFiltered, &setup, x, y);
    ASSERT_EQ(ExpectedCalls(model, Kind::Filtered, source), host.samples)
        << "row " << n;
    // A zero denominator clears the local pixel, a culled column does not.
    std::vector<int> numbers;
    int pixel = 0, calls = 0;
    bool culledBefore = false;
    for (const ModelColumn& column : model) {
      if (column.sampled) {
        ++calls;
        pixel = calls % 3 != 0 ? calls : pixel;
        numbers.push_back(pixel);
        keptAfterCulled += culledBefore && calls > 1 ? 1 : 0;
        culledBefore = false;
      } else {
        pixel = column.culled ? pixel : 0;
        zero += column.culled ? 0 : 1;
        culledBefore = culledBefore || (column.culled && calls > 0);
        numbers.push_back(0);
      }
    }
    ASSERT_EQ(numbers, CallNumbers(row)) << "row " << n;
    sampled += calls;
    wrapped += x + outWidth > 32768 && calls > 0 ? 1 : 0;
  }
  EXPECT_GT(sampled, 10000);
  EXPECT_GT(zero, 20);
  EXPECT_GT(wrapped, 50);
  // Kept columns on both sides of a culled stretch: only a row past the
  // wrap has them.
  EXPECT_GT(keptAfterCulled, 0);
}

// Rows whose denominator passes through zero, so that groups of every
// length hold zero columns among sampled ones.
TEST(VectorRows, GroupsAgreeWithTheColumnModel) {
  RowHost host(PartialBehaviour());
  const PixelBuffer* source = host.Layer();
  Random random(1222);
  int sampled = 0, skipped = 0;
  for (int n = 0; n < 2000; ++n) {
    Homography3 h{};
    h.m[0] = random.In(-4, 4) / 256;
    h.m[1] = random.In(-3, 3) / 256;
    h.m[2] = random.Int(0, 1) ? -0.25 : 0.25;
    h.m[3] = random.In(-3, 3) / 256;
    h.m[4] = random.In(-4, 4) / 256;
    h.m[5] = 0.25 * random.Int(-2, 2);
    h.m[6] = random.In(-1, 1);
    h.m[7] = random.In(-1, 1);
    h.m[8] = 0.25 * random.Int(-40, 40);
    const int32_t outWidth = random.Int(0, 70);
    const int16_t x = static_cast<int16_t>(random.Int(-5, 5));
    const int16_t y = static_cast<int16_t>(random.Int(-5, 40));

    host.ClearCalls();
    RenderSetup setup = MakeSetup(h, outWidth, &host);
    setup.clipLeft = random.Int(-10, 30);
    setup.clipRight = random.Int(static_cast<int32_t>(setup.clipLeft) - 3, 80);
    setup.clipTop = random.Int(-10, 20);
    setup.clipBottom = random.Int(static_cast<int32_t>(setup.clipTop) - 2, 50);

    const auto model = ModelRow(setup, x, y, false);
    const std::vector<PixelARGB8> row =
        RunRow(SampleRowFilteredVector, &setup, x, y);
    ASSERT_EQ(ExpectedCalls(model, Kind::Vector, source), host.samples)
        << "row " << n;
    // Culled and zero columns alike leave a clear pixel behind: the culled
    // ones lie before every call or after the last.
    std::vector<int> numbers;
    int pixel = 0, calls = 0;
    for (const ModelColumn& column : model) {
      if (column.sampled) {
        ++calls;
        pixel = calls % 3 != 0 ? calls : pixel;
      } else {
        pixel = 0;
        ++skipped;
      }
      numbers.push_back(pixel);
    }
    ASSERT_EQ(numbers, CallNumbers(row)) << "row " << n;
    sampled += calls;
  }
  EXPECT_GT(sampled, 10000);
  EXPECT_GT(skipped, 5000);
}

}  // namespace
}  // namespace render_test
