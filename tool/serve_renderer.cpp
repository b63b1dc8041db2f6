/*
 * Renders requests on a small pool of sessions that share one plug-in and one current layer.
 * Render leases a slot through TakeSlot, gives its session the layer at the requested scale,
 * renders, and encodes the picture; the Lease returns the slot on success and on exceptions alike.
 * mutex_ guards the pool, the current layer and the newest request number per lane, and is not
 * held while a frame renders. Layers are replaced whole and numbered by generation, which is how a
 * slot knows that the source in its session is out of date.
 */
#include "tool/serve_renderer.h"

#include <limits>
#include <utility>

#include "tool/image_io.h"

namespace standin::tool {
namespace {

// Bounds latest_, whose keys come from clients and would otherwise pile up for as long as the
// server runs.
constexpr size_t kMaxRememberedLanes = 1024;

std::string CodeText(int32_t code) { return "code " + std::to_string(code); }

std::string FrameFailure(const FrameResult& frame) {
  std::string text = "the host refused the frame";
  if (frame.status == FrameStatus::kPrepareRefused) {
    text =
        "the plug-in refused the frame (" + CodeText(frame.prepareCode) + ")";
  } else if (frame.status == FrameStatus::kRenderFailed) {
    text = "the plug-in failed to render (" + CodeText(frame.renderCode) + ")";
  }
  return frame.message.empty() ? text : text + ": " + frame.message;
}

// The slash cannot occur in a client id that ParseRenderRequest accepted, so two different pairs
// of client and lane cannot share a key.
std::string LaneKey(const RenderRequest& request) {
  return request.client +
         (request.lane == Lane::kPreview ? "/preview" : "/picture");
}

// Sums of one box of pixels; colours weighted by alpha.
struct BoxSum {
  uint64_t count = 0;
  uint64_t alpha = 0;
  uint64_t red = 0;
  uint64_t green = 0;
  uint64_t blue = 0;

  // Weighting by alpha keeps transparent pixels from tinting the mean. An opaque pixel with red
  // 255 beside a transparent one gives alpha 128 and red 255, not a darkened 128.
  void Add(const PixelARGB8& p) {
    ++count;
    alpha += p.alpha;
    red += uint64_t{p.red} * p.alpha;
    green += uint64_t{p.green} * p.alpha;
    blue += uint64_t{p.blue} * p.alpha;
  }

  // Rounds to the nearest whole number; total must not be zero. Mean ensures this by returning
  // early when alpha is 0, since a sum with alpha has at least one pixel.
  static uint8_t Share(uint64_t sum, uint64_t total) {
    return static_cast<uint8_t>((sum + total / 2) / total);
  }

  PixelARGB8 Mean() const {
    if (alpha == 0) {
      return PixelARGB8{0, 0, 0, 0};
    }
    return PixelARGB8{Share(alpha, count), Share(red, alpha),
                      Share(green, alpha), Share(blue, alpha)};
  }
};

}  // namespace

// Sizes round up, so the last column and row may average fewer pixels. A width of 5 with factor 2
// gives 3 columns, the last made from source column 4 alone.
Image DownsampleLayer(const Image& image, int factor) {
  if (factor <= 1) {
    return image;
  }
  const int32_t width = (image.width + factor - 1) / factor;
  const int32_t height = (image.height + factor - 1) / factor;
  Image result = Image::Blank(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      BoxSum sum;
      for (int32_t sy = y * factor;
           sy < std::min(image.height, (y + 1) * factor); ++sy) {
        for (int32_t sx = x * factor;
             sx < std::min(image.width, (x + 1) * factor); ++sx) {
          sum.Add(image.at(sx, sy));
        }
      }
      result.at(x, y) = sum.Mean();
    }
  }
  return result;
}

// One session and the layer it holds.
struct Renderer::Slot {
  std::unique_ptr<Session> session;
  // No layer reaches this generation in practice, so the first UseLayer on a slot always sets the
  // source, even for the starting layer with generation 0.
  uint64_t generation = std::numeric_limits<uint64_t>::max();
  int factor = 0;
};

// A layer and its smaller copies, made when first asked for.
struct Renderer::Layer {
  uint64_t generation = 0;
  bool uploaded = false;
  std::shared_ptr<const Image> full;
  mutable std::mutex mutex;
  mutable std::map<int, std::shared_ptr<const Image>> scaled;

