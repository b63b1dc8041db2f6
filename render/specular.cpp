// The card's specular highlight: a point light mirrored by the flat card
// toward the viewer, exponent 8.
#include <cstdint>

#include "geometry/numeric.h"
#include "render/render.h"

int32_t SpecularTerm(const RenderSetup* setup, int16_t peak, int32_t xFixed,
                     int32_t yFixed) {
  const double px = xFixed * FROM_FIXED;
  const double py = yFixed * FROM_FIXED;
  if (-8 > px || -8 > py || px > setup->srcWidth + 8 ||
      py > setup->srcHeight + 8) {
    return 0;
  }

  const Vec3& corner = setup->topLeft;
  const Vec3& edgeU = setup->edgeU;
  const Vec3& edgeV = setup->edgeV;
  const Vec3 surface{(px * edgeU.x + corner.x) + py * edgeV.x,
                     (px * edgeU.y + corner.y) + py * edgeV.y,
                     (px * edgeU.z + corner.z) + py * edgeV.z};
  Vec3 toSurface{surface.x - setup->light.x, surface.y - setup->light.y,
                 surface.z - setup->light.z};
  Vec3 fromEye{surface.x - setup->eye.x, surface.y - setup->eye.y,
               surface.z - setup->eye.z};
  // A vector too short to have a direction stays as it is; the term then
  // comes out 0.
  Normalise(&toSurface, setup->sqrtFn);
  Normalise(&fromEye, setup->sqrtFn);

  const Vec3& n = setup->normal;
  const double d = Dot(toSurface, n);
  const Vec3 mirrored{n.x * (2 * d) - toSurface.x, n.y * (2 * d) - toSurface.y,
                      n.z * (2 * d) - toSurface.z};
  const double s = Dot(fromEye, mirrored);
  const double c = 0 > s ? 0.0 : s;
  const double c2 = c * c;
  const double c4 = c2 * c2;
  const double t = (((c4 * 255) * c4) * peak) / 255;
  return TruncateToInt32(t);
}

void AddSpecular(PixelARGB8* pixel, const RenderSetup* setup, int32_t xFixed,
                 int32_t yFixed) {
  if (setup->specularOn == 0 || pixel->alpha == 0) {
    return;
  }
  const int32_t term = Low16(SpecularTerm(setup, 255, xFixed, yFixed));
  // Saturate at both ends: a term never darkens a channel below black.
  const auto add = [term](uint8_t channel) -> uint8_t {
    const int32_t sum = channel + term;
    if (sum > 255) {
      return 255;
    }
    return sum < 0 ? 0 : static_cast<uint8_t>(sum);
  };
  pixel->red = add(pixel->red);
  pixel->green = add(pixel->green);
  pixel->blue = add(pixel->blue);
}
