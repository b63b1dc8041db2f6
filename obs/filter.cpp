#include "obs/filter.h"

#include <graphics/vec4.h>
#include <util/profiler.h>

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "obs/controls.h"
#include "obs/frame_renderer.h"
#include "obs/shared_effect.h"

namespace orvane::obs {
namespace {

constexpr const char* kFilterId = "orvane_filter";

// Sections of OBS's profiler (its results close OBS's log); OBS tells them
// apart by these pointers.
constexpr const char* kProfileFrame = "orvane: frame";
constexpr const char* kProfileCapture = "orvane: capture";
constexpr const char* kProfileStage = "orvane: stage";
constexpr const char* kProfileReadBack = "orvane: read back";
constexpr const char* kProfileEffect = "orvane: effect";
constexpr const char* kProfileUpload = "orvane: upload";

// A profiler section for a scope.
class Profiled {
 public:
  explicit Profiled(const char* name) : name_(name) { profile_start(name_); }
  ~Profiled() { profile_end(name_); }
  Profiled(const Profiled&) = delete;
  Profiled& operator=(const Profiled&) = delete;

 private:
  const char* name_;
};

// Sessions open in this process, for the log: a filter removed from its
// source shuts its session down.
std::atomic<int> openSessions{0};

struct TexrenderFree {
  void operator()(gs_texrender_t* texrender) const {
    gs_texrender_destroy(texrender);
  }
};
struct StagesurfFree {
  void operator()(gs_stagesurf_t* surface) const {
    gs_stagesurface_destroy(surface);
  }
};
struct TextureFree {
  void operator()(gs_texture_t* texture) const { gs_texture_destroy(texture); }
};

// What the graphics card holds for one size of frame: the source as the
// filter chain renders it, two surfaces it is copied to for reading back
// (one filled this frame, one the frame before), and the texture the
// effect's picture is uploaded to.
struct FrameTextures {
  uint32_t width = 0;
  uint32_t height = 0;
  std::unique_ptr<gs_texrender_t, TexrenderFree> capture;
  std::array<std::unique_ptr<gs_stagesurf_t, StagesurfFree>, 2> stages;
  std::array<std::optional<uint64_t>, 2> stagedAt;  // frame time of each copy
  size_t next = 0;  // the surface this frame's copy goes to
  std::unique_ptr<gs_texture_t, TextureFree> output;
  bool drawn = false;  // output holds a picture
};

class Filter {
 public:
  Filter(obs_source_t* source, obs_data_t* settings);
  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  void Update(obs_data_t* settings);
  void Render();

 private:
  // The values and what follows from them, as one update left them.
  struct Current {
    FilterValues values;
    bool untouched = false;  // the values leave the source as it is
  };

  Current Values();
  bool Fit(uint32_t width, uint32_t height);
  bool Capture(obs_source_t* target);
  size_t Stage(uint64_t frameTime);
  void Process(size_t surface, const FilterValues& values);
  void Draw();
  void Report(const FrameOutcome& outcome);

