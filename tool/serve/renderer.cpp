/*
 * Renders requests on a fixed pool of sessions and encodes each result as PNG. Render leases a
 * slot, loads the current layer into its session if the slot holds another one, renders, reserves
 * memory for the encoder and gives the slot back when the lease goes. mutex_ guards the free
 * slots, the current layer and the newest number noted per client and lane; it is not held while a
 * session renders. A layer is not changed once published, apart from its cache of smaller copies,
 * so a render keeps the one it started with while SetLayer puts in another.
 */
#include "tool/serve/renderer.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "frontend/pictures/image_io.h"
#include "frontend/refusals.h"
#include "tool/image/downsample.h"

namespace orvane::tool {
namespace {

constexpr size_t kMaxRememberedLanes = 1024;

std::string LaneKey(const RenderRequest& request) {
  return request.client +
         (request.lane == Lane::kPreview ? "/preview" : "/picture");
}

}  // namespace

// The bands' deflated chunks and the file they are joined into, growing
// (its old and its new buffer at once), each at most the rows' bytes and
// what deflate adds to data it cannot compress; and each thread's band
// being filtered and zlib's state, under a MiB.
uint64_t EncodingPeak(int32_t width, int32_t height) {
  // Four bytes a pixel and one filter byte a row: 1000 by 500 gives 500 * 4001 = 2,000,500, and
  // with the allowance below 2,073,850 a file.
  const uint64_t rows = uint64_t(height) * (uint64_t(width) * 4 + 1);
  const uint64_t file = rows + rows / 256 + (uint64_t{64} << 10);
  const uint64_t threads = std::max(1U, std::thread::hardware_concurrency());
  return 3 * file + threads * (uint64_t{1} << 20);
}

// One session and the layer it holds.
struct Renderer::Slot {
  std::unique_ptr<standin::Session> session;
  // No layer reaches this number, so a new slot loads its source on first use, even for the
  // starting layer's generation 0.
  uint64_t generation = std::numeric_limits<uint64_t>::max();
  int factor = 0;
};

// A layer and its smaller copies, made when first asked for.
struct Renderer::Layer {
  uint64_t generation = 0;
  bool uploaded = false;
  std::shared_ptr<const standin::Image> full;
  mutable std::mutex mutex;
  mutable std::map<int, std::shared_ptr<const standin::Image>> scaled;

