// The render command: a copy, a cleared output, the wireframe preview or the
// sampled perspective picture run by the host's row iterator.
#include <cstdint>

#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "params/params.h"
#include "preview/preview.h"
#include "render/render.h"

namespace {

// A corner of the plane in layer pixels: moved back by the centre.
Vec3 AbsoluteCorner(const Plane* plane, int index) {
  const Point4& c = plane->corners[index];
  return Vec3{c.x + plane->centerX, c.y + plane->centerY, c.z};
}

Vec3 EdgeBetween(const Vec3& from, const Vec3& to) {
  return Vec3{to.x - from.x, to.y - from.y, to.z - from.z};
}

// The row functions' record, from a plane projected one column right of
// the output origin.
RenderSetup SetUpRows(const HostCallInput* in, const Controls* controls,
                      const PixelBuffer* layer, const PixelBuffer* output,
                      const Plane* plane, const Projection* projection) {
  const HostUtilities* host = in->utilities;
  RenderSetup setup{};
  setup.screenToCard = projection->screenToCard;
  // The clip box in output columns: the left bound lowered by one to go
  // with the projection one column right, the others as projected.
  setup.clipLeft = projection->clipLeft - 1.0;
  setup.clipRight = projection->clipRight;
  setup.clipTop = projection->clipTop;
  setup.clipBottom = projection->clipBottom;
  setup.srcWidth = plane->srcWidth;
  setup.srcHeight = plane->srcHeight;
  setup.outWidth = output->width;
  setup.source = layer;
  setup.effectRef = in->effectRef;
  setup.sampleFn = host->sample;

  setup.specularOn = controls->specular != 0 ? 1 : 0;
  setup.topLeft = AbsoluteCorner(plane, 0);
  setup.edgeU = EdgeBetween(setup.topLeft, AbsoluteCorner(plane, 1));
  setup.edgeV = EdgeBetween(setup.topLeft, AbsoluteCorner(plane, 3));
  // Unit length through the host's square root; a degenerate edge stays.
  Normalise(&setup.edgeU, host->sqrtFn);
  Normalise(&setup.edgeV, host->sqrtFn);
  setup.eye = plane->eye;
  setup.light = plane->light;
  setup.normal = plane->normal;
  setup.sqrtFn = plane->sqrtFn;
  return setup;
}

}  // namespace

int32_t RenderFrame(HostCallInput* in, HostCallOutput* out,
                    const Controls* controls, const PixelBuffer* layer,
                    PixelBuffer* output) {
  const HostUtilities* host = in->utilities;
  const bool visible = IsNotEdgeOn(in, controls);

  if (IsIdentity(controls)) {
    if (controls->specular == 0 && controls->preview == 0) {
      return host->copy(in->effectRef, layer, output, nullptr, nullptr);
    }
  } else if (!visible) {
    const PixelARGB8 transparent{0, 0, 0, 0};
    return host->fill(in->effectRef, &transparent, nullptr, output);
  }

  ExtentRect renderArea =
      OffsetExtentRect(in, out, output, &output->extentHint);
  if (renderArea.top < 0) {
    renderArea.top = 0;
  }
  if (renderArea.bottom > output->height) {
    renderArea.bottom = output->height;
  }

  const Plane plane = BuildPlane(in, controls, layer->width, layer->height);
  const ScreenOrigin origin{Low16(in->outputOriginX), Low16(in->outputOriginY)};

  if (controls->preview != 0) {
    return DrawPreviewWireframe(in, &plane, origin, controls->specular != 0,
                                output);
  }

  // The row samplers advance one column before each sample; projecting one
  // column further right makes column c show screen x = c.
  const Projection projection = ProjectPlane(
      in, &plane, ScreenOrigin{WrappingAdd16(origin.x, 1), origin.y});
  RenderSetup setup =
      SetUpRows(in, controls, layer, output, &plane, &projection);

  const ExtentRect iterationArea{0, renderArea.top, 1, renderArea.bottom};
  const RowFunction row = (in->quality != 1 && controls->specular == 0)
                              ? SampleRowFast
                              : ChooseFilteredSampler(in, out);
  return host->iterate(in, 0, output->height, nullptr, &iterationArea, &setup,
                       row, output);
}