  obs_source_t* source_;
  FrameRenderer renderer_;
  std::mutex valuesLock_;  // settings arrive from OBS's other threads too
  Current current_;
  FrameTextures textures_;
  std::optional<uint64_t> processedAt_;  // frame time of the last picture
  bool reported_ = false;
};

std::string NameOf(obs_source_t* source) {
  const char* name = obs_source_get_name(source);
  return name != nullptr ? name : "";
}

Filter::Filter(obs_source_t* source, obs_data_t* settings)
    : source_(source), renderer_(TheEffect().plugin) {
  Update(settings);
  const int open = ++openSessions;
  blog(LOG_INFO, "[orvane] filter '%s': session started (%d open)",
       NameOf(source_).c_str(), open);
}

Filter::~Filter() {
  obs_enter_graphics();
  textures_ = FrameTextures{};
  obs_leave_graphics();
  const int open = --openSessions;
  // The session shuts down after this line, with the renderer.
  blog(LOG_INFO, "[orvane] filter '%s': session shut down (%d open)",
       NameOf(source_).c_str(), open);
}

// One setting's value, by the type it is kept as.
void Read(obs_data_t* settings, const char* key, double FilterValues::*value,
          FilterValues& values) {
  values.*value = obs_data_get_double(settings, key);
}
void Read(obs_data_t* settings, const char* key, bool FilterValues::*value,
          FilterValues& values) {
  values.*value = obs_data_get_bool(settings, key);
}
void Read(obs_data_t* settings, const char* key, uint32_t FilterValues::*value,
          FilterValues& values) {
  values.*value = static_cast<uint32_t>(obs_data_get_int(settings, key));
}

void Filter::Update(obs_data_t* settings) {
  FilterValues values;
  for (const Setting& setting : kSettings) {
    std::visit(
        [&](const auto& kind) {
          Read(settings, setting.key, kind.value, values);
        },
        setting.kind);
  }
  const bool untouched = LeavesSourceUnchanged(values, *TheEffect().params);
  const std::lock_guard lock(valuesLock_);
  current_ = {values, untouched};
}

Filter::Current Filter::Values() {
  const std::lock_guard lock(valuesLock_);
  return current_;
}

// Makes the textures for frames of this size (only when it changes).
bool Filter::Fit(uint32_t width, uint32_t height) {
  FrameTextures& t = textures_;
  if (t.width == width && t.height == height && t.output != nullptr) {
    return true;
  }
  t = FrameTextures{};
  t.capture.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
  for (auto& stage : t.stages) {
    stage.reset(gs_stagesurface_create(width, height, GS_RGBA));
  }
  t.output.reset(
      gs_texture_create(width, height, GS_RGBA, 1, nullptr, GS_DYNAMIC));
  if (t.capture == nullptr || t.stages[0] == nullptr ||
      t.stages[1] == nullptr || t.output == nullptr) {
    t = FrameTextures{};
    return false;
  }
  t.width = width;
  t.height = height;
  return true;
}

// OBS's image source draws its picture once, premultiplied, over the whole
// of the cleared texture, so blending it onto the texture is a copy: with
// blending off the graphics card (llvmpipe above all, where this is the
// CPU's work) writes the pixels instead of reading the texture back to
// blend them. Other sources may draw in layers (text with an outline, a
// scene), which need blending.
bool DrawsOneLayer(obs_source_t* source) {
  const char* id = obs_source_get_unversioned_id(source);
  return id != nullptr && std::string_view(id) == "image_source";
}

// The source, as the filters before this one leave it, rendered into the
// capture texture at its own size, as OBS's obs_source_process_filter_begin
// renders it into a texture of the filter chain's; rendered here into the
// filter's own, which saves copying that texture (a frame's pass of the
// graphics card) before the copy to the staging surface.
bool Filter::Capture(obs_source_t* target) {
  obs_source_t* parent = obs_filter_get_parent(source_);
  if (target == nullptr || parent == nullptr) {
    return false;
  }
  const uint32_t flags = obs_source_get_output_flags(parent);
  const bool ownDraw =
      (flags & (OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_ASYNC)) != 0;
  FrameTextures& t = textures_;
  gs_texrender_reset(t.capture.get());
  if (!gs_texrender_begin_with_color_space(t.capture.get(), t.width, t.height,
                                           GS_CS_SRGB)) {
    return false;
  }
  vec4 clear;
  vec4_zero(&clear);
  gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(t.width), 0.0f,
           static_cast<float>(t.height), -100.0f, 100.0f);
  // Sources that draw straight alpha come out premultiplied; those that
  // draw premultiplied set their own blending.
  gs_blend_state_push();
  gs_blend_function_separate(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA,
                             GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
  // The source itself, unless a filter before this one or the source's own
  // way of drawing (asynchronous frames, custom drawing) stands between.
  if (target == parent && !ownDraw) {
    if (DrawsOneLayer(target)) {
      gs_enable_blending(false);
    }
    obs_source_default_render(target);
  } else {
    obs_source_video_render(target);
  }
  gs_blend_state_pop();
  gs_texrender_end(t.capture.get());
  return true;
}

// Copies the capture to a surface for reading back and picks the surface to
// read: the one copied the frame before, which the graphics card has had a
// whole frame to fill, so that reading it does not wait (the picture is one
// frame late); without one (the first frame, or a filter not rendered in
// the frame before) this frame's, which waits for the card.
size_t Filter::Stage(uint64_t frameTime) {
  FrameTextures& t = textures_;
  const size_t now = t.next;
  const size_t before = 1 - now;
  {
    const Profiled profiled(kProfileStage);
    gs_stage_texture(t.stages[now].get(),
                     gs_texrender_get_texture(t.capture.get()));
  }
  t.stagedAt[now] = frameTime;
  t.next = before;
  const uint64_t interval = obs_get_frame_interval_ns();
  const std::optional<uint64_t>& last = t.stagedAt[before];
  const bool previousFrame = last.has_value() && *last < frameTime &&
                             frameTime - *last <= 2 * interval;
  return previousFrame ? before : now;
}

// Reads the surface back, runs the effect on it and uploads the picture.
// The effect renders straight into the texture's upload memory.
void Filter::Process(size_t surface, const FilterValues& values) {
  FrameTextures& t = textures_;
  uint8_t* in = nullptr;
  uint32_t inStride = 0;
  bool read = false;
  {
    const Profiled profiled(kProfileReadBack);
    read = gs_stagesurface_map(t.stages[surface].get(), &in, &inStride);
  }
  if (!read) {
    return;
  }
  uint8_t* out = nullptr;
  uint32_t outStride = 0;
  if (gs_texture_map(t.output.get(), &out, &outStride)) {
    FrameOutcome outcome;
    {
      const Profiled profiled(kProfileEffect);
      outcome = renderer_.Render({in, inStride}, {out, outStride},
                                 static_cast<int32_t>(t.width),
                                 static_cast<int32_t>(t.height), values);
    }
    {
      const Profiled profiled(kProfileUpload);
      gs_texture_unmap(t.output.get());
    }
    t.drawn = true;
    Report(outcome);
  }
  gs_stagesurface_unmap(t.stages[surface].get());
}

// Draws the picture as OBS's sources draw theirs: premultiplied, and in
// linear light where the render target asks for it.
void Filter::Draw() {
  FrameTextures& t = textures_;
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
  const bool linear = gs_get_linear_srgb();
  const bool previous = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(linear);
  if (linear) {
    gs_effect_set_texture_srgb(image, t.output.get());
  } else {
    gs_effect_set_texture(image, t.output.get());
  }
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
  while (gs_effect_loop(effect, "Draw")) {
    gs_draw_sprite(t.output.get(), 0, t.width, t.height);
  }
  gs_blend_state_pop();
  gs_enable_framebuffer_srgb(previous);
}

// OBS renders a source once for each view that shows it (program,
// preview, projectors, screenshots): the effect runs once per frame and
// the other views draw its picture. An untouched card is the source
// itself, which OBS draws as if the filter were not there: no texture, no
// read-back, no effect, and no frame late.
void Filter::Render() {
  const Current current = Values();
  if (current.untouched) {
    obs_source_skip_video_filter(source_);
    return;
  }
  obs_source_t* target = obs_filter_get_target(source_);
  const uint32_t width =
      target != nullptr ? obs_source_get_base_width(target) : 0;
  const uint32_t height =
      target != nullptr ? obs_source_get_base_height(target) : 0;
  if (width == 0 || height == 0 || !Fit(width, height)) {
    obs_source_skip_video_filter(source_);
    return;
  }
  const uint64_t frameTime = obs_get_video_frame_time();
  if (!textures_.drawn || processedAt_ != frameTime) {
    const Profiled profiled(kProfileFrame);
    bool captured = false;
    {
      const Profiled capture(kProfileCapture);
      captured = Capture(target);
    }
    if (!captured) {
      obs_source_skip_video_filter(source_);
      return;
    }
    Process(Stage(frameTime), current.values);
    processedAt_ = frameTime;
  }
  if (textures_.drawn) {
    Draw();
  }
}

// One message per instance: OBS renders the same refused frame again and
// again while a value stays.
void Filter::Report(const FrameOutcome& outcome) {
  if (reported_ || (outcome.rendered && outcome.message.empty())) {
    return;
  }
  reported_ = true;
  const std::string& text =
      outcome.rendered ? outcome.message : outcome.failure;
  blog(outcome.rendered ? LOG_INFO : LOG_WARNING, "[orvane] filter '%s': %s",
       NameOf(source_).c_str(), text.c_str());
}

// ---- The callbacks: nothing unwinds into OBS, which is C ----------------

Filter* FilterOf(void* data) { return static_cast<Filter*>(data); }

const char* GetName(void* /*typeData*/) { return obs_module_text("Orvane"); }

void* Create(obs_data_t* settings, obs_source_t* source) {
  try {
    // OBS holds the filter until it calls Destroy.
    return std::make_unique<Filter>(source, settings).release();
  } catch (const std::exception& e) {
    blog(LOG_ERROR, "[orvane] filter '%s' not made: %s", NameOf(source).c_str(),
         e.what());
    return nullptr;
  }
}

void Destroy(void* data) { std::unique_ptr<Filter> filter(FilterOf(data)); }

void Update(void* data, obs_data_t* settings) {
  try {
    FilterOf(data)->Update(settings);
  } catch (const std::exception& e) {
    blog(LOG_ERROR, "[orvane] settings not taken: %s", e.what());
  }
}

void VideoRender(void* data, gs_effect_t* /*effect*/) {
  try {
    FilterOf(data)->Render();
  } catch (const std::exception& e) {
    blog(LOG_ERROR, "[orvane] frame not rendered: %s", e.what());
  }
}

// One setting's default, by its kind.
void SetDefault(obs_data_t* settings, const char* key,
                const AngleSetting& /*angle*/, const Definitions& /*effect*/) {
  obs_data_set_default_double(settings, key, 0.0);
}
void SetDefault(obs_data_t* settings, const char* key,
                const DistanceSetting& distance, const Definitions& effect) {
  obs_data_set_default_double(settings, key,
                              (effect.*distance.definition).defaultValue);
}
void SetDefault(obs_data_t* settings, const char* key,
                const EffectCheckboxSetting& checkbox,
                const Definitions& effect) {
  obs_data_set_default_bool(settings, key,
                            (effect.*checkbox.definition).defaultOn);
}
void SetDefault(obs_data_t* settings, const char* key,
                const CheckboxSetting& /*checkbox*/,
                const Definitions& /*effect*/) {
  obs_data_set_default_bool(settings, key, false);
}
void SetDefault(obs_data_t* settings, const char* key,
                const ColourSetting& /*colour*/,
                const Definitions& /*effect*/) {
  obs_data_set_default_int(settings, key, 0);
}

void GetDefaults(obs_data_t* settings) {
  const Definitions& effect = TheEffect().definitions;
  for (const Setting& setting : kSettings) {
    std::visit(
        [&](const auto& kind) {
          SetDefault(settings, setting.key, kind, effect);
        },
        setting.kind);
  }
}

// An angle's slider: a full turn either way (settings beyond it are taken
// as they are).
void AddAngle(obs_properties_t* props, const char* key,
              const AngleDefinition& angle) {
  obs_property_t* p = obs_properties_add_float_slider(
      props, key, angle.label.c_str(), -360.0, 360.0, 0.1);
  obs_property_float_set_suffix(p, obs_module_text("Degrees"));
}

double StepOf(int precision) {
  double step = 1.0;
  for (int i = 0; i < precision; ++i) {
    step /= 10.0;
  }
  return step;
}

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

void Replace(std::string& text, std::string_view name,
             const std::string& value) {
  const size_t at = text.find(name);
  if (at != std::string::npos) {
    text.replace(at, name.size(), value);
  }
}

// Distance to Image takes every value the effect accepts; the effect's
// slider range is the usual one, and the tip says so.
void AddDistance(obs_properties_t* props, const char* key,
                 const SliderDefinition& slider) {
  obs_property_t* p = obs_properties_add_float(
      props, key, slider.label.c_str(), slider.acceptedMin, slider.acceptedMax,
      StepOf(slider.precision));
  std::string tip = obs_module_text("DistanceTip");
  Replace(tip, "%min", Number(slider.sliderMin));
  Replace(tip, "%max", Number(slider.sliderMax));
  obs_property_set_long_description(p, tip.c_str());
}

void AddCheckbox(obs_properties_t* props, const char* key,
                 const CheckboxDefinition& checkbox) {
  obs_property_t* p =
      obs_properties_add_bool(props, key, checkbox.label.c_str());
  obs_property_set_long_description(p, checkbox.text.c_str());
}

// One setting's property, by its kind.
void AddProperty(obs_properties_t* props, const char* key,
                 const AngleSetting& angle, const Definitions& effect) {
  AddAngle(props, key, effect.*angle.definition);
}
void AddProperty(obs_properties_t* props, const char* key,
                 const DistanceSetting& distance, const Definitions& effect) {
  AddDistance(props, key, effect.*distance.definition);
}
void AddProperty(obs_properties_t* props, const char* key,
                 const EffectCheckboxSetting& checkbox,
                 const Definitions& effect) {
  AddCheckbox(props, key, effect.*checkbox.definition);
}
void AddProperty(obs_properties_t* props, const char* key,
                 const CheckboxSetting& checkbox,
                 const Definitions& /*effect*/) {
  obs_property_t* p =
      obs_properties_add_bool(props, key, obs_module_text(checkbox.label));
  obs_property_set_long_description(p, obs_module_text(checkbox.tip));
}
void AddProperty(obs_properties_t* props, const char* key,
                 const ColourSetting& colour, const Definitions& /*effect*/) {
  obs_property_t* p =
      obs_properties_add_color_alpha(props, key, obs_module_text(colour.label));
  obs_property_set_long_description(p, obs_module_text(colour.tip));
}

obs_properties_t* GetProperties(void* /*data*/) {
  const Definitions& effect = TheEffect().definitions;
  obs_properties_t* props = obs_properties_create();
  try {
    for (const Setting& setting : kSettings) {
      std::visit(
          [&](const auto& kind) {
            AddProperty(props, setting.key, kind, effect);
          },
          setting.kind);
    }
  } catch (const std::exception& e) {
    blog(LOG_ERROR, "[orvane] properties incomplete: %s", e.what());
  }
  return props;
}

}  // namespace

obs_source_info FilterInfo() {
  obs_source_info info{};
  info.id = kFilterId;
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
  info.get_name = GetName;
  info.create = Create;
  info.destroy = Destroy;
  info.update = Update;
  info.video_render = VideoRender;
  info.get_defaults = GetDefaults;
  info.get_properties = GetProperties;
  return info;
}

}  // namespace orvane::obs