  std::shared_ptr<const standin::Image> At(int factor) const {
    if (factor <= 1) {
      return full;
    }
    // Held while the copy is made, so two sessions that want the same factor make it once. If
    // Downsample throws, the entry stays null and the next call tries again.
    const std::lock_guard lock(mutex);
    std::shared_ptr<const standin::Image>& image = scaled[factor];
    if (image == nullptr) {
      image = std::make_shared<const standin::Image>(Downsample(*full, factor));
    }
    return image;
  }
};

// A slot taken from the pool, given back when it goes.
class Renderer::Lease {
 public:
  Lease(Renderer& owner, std::unique_ptr<Slot> slot)
      : owner_(owner), slot_(std::move(slot)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // Runs on each way out of Render, thrown exceptions included, so a refused or superseded request
  // does not cost the pool a slot.
  ~Lease() { owner_.ReturnSlot(std::move(slot_)); }
  Slot& operator*() const { return *slot_; }
  Slot* operator->() const { return slot_.get(); }

 private:
  Renderer& owner_;
  std::unique_ptr<Slot> slot_;
};

Renderer::Renderer(RendererConfig config) : config_(std::move(config)) {
  plugin_ = standin::LoadPlugin(config_.plugin);
  standin::HostSettings settings;
  settings.translations = config_.translations;
  settings.maxOutputPixels = config_.maxOutputPixels;
  const int count = std::max(1, config_.sessions);
  for (int i = 0; i < count; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->session = std::make_unique<standin::Session>(plugin_, settings);
    const standin::CommandResult started = slot->session->Start();
    if (!started.ok()) {
      throw RenderRefused(frontend::NotStarted(
          config_.plugin.string() + ": the plug-in", started));
    }
    // The slots move between the pool and the leases, but the session stays at its address on the
    // heap, so this pointer holds for the renderer's life.
    if (definitions_ == nullptr) {
      definitions_ = slot->session.get();
    }
    free_.push_back(std::move(slot));
  }
  slots_ = free_.size();
  auto layer = std::make_shared<Layer>();
  layer->full = std::make_shared<const standin::Image>(config_.layer);
  layer_ = std::move(layer);
}

Renderer::~Renderer() {
  std::unique_lock lock(mutex_);
  // A Lease refers to this object, so the object must outlive them all.
  freed_.wait(lock, [this] { return free_.size() == slots_; });
}

const standin::ParamList& Renderer::params() const {
  return definitions_->params();
}

LayerInfo Renderer::layer() const {
  const std::shared_ptr<const Layer> layer = CurrentLayer();
  return {layer->full->width, layer->full->height, layer->uploaded};
}

std::shared_ptr<const Renderer::Layer> Renderer::CurrentLayer() const {
  const std::lock_guard lock(mutex_);
  return layer_;
}

void Renderer::SetLayer(standin::Image image) {
  auto layer = std::make_shared<Layer>();
  layer->uploaded = true;
  layer->full = std::make_shared<const standin::Image>(std::move(image));
  const std::lock_guard lock(mutex_);
  // Numbered and published under one lock, so generations rise in the order the layers take
  // effect.
  layer->generation = ++generation_;
  layer_ = std::move(layer);
}

void Renderer::ResetLayer() {
  auto layer = std::make_shared<Layer>();
  layer->full = std::make_shared<const standin::Image>(config_.layer);
  const std::lock_guard lock(mutex_);
  // A fresh number, not 0: after an upload numbered 1 the reset is 2, and slots holding 1 reload.
  layer->generation = ++generation_;
  layer_ = std::move(layer);
}

bool Renderer::Older(const RenderRequest& request) const {
  if (request.client.empty()) {
    return false;
  }
  const auto found = latest_.find(LaneKey(request));
  // An equal number is not older, so a request does not overtake itself: with 7 noted, 6 is older
  // and 7 is not.
  return found != latest_.end() && request.seq < found->second;
}

void Renderer::Note(const RenderRequest& request) {
  if (request.client.empty()) {
    return;
  }
  if (latest_.size() >= kMaxRememberedLanes) {
    // Forgets the order of every lane; each starts again with the next request noted.
    latest_.clear();
  }
  uint64_t& latest = latest_[LaneKey(request)];
  latest = std::max(latest, request.seq);
}

bool Renderer::Overtaken(const RenderRequest& request) const {
  const std::lock_guard lock(mutex_);
  return Older(request);
}

Renderer::Lease Renderer::TakeSlot(const RenderRequest& request) {
  std::unique_lock lock(mutex_);
  if (Older(request)) {
    throw Superseded("a newer request came in");
  }
  Note(request);
  freed_.notify_all();  // waiting older requests of this lane can give up
  freed_.wait(lock, [&] { return !free_.empty() || Older(request); });
  if (Older(request)) {
    throw Superseded("a newer request came in");
  }
  std::unique_ptr<Slot> slot = std::move(free_.back());
  free_.pop_back();
  return Lease(*this, std::move(slot));
}

void Renderer::ReturnSlot(std::unique_ptr<Slot> slot) {
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(slot));
  }
  freed_.notify_all();
}

void Renderer::UseLayer(Slot& slot, const Layer& layer, int factor) const {
  if (slot.generation == layer.generation && slot.factor == factor) {
    return;
  }
  slot.session->SetSource(*layer.At(factor));
  slot.generation = layer.generation;
  slot.factor = factor;
}

RenderedFrame Renderer::Render(const RenderRequest& request,
                               BudgetShare& file) {
  const Lease slot = TakeSlot(request);
  // One snapshot gives both the source and the sizes, so SetLayer cannot mix two layers in a
  // frame.
  const std::shared_ptr<const Layer> layer = CurrentLayer();
  UseLayer(*slot, *layer, request.downsample);
  slot->session->settings().background = request.background;
  standin::FrameSettings frame = request.frame;
  frame.layerWidth = layer->full->width;  // full size, as the tool says
  frame.layerHeight = layer->full->height;
  standin::FrameResult result = slot->session->Render(frame);
  if (!result.ok()) {
    throw RenderRefused(frontend::FrameFailure(result));
  }
  if (Overtaken(request)) {
    // Not encoded: the page has moved on and waits for the newer picture.
    slot->session->Recycle(std::move(result.image));
    throw Superseded("a newer request came in");
  }
  const uint64_t peak = EncodingPeak(result.image.width, result.image.height);
  if (!file.Grow(peak)) {
    slot->session->Recycle(std::move(result.image));
    throw Busy("the server is busy: try again in a moment");
  }
  RenderedFrame rendered;
  rendered.png = pictures::EncodePng(result.image, {request.png, 0});
  // Keeps only the file's bytes reserved: a peak of 9,000,000 and a file of 400,000 give back
  // 8,600,000. An empty file gives back all of it, and min keeps the unsigned difference from
  // wrapping.
  file.Shrink(peak - std::min<uint64_t>(peak, rendered.png.size()));
  if (rendered.png.empty()) {
    slot->session->Recycle(std::move(result.image));
    throw RenderRefused("the picture cannot be encoded as PNG");
  }
  rendered.width = result.image.width;
  rendered.height = result.image.height;
  rendered.originX = result.originX;
  rendered.originY = result.originY;
  slot->session->Recycle(std::move(result.image));
  return rendered;
}

}  // namespace orvane::tool
