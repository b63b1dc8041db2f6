// The preview server's side of the stand-in host: one loaded plug-in, a few
// sessions that render one request each at a time, and the layer they share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/loader/plugin.h"
#include "standin/session/image.h"
#include "standin/session/session.h"
#include "tool/serve/memory_budget.h"
#include "tool/serve/request.h"

namespace orvane::tool {

// The plug-in or the host refused the frame; the message says why.
class RenderRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A newer request of the same page and lane came in first.
class Superseded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The memory budget cannot hold the encoded picture now.
class Busy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RendererConfig {
  std::filesystem::path plugin;
  std::map<std::string, std::string> translations;
  standin::Image layer;  // the starting layer
  int sessions = 2;      // renders at once
  int64_t maxOutputPixels = int64_t{1} << 25;
};

struct RenderedFrame {
  std::vector<uint8_t> png;
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;  // where the layer's pixel (0, 0) lies in the image
  int32_t originY = 0;
};

// The most that encoding a picture of this size as PNG holds at once.
uint64_t EncodingPeak(int32_t width, int32_t height);

struct LayerInfo {
  int32_t width = 0;
  int32_t height = 0;
  bool uploaded = false;  // false: the starting layer
};

class Renderer {
 public:
  // Loads the plug-in and starts every session; throws LoadError or
  // RenderRefused.
  explicit Renderer(RendererConfig config);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The parameters as the effect defined them.
  const standin::ParamList& params() const;
  LayerInfo layer() const;

  void SetLayer(standin::Image image);
  void ResetLayer();  // back to the starting layer

  // Waits for a free session; throws Superseded or RenderRefused. Before
  // the picture is encoded, `file` grows by what encoding may hold at its
  // peak (Busy when the budget cannot hold that); afterwards it holds the
  // file's bytes, for as long as the caller keeps it.
  RenderedFrame Render(const RenderRequest& request, BudgetShare& file);

 private:
  struct Slot;
  struct Layer;

  class Lease;

  Lease TakeSlot(const RenderRequest& request);
  void ReturnSlot(std::unique_ptr<Slot> slot);
  // A newer request of the same page and lane came in (takes mutex_).
  bool Overtaken(const RenderRequest& request) const;
  // Both need mutex_ held.
  bool Older(const RenderRequest& request) const;
  void Note(const RenderRequest& request);
  std::shared_ptr<const Layer> CurrentLayer() const;
  void UseLayer(Slot& slot, const Layer& layer, int factor) const;

  RendererConfig config_;
  std::shared_ptr<const standin::Plugin> plugin_;
  const standin::Session* definitions_ = nullptr;  // the first slot's session
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Slot>> free_;
  size_t slots_ = 0;
  std::shared_ptr<const Layer> layer_;
  uint64_t generation_ = 0;
  std::map<std::string, uint64_t> latest_;  // client and lane -> seq
};

}  // namespace orvane::tool