  std::shared_ptr<const Image> At(int factor) const {
    if (factor <= 1) {
      return full;
    }
    // Held while the copy is made, so sessions asking for the same factor at once wait for one
    // copy instead of each making their own. The full image needs no lock because it is set before
    // the layer is shared.
    const std::lock_guard lock(mutex);
    std::shared_ptr<const Image>& image = scaled[factor];
    if (image == nullptr) {
      image = std::make_shared<const Image>(DownsampleLayer(*full, factor));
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
  ~Lease() { owner_.ReturnSlot(std::move(slot_)); }
  Slot& operator*() const { return *slot_; }
  Slot* operator->() const { return slot_.get(); }

 private:
  Renderer& owner_;
  std::unique_ptr<Slot> slot_;
};

Renderer::Renderer(RendererConfig config) : config_(std::move(config)) {
  plugin_ = LoadPlugin(config_.plugin);
  HostSettings settings;
  settings.translations = config_.translations;
  settings.maxOutputPixels = config_.maxOutputPixels;
  const int count = std::max(1, config_.sessions);
  for (int i = 0; i < count; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->session = std::make_unique<Session>(plugin_, settings);
    const CommandResult started = slot->session->Start();
    if (!started.ok()) {
      throw RenderRefused(
          config_.plugin.string() + ": the plug-in did not start (" +
          CodeText(started.code) + ")" +
          (started.message.empty() ? std::string() : ": " + started.message));
    }
    // The pointer stays valid as slots move in and out of free_, because only their unique_ptr
    // moves and the Session stays where it is.
    if (definitions_ == nullptr) {
      definitions_ = slot->session.get();
    }
    free_.push_back(std::move(slot));
  }
  slots_ = free_.size();
  auto layer = std::make_shared<Layer>();
  layer->full = std::make_shared<const Image>(config_.layer);
  layer_ = std::move(layer);
}

Renderer::~Renderer() {
  // Leases refer back to this object, so destruction waits until each slot is home.
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return free_.size() == slots_; });
}

const ParamList& Renderer::params() const { return definitions_->params(); }

LayerInfo Renderer::layer() const {
  const std::shared_ptr<const Layer> layer = CurrentLayer();
  return {layer->full->width, layer->full->height, layer->uploaded};
}

std::shared_ptr<const Renderer::Layer> Renderer::CurrentLayer() const {
  const std::lock_guard lock(mutex_);
  return layer_;
}

void Renderer::SetLayer(Image image) {
  auto layer = std::make_shared<Layer>();
  layer->uploaded = true;
  layer->full = std::make_shared<const Image>(std::move(image));
  const std::lock_guard lock(mutex_);
  // Numbered under the same lock that publishes the layer, so generations follow the order in
  // which layers become current.
  layer->generation = ++generation_;
  layer_ = std::move(layer);
}

void Renderer::ResetLayer() {
  auto layer = std::make_shared<Layer>();
  layer->full = std::make_shared<const Image>(config_.layer);
  const std::lock_guard lock(mutex_);
  // The starting layer gets a new number too; reusing 0 would let one generation stand for two
  // Layer objects.
  layer->generation = ++generation_;
  layer_ = std::move(layer);
}

bool Renderer::Older(const RenderRequest& request) const {
  if (request.client.empty()) {
    return false;
  }
  const auto found = latest_.find(LaneKey(request));
  return found != latest_.end() && request.seq < found->second;
}

void Renderer::Note(const RenderRequest& request) {
  if (request.client.empty()) {
    return;
  }
  // Forgets all lanes at once, not just the oldest; each then starts again from the next number it
  // sends.
  if (latest_.size() >= kMaxRememberedLanes) {
    latest_.clear();
  }
  uint64_t& latest = latest_[LaneKey(request)];
  latest = std::max(latest, request.seq);
}

Renderer::Lease Renderer::TakeSlot(const RenderRequest& request) {
  std::unique_lock lock(mutex_);
  if (Older(request)) {
    throw Superseded("a newer request came in");
  }
  Note(request);
  freed_.notify_all();  // waiting older requests of this lane can give up
  // Say request 5 waits here and 6 of the same lane arrives: 6 is noted, the notification wakes 5,
  // and 5 leaves by the throw below without using a slot. Equal numbers do not supersede each
  // other.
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
  // Wakes everyone, since requests and the destructor wait on the same variable for different
  // conditions.
  freed_.notify_all();
}

void Renderer::UseLayer(Slot& slot, const Layer& layer, int factor) const {
  if (slot.generation == layer.generation && slot.factor == factor) {
    return;
  }
  // Marks are updated only after this call, so if making the smaller copy throws, the slot still
  // describes the layer it holds.
  slot.session->SetSource(*layer.At(factor));
  slot.generation = layer.generation;
  slot.factor = factor;
}

RenderedFrame Renderer::Render(const RenderRequest& request) {
  const Lease slot = TakeSlot(request);
  // The temporary shared_ptr lives to the end of this statement and keeps the layer alive even if
  // SetLayer replaces it meanwhile.
  UseLayer(*slot, *CurrentLayer(), request.downsample);
  // Set for each request, because the session still carries the colour of whichever request used
  // it last.
  slot->session->settings().background = request.background;
  const FrameResult result = slot->session->Render(request.frame);
  if (!result.ok()) {
    throw RenderRefused(FrameFailure(result));
  }
  RenderedFrame frame;
  frame.png = EncodePng(result.image);
  if (frame.png.empty()) {
    throw RenderRefused("the picture cannot be encoded as PNG");
  }
  frame.width = result.image.width;
  frame.height = result.image.height;
  frame.originX = result.originX;
  frame.originY = result.originY;
  return frame;
}

}  // namespace standin::tool
