// The render command: a copy, a cleared output, the wireframe preview or the
// sampled perspective picture run by the host's row iterator.
#include <cstdint>

#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "params/params.h"
#include "preview/preview.h"
#include "render/render.h"

namespace {

Vec3 EdgeBetween(const Point4& from, const Point4& to) {
  return Vec3{to.x - from.x, to.y - from.y, to.z - from.z};
}

}  // namespace

int32_t RenderFrame(HostCallInput* in, HostCallOutput* out,
                    const Controls* controls, const PixelBuffer* layer,
                    PixelBuffer* output) {
  const HostUtilities* host = in->utilities;
  const bool visible = IsNotEdgeOn(in, controls);

  if (controls->swivel == 0 && controls->tilt == 0 && controls->distance == 0) {
    if (controls->specular == 0 && controls->preview == 0) {
      return host->copy(in->effectRef, layer, output, nullptr, nullptr);
    }
  } else if (!visible) {
    const PixelARGB8 transparent{0, 0, 0, 0};
    return host->fill(in->effectRef, &transparent, nullptr, output);
  }

  ExtentRect renderArea{0, 0, 0, 0};
  OffsetExtentRect(in, out, output, &output->extentHint, &renderArea);
  if (renderArea.top < 0) {
    renderArea.top = 0;
  }
  if (renderArea.bottom > output->height) {
    renderArea.bottom = output->height;
  }

  const double halfWidth =
      HalfLayerSize(in->layerWidth, in->downsampleXNum, in->downsampleXDen);
  const double halfHeight =
      HalfLayerSize(in->layerHeight, in->downsampleYNum, in->downsampleYDen);
  PlaneState state{};
  Matrix4 rotation{};
  double distanceOffset = 0.0;
  BuildPlaneState(in, controls, layer, halfWidth, halfHeight, output->width,
                  output->height, layer->width, layer->height, &distanceOffset,
                  &rotation, &state);
  state.originX = Low16(in->outputOriginX);
  state.originY = Low16(in->outputOriginY);

  if (controls->preview != 0) {
    return DrawPreviewWireframe(in, &state, &rotation, distanceOffset, output);
  }

  // The row samplers advance one column before each sample; projecting one
  // column further right makes column c show screen x = c.
  state.originX = WrappingAdd16(state.originX, 1);
  ProjectPlane(in, &state);
  state.clipLeft = state.clipLeft - 1.0;

  for (Point4& corner : state.corners) {
    corner.x = corner.x + state.centerX;
    corner.y = corner.y + state.centerY;
  }
  state.edgeU = EdgeBetween(state.corners[0], state.corners[1]);
  state.edgeV = EdgeBetween(state.corners[0], state.corners[3]);
  // Unit length through the host's square root; a degenerate edge stays.
  Normalise(&state.edgeU, host->sqrtFn, SumOrder::YXZ);
  Normalise(&state.edgeV, host->sqrtFn, SumOrder::YXZ);

  const ExtentRect iterationArea{0, renderArea.top, 1, renderArea.bottom};
  state.sampleFn = host->sample;

  const RowFunction row = (in->quality != 1 && controls->specular == 0)
                              ? SampleRowFast
                              : ChooseFilteredSampler(in, out);
  return host->iterate(in, 0, output->height, nullptr, &iterationArea, &state,
                       row, output);
}
