// The render requests of the preview page, checked against the parameters
// the effect defined before anything is rendered.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "frontend/pictures/png_encoder.h"
#include "host/effect_api.h"
#include "standin/session/session.h"
#include "standin/state/param_list.h"

namespace orvane::tool {

// A request the page may not make; the message says what is wrong.
class RequestError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Each query key once: the page sends no key twice.
using Query = std::multimap<std::string, std::string>;

// The page keeps two lanes of requests: the quick wireframe while a control
// moves and the finished picture.
enum class Lane { kPicture, kPreview };

struct RenderRequest {
  standin::FrameSettings frame;       // values, quality, downsample factors
  int downsample = 1;                 // 1, 2 or 4 in both directions
  PixelARGB8 background{0, 0, 0, 0};  // the host's fill colour
  Lane lane = Lane::kPicture;
  std::string client;  // the page's own random id; empty: no ordering
  uint64_t seq = 0;    // the page's request number within its lane
  // The live picture crosses loopback stored, not compressed; the file the
  // page offers for download is compressed.
  pictures::PngCompression png = pictures::PngCompression::kFast;
};

// Keys: swivel, tilt, distance (decimal numbers), specular, preview (0 or
// 1), quality (draft or high), downsample and background (written as
// `orvane render` takes --downsample and --background), lane (picture or
// preview), client ([A-Za-z0-9_-], 1 to 32), seq (decimal), png (fast or
// stored). Missing keys
// keep the effect's own values and the tool's defaults; anything else throws
// RequestError.
RenderRequest ParseRenderRequest(const Query& query,
                                 const standin::ParamList& params);

}  // namespace orvane::tool
