// The extension module orvane._orvane, which the package orvane presents:
// NumPy pictures rendered through the effect, which the stand-in host loads
// and drives as the tool does. Arguments are bound and checked here with
// the GIL held, in Python's terms; renders run with it released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frontend/canvas.h"
#include "frontend/colours.h"
#include "frontend/composition.h"
#include "frontend/control_values.h"
#include "frontend/pictures/image_io.h"
#include "frontend/pictures/output_file.h"
#include "frontend/pictures/picture_format.h"
#include "frontend/pictures/sample_card.h"
#include "python/arguments.h"
#include "python/arrays.h"
#include "python/effect_session.h"
#include "python/pixels.h"
#include "standin/state/settings.h"

#ifndef ORVANE_VERSION
// Used when the build defines no version. A definition from the build has to be a string literal,
// since it becomes the module's __version__ as it stands.
#define ORVANE_VERSION "unknown"
#endif

namespace orvane::python {
namespace {

// The module's exception types, made on import; the module keeps them.
struct ErrorTypes {
  py::handle render;
  py::handle plugin;
};
// The handles start out null and own no reference. Module initialisation fills them before any
// function can be called, and LoadedPlugin and TranslateErrors rely on that.
ErrorTypes& Errors() {
  static ErrorTypes types;
  return types;
}

// ---- Signatures
// ---------------------------------------------------------------

// The arguments of a render, in the order of RenderSignature.
enum RenderArgument : size_t {
  // These are indices into the vector that Bind returns, from kImage = 0 to kThreads = 12. A
  // parameter added here but not at the same place in RenderSignature would shift the later ones
  // without a compile error.
  kImage,
  kSwivel,
  kTilt,
  kDistance,
  kSpecular,
  kPreview,
  kQuality,
  kCanvas,
  kFrame,
  kAt,
  kBackground,
  kChannels,
  kThreads,
};

// Shared by render() and Session.render(); the name passed in tells them apart. The 1 matches the
// single parameter that stands before the * in kRenderDoc, and the empty object marks image as
// having no default. Names, order and defaults have to agree with the first line of both
// docstrings, which is what inspect.signature() shows.
Signature RenderSignature(const char* function) {
  const py::object none = py::none();
  return Signature(function, 1,
                   {{"image", py::object()},
                    {"swivel", py::float_(0.0)},
                    {"tilt", py::float_(0.0)},
                    {"distance", py::float_(0.0)},
                    {"specular", py::bool_(false)},
                    {"preview", py::bool_(false)},
                    {"quality", py::str("high")},
                    {"canvas", none},
                    {"frame", none},
                    {"at", none},
                    {"background", none},
                    {"channels", py::str("RGBA")},
                    {"threads", none}});
}

// ---- Settings
// -----------------------------------------------------------------

// The control's raw value: the nearest 16.16 number, if the effect accepts
// it.
int32_t ControlOf(const py::handle& value, const std::string& name,
                  const standin::ParamList& params, int32_t index,
                  int32_t type) {
  const double number = NumberOf(value, name);
  const standin::ParamRecord& param =
      frontend::ExpectParam(params, index, type, name);
  try {
    return frontend::ToFixed(number, name, param);
  } catch (const std::invalid_argument&) {
    // The ends of the accepted range are found by asking for the accepted numbers nearest to minus
    // and plus infinity. For an angle that takes any 16.16 number the upper end is (2^31 - 1) /
    // 65536, shown as 32767.99998, as in the message for swivel=1e+09.
    constexpr double kEndless = std::numeric_limits<double>::infinity();
    throw Refused(
        name, NumberText(number),
        "accepts " +
            frontend::FixedText(frontend::NearestAccepted(-kEndless, param)) +
            " to " +
            frontend::FixedText(frontend::NearestAccepted(kEndless, param)));
  }
}

int32_t QualityOf(const py::handle& value) {
  const std::string quality = TextOf(value, "quality", "'draft' or 'high'");
  if (quality == "draft") {
    return 0;
  }
  if (quality == "high") {
    return 1;
  }
  throw Refused("quality", py::repr(value), "accepts 'draft' or 'high'");
}

// Both ends are included. The comparison is made in 64 bits, so callers test a number here before
// they narrow it to 32 bits.
bool Within(int64_t value, int64_t low, int64_t high) {
  return value >= low && value <= high;
}

std::string RangeText(int64_t low, int64_t high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

// Each edge is held to the reach limit first, then the edges are compared with one another, and
// only then are they narrowed to 32 bits.
ExtentRect CanvasOf(const py::handle& value) {
  const Wholes edges =
      WholesOf(value, 4, "canvas", "(left, top, right, bottom) whole numbers");
  const std::vector<int64_t>& e = edges.numbers;
  for (const int64_t edge : e) {
    if (!Within(edge, -frontend::kMaxCanvasReach, frontend::kMaxCanvasReach)) {
      throw Refused(
          "canvas", edges.text,
          "each edge from " +
              RangeText(-frontend::kMaxCanvasReach, frontend::kMaxCanvasReach) +
              " layer pixels");
    }
  }
  // Equal edges are refused as well, so a canvas holds at least one pixel: (10, 0, 10, 50) fails
  // because left equals right, while (10, 0, 11, 50) is one pixel wide.
  if (e[0] >= e[2] || e[1] >= e[3]) {
    throw Refused("canvas", edges.text,
                  "left must lie below right and top below bottom");
  }
  return ExtentRect{static_cast<int32_t>(e[0]), static_cast<int32_t>(e[1]),
                    static_cast<int32_t>(e[2]), static_cast<int32_t>(e[3])};
}

frontend::FrameSize FrameOf(const py::handle& value) {
  const Wholes sides =
      WholesOf(value, 2, "frame", "(width, height) whole numbers");
  const int64_t width = sides.numbers[0];
  const int64_t height = sides.numbers[1];
  if (!Within(width, 1, frontend::kMaxFrameSide) ||
      !Within(height, 1, frontend::kMaxFrameSide)) {
    throw Refused(
        "frame", sides.text,
        "each side from " + RangeText(1, frontend::kMaxFrameSide) + " pixels");
  }
  // The sides have passed their own limit by now, 30000 each as kRenderDoc gives it, so the 64-bit
  // product is at most 900,000,000 and cannot overflow.
  if (width * height > frontend::kMaxFramePixels) {
    throw Refused("frame", sides.text,
                  "more than " + std::to_string(frontend::kMaxFramePixels) +
                      " pixels in all");
  }
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

frontend::Placement PlacementOf(const py::handle& value, bool framed) {
  // Parsed before the test for a frame, so a malformed value is reported as such even when frame
  // is absent, and the message about the missing frame can quote the numbers.
  const Wholes place = WholesOf(value, 2, "at", "(x, y) whole numbers");
  if (!framed) {
    throw Refused("at", place.text,
                  "needs frame=(width, height), the frame it places the layer "
                  "in");
  }
  for (const int64_t coordinate : place.numbers) {
    if (!Within(coordinate, -frontend::kMaxPlacement,
                frontend::kMaxPlacement)) {
      throw Refused(
          "at", place.text,
          "x and y each from " +
              RangeText(-frontend::kMaxPlacement, frontend::kMaxPlacement) +
              " pixels, where the layer's top-left corner lies in the frame");
    }
  }
  return {static_cast<int32_t>(place.numbers[0]),
          static_cast<int32_t>(place.numbers[1])};
}

PixelARGB8 BackgroundOf(const py::handle& value) {
  const std::string text =
      TextOf(value, "background", "a colour name or '#RRGGBB'");
  const std::optional<PixelARGB8> colour = frontend::ColourFromText(text);
  // An empty optional means the text was not understood as a colour. The message quotes the repr
  // of the value, which shows quotes and stray spaces.
  if (!colour) {
    throw Refused("background", py::repr(value),
                  "accepts '#RRGGBB', '#AARRGGBB' or a name: transparent, "
                  "black, white, grey, red, green, blue");
  }
  return *colour;
}

int ThreadsOf(const py::handle& value) {
  const OptionalWhole threads =
      OptionalWholeOf(value, "threads", "a whole number or None");
  if (!threads.given) {
    // None becomes 0, which a RenderRequest reads as all cores. A caller cannot pass that 0
    // directly: the range below starts at 1, so threads=0 is refused.
    return 0;
  }
  if (!Within(threads.value, 1, standin::kMaxThreads)) {
    throw Refused("threads", std::to_string(threads.value),
                  "accepts 1 to " + std::to_string(standin::kMaxThreads));
  }
  return static_cast<int>(threads.value);
}

// The request the arguments describe, each checked against the effect's own
// definitions or the host's limits. Throws TypeError or ValueError naming
// the argument.
RenderRequest RequestFor(const std::vector<py::object>& arguments,
                         const standin::ParamList& params,
                         const NamedOrder& order) {
  RenderRequest request;
  // The three numeric controls are sent with each request, even at their default of 0.0. They
  // travel as raw 16.16 numbers: swivel=30 becomes 30 * 65536 = 1966080.
  request.values[PARAM_SWIVEL] = ControlOf(arguments[kSwivel], "swivel", params,
                                           PARAM_SWIVEL, PARAM_TYPE_ANGLE);
  request.values[PARAM_TILT] =
      ControlOf(arguments[kTilt], "tilt", params, PARAM_TILT, PARAM_TYPE_ANGLE);
  request.values[PARAM_DISTANCE] =
      ControlOf(arguments[kDistance], "distance", params, PARAM_DISTANCE,
                PARAM_TYPE_SLIDER);
  // A checkbox left off keeps the effect's own default.
  const std::pair<size_t, int32_t> checkboxes[] = {{kSpecular, PARAM_SPECULAR},
                                                   {kPreview, PARAM_PREVIEW}};
  // The effect's definition is looked up only for a checkbox that is switched on. One left off
  // adds no entry to the values and needs no matching definition.
  for (const auto& [argument, index] : checkboxes) {
    const char* name = argument == kSpecular ? "specular" : "preview";
    if (SwitchOf(arguments[argument], name)) {
      frontend::ExpectParam(params, index, PARAM_TYPE_CHECKBOX, name);
      request.values[index] = 1;
    }
  }
  request.quality = QualityOf(arguments[kQuality]);
  const bool framed = !arguments[kFrame].is_none();
  if (framed) {
    request.frame = FrameOf(arguments[kFrame]);
  }
  if (!arguments[kCanvas].is_none()) {
    // The canvas is parsed before the clash with frame is reported, so a malformed canvas gets its
    // own message first. Both arguments would set the extent offered to the effect, hence only one
    // may be given.
    const ExtentRect canvas = CanvasOf(arguments[kCanvas]);
    if (framed) {
      throw Refused("canvas", py::repr(arguments[kCanvas]),
                    "not with frame=, which gives the extent the host offers");
    }
    request.canvas = canvas;
  }
  if (!arguments[kAt].is_none()) {
    request.at = PlacementOf(arguments[kAt], framed);
  }
  if (!arguments[kBackground].is_none()) {
    request.background = BackgroundOf(arguments[kBackground]);
  }
  request.order = order.order;
  request.threads = ThreadsOf(arguments[kThreads]);
  return request;
}

// ---- Sessions
// -----------------------------------------------------------------

std::shared_ptr<const Plugin> LoadedPlugin() {
  // Runs with the GIL held, because it sets a Python exception directly. Throwing
  // error_already_set then carries that PluginError out to the caller.
  try {
    return SharedPlugin();
  } catch (const LoadError& e) {
    PyErr_SetString(Errors().plugin.ptr(), e.what());
    throw py::error_already_set();
  }
}

std::unique_ptr<EffectSession> StartSession() {
  // Loading comes before the GIL is released, since a failure there raises a Python error. If the
  // start itself throws StartFailed, unwinding takes the GIL back, and TranslateErrors later turns
  // it into PluginError.
  const std::shared_ptr<const Plugin> plugin = LoadedPlugin();
  const py::gil_scoped_release released;
  return std::make_unique<EffectSession>(plugin);
}

// Needs the GIL, as it creates Python objects. The pixels are moved into the array, so the picture
// is used up by this call.
py::tuple PictureAndOrigin(RenderedPicture picture) {
  const py::tuple origin = py::make_tuple(picture.originX, picture.originY);
  return py::make_tuple(ArrayOf(std::move(picture.pixels)), origin);
}

// The bound arguments' picture, checked before any effect is started.
PixelView LayerOf(const std::vector<py::object>& arguments, NamedOrder& order) {
  // order is an output: the caller needs it again for the request. The true admits "RGB" and "BGR"
  // for the layer. The returned view points into the array held by arguments, so that vector must
  // stay alive as long as the view is used.
  order = OrderOf(arguments[kChannels], true);
  return ViewOf(arguments[kImage], "image", order);
}

py::tuple RenderWith(EffectSession& session,
                     const std::vector<py::object>& arguments) {
  NamedOrder order;
  const PixelView layer = LayerOf(arguments, order);
  const RenderRequest request = RequestFor(arguments, session.params(), order);
  RenderedPicture picture;
  {
    // Inside this block no Python object is touched: the request holds plain values, and the view
    // reads memory that arguments keeps alive. The block ends before the result is wrapped,
    // because making the array and tuple needs the GIL again; an exception from Render takes it
    // back too.
    const py::gil_scoped_release released;
    picture = session.Render(layer, request);
  }
  return PictureAndOrigin(std::move(picture));
}

py::tuple RenderOnce(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> arguments =
      RenderSignature("render").Bind(args, kwargs);
  NamedOrder order;
  // The view is dropped and RenderWith makes it again. This pass makes a wrong image or channel
  // name fail before the library is loaded; the controls have to wait, since they are checked
  // against the definitions of a started effect.
  LayerOf(arguments, order);  // the picture first: it needs no effect
  const std::unique_ptr<EffectSession> session = StartSession();
  return RenderWith(*session, arguments);
}

py::tuple RenderInSession(EffectSession& session, const py::args& args,
                          const py::kwargs& kwargs) {
  // The bound arguments are a temporary that lives until the whole call expression ends, so the
  // image stays referenced throughout the render.
  return RenderWith(session,
                    RenderSignature("Session.render").Bind(args, kwargs));
}

void CloseSession(EffectSession& session) {
  // Close() waits for a render that is under way in another thread. Waiting with the GIL held
  // would stop the other Python threads for that time.
  const py::gil_scoped_release released;
  session.Close();
}

// The definitions as plain values: 16.16 numbers as floats (exact).
py::list ParamsOf(const standin::ParamList& params) {
  // Indexed by parameter number, with an unused slot 0 for the input layer. The assertion below
  // stops the build if a constant moves, which would otherwise pair keywords with the wrong
  // parameters.
  static constexpr const char* kKeywords[] = {
      nullptr, "swivel", "tilt", "distance", "specular", "preview"};
  static_assert(PARAM_SWIVEL == 1 && PARAM_TILT == 2 && PARAM_DISTANCE == 3 &&
                PARAM_SPECULAR == 4 && PARAM_PREVIEW == 5);
  py::list list;
  // Starts at 1 to pass over the input layer, so list position 0 holds the entry whose "index" is
  // 1.
  for (size_t i = 1; i < params.size(); ++i) {
    const standin::ParamRecord& param = params.at(i);
    const HostParam& p = param.record;
    py::dict entry;
    entry["index"] = i;
    entry["name"] = param.label();
    // The table has six slots, so a parameter numbered 6 or higher is still listed but gets None,
    // as no render() argument sets it.
    entry["keyword"] = i < std::size(kKeywords) ? py::str(kKeywords[i])
                                                : py::object(py::none());
    entry["type"] = frontend::ParamTypeName(p.type);
    // Each type keeps its default in a different field: defaultValue for a slider, value for an
    // angle, checkboxDefault for a checkbox. Any other type is listed with only the four entries
    // above.
    if (p.type == PARAM_TYPE_SLIDER) {
      entry["default"] = frontend::FixedValue(p.defaultValue);
      entry["accepted"] = py::make_tuple(frontend::FixedValue(p.acceptedMin),
                                         frontend::FixedValue(p.acceptedMax));
      entry["slider"] = py::make_tuple(frontend::FixedValue(p.sliderMin),
                                       frontend::FixedValue(p.sliderMax));
      entry["precision"] = p.precision;
      entry["display_flags"] = p.displayFlags;
    } else if (p.type == PARAM_TYPE_ANGLE) {
      entry["default"] = frontend::FixedValue(p.value);
    } else if (p.type == PARAM_TYPE_CHECKBOX) {
      entry["default"] = p.checkboxDefault != 0;
      entry["text"] = param.checkboxText;
    }
    list.append(entry);
  }
  return list;
}

// ---- Files
// --------------------------------------------------------------------

// A path as Python's own open() takes it: str, bytes or os.PathLike, in
// the file system's encoding; a NUL would end the name early, so it is
// refused as open() refuses it.
std::filesystem::path PathOf(const py::handle& path) {
  // os.fsencode does the conversion and raises TypeError itself for an object that is not a path;
  // that error passes through unchanged.
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  // The conversion keeps the full length of the bytes object, so a NUL inside it survives to be
  // found below.
  const std::string bytes = encoded;
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte");
  }
  return std::filesystem::path(bytes);
}

py::array ReadPng(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> arguments =
      Signature("read_png", 1,
                {{"path", py::object()}, {"channels", py::str("RGBA")}})
          .Bind(args, kwargs);
  const std::filesystem::path file = PathOf(arguments[0]);
  // The false leaves out "RGB" and "BGR": the array returned has four channels whatever the file
  // holds.
  const NamedOrder order = OrderOf(arguments[1], false);
  OwnedPixels pixels;
  try {
    // Released only for reading and decoding. When LoadImage throws, this guard is destroyed
    // before the handler runs, so the handler holds the GIL that PyErr_SetString needs. The pixels
    // are declared outside the block so that they outlast it.
    const py::gil_scoped_release released;
    pixels = PixelsOf(pictures::LoadImage(file), order.order);
  } catch (const pictures::ImageError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
  return ArrayOf(std::move(pixels));
}

// Where the layer's pixel (0, 0) lies in a picture, as render() gives it.
std::pair<int32_t, int32_t> OriginOf(const py::handle& origin) {
  const Wholes place =
      WholesOf(origin, 2, "origin", "(x, y) whole numbers or None");
  // One above the smallest 32-bit number, because WritePng negates the coordinates: -(-2147483647)
  // fits, but -(-2147483648) would overflow.
  constexpr int64_t kLow = std::numeric_limits<int32_t>::min() + 1;
  constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
  for (const int64_t coordinate : place.numbers) {
    if (!Within(coordinate, kLow, kHigh)) {
      throw Refused("origin", place.text,
                    "x and y each from " + RangeText(kLow, kHigh));
    }
  }
  return {static_cast<int32_t>(place.numbers[0]),
          static_cast<int32_t>(place.numbers[1])};
}

void WritePng(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> arguments =
      Signature("write_png", 3,
                {{"path", py::object()},
                 {"picture", py::object()},
                 {"origin", py::none()},
                 {"channels", py::str("RGBA")}})
          .Bind(args, kwargs);
  // The arguments are indexed in the order of the list above: path 0, picture 1, origin 2,
  // channels 3. All of them are checked before the file is touched.
  const std::filesystem::path file = PathOf(arguments[0]);
  const NamedOrder order = OrderOf(arguments[3], true);
  const PixelView view = ViewOf(arguments[1], "picture", order);
  pictures::EncodeSettings encode;
  if (!arguments[2].is_none()) {
    // The file says where the picture lies on the layer's grid.
    const auto [x, y] = OriginOf(arguments[2]);
    // The sign turns because the point of view does: origin is the layer's corner seen from the
    // picture, the offset is the picture's corner seen from the layer. An origin of (12, 5) gives
    // an offset of (-12, -5).
    encode.offset = {-x, -y};
  }
  try {
    // The view reads the array that arguments still holds, so it stays valid without the GIL. As
    // in ReadPng, the GIL is back before either handler sets its error.
    const py::gil_scoped_release released;
    pictures::SavePicture(ImageFrom(view), file, encode);
  } catch (const pictures::ImageError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  } catch (const pictures::OutputError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

// ---- Exceptions
// ---------------------------------------------------------------

py::handle NewError(py::module_& module, const char* name, const char* doc) {
  // The part before the dot becomes the type's __module__, so tracebacks show orvane.RenderError
  // and not the extension's own name. With RuntimeError as base, an except clause for RuntimeError
  // catches both types.
  const std::string qualified = std::string("orvane.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc,
                                             PyExc_RuntimeError, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  // The module's attribute keeps a reference; this one is never given up.
  module.attr(name) = py::handle(type);
  return type;
}

// pybind11 calls this with the GIL held for a C++ exception that leaves a bound function. Types
// without a handler here escape again and go on to the next translator; the std::logic_error of a
// closed session becomes RuntimeError that way. Both types handled here derive from
// std::runtime_error and would otherwise arrive as plain RuntimeError too.
void TranslateErrors(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const FrameRefused& e) {
    // The instance is made first so that code and message can be attached before it is raised.
    // PyErr_SetObject takes its own reference, so the local one may go.
    const py::object error = Errors().render(e.what());
    error.attr("code") = e.code;
    error.attr("message") = e.message;
    PyErr_SetObject(Errors().render.ptr(), error.ptr());
  } catch (const StartFailed& e) {
    PyErr_SetString(Errors().plugin.ptr(), e.what());
  }
}

// ---- Documentation
// ------------------------------------------------------------ Each function's
// docstring begins with its signature in the form Python's own built-in
// functions use ("name(...)\n--\n\n"), so that help() and inspect.signature()
// show the real parameters.

constexpr const char* kModuleDoc =
    R"(Orvane: the perspective card effect for NumPy pictures.

The module hosts the Orvane effect library as the orvane tool does (the same
stand-in host, the same checks, the same pixels) and renders pictures given
as NumPy arrays of dtype uint8 and shape (H, W, 4): RGBA rows, straight
alpha, as the tool reads PNG files. channels="BGRA" (or "BGR", "RGB" for
pictures without alpha) takes other channel orders, such as OpenCV's.

    import orvane
    card = orvane.read_png("card.png")
    picture, origin = orvane.render(card, swivel=30, tilt=-20, specular=True)
    orvane.write_png("turned.png", picture, origin)

Angles are in degrees. picture is the effect's own box around the turned
card, and origin (x, y) is where the layer's pixel (0, 0) lies in it (it
may lie outside the picture): picture[v + y, u + x] lies over the place
of the layer's pixel (u, v), an untouched card's pixel stays there. With frame=(width, height) the picture has that size,
the layer centred in it or at=(x, y). For sequences, a Session keeps the
effect started and the layer (with the table that area sampling builds
from it) from one frame to the next while the picture stays the same.

Wrong arguments raise TypeError or ValueError naming the argument
("swivel=1e+09: accepts -32768 to 32767.99998"); a frame the effect refuses
raises RenderError. Renders release the GIL, so sessions in several
threads render in parallel.)";

// Nothing ties this first line to RenderSignature: a changed parameter or default has to be
// changed in both places, and in kSessionRenderDoc as well.
constexpr const char* kRenderDoc =
    R"(render($module, image, *, swivel=0.0, tilt=0.0, distance=0.0, specular=False, preview=False, quality='high', canvas=None, frame=None, at=None, background=None, channels='RGBA', threads=None)
--

Renders one frame of the effect over image, as `orvane render` does.

image       numpy.ndarray of dtype uint8, shape (H, W, 4) (or (H, W, 3)
            with channels "RGB" or "BGR"), C-contiguous; straight alpha
swivel      the turn about the vertical axis, in degrees
tilt        the turn about the horizontal axis, in degrees
distance    Distance to Image, in the effect's units (0 to 100 on its
            slider; it accepts -30000 to 30000): moves the card away from
            (positive) or towards the viewer
specular    show the specular highlight
preview     draw the preview wireframe instead of the picture
quality     'high' (filtered samples) or 'draft' (point samples)
canvas      (left, top, right, bottom) in layer pixels: the extent the host
            offers the effect, which cuts its box to it (None: unlimited)
frame       (width, height), each 1 to 30000: a composition frame of that
            size, as the tool's --frame; the effect's box is pasted into
            the cleared frame (None: the picture is the effect's own box)
at          (x, y) with frame: where the layer's top-left corner lies in
            the frame, in pixels, as the tool's --at (None: centred)
background  the host's fill colour: '#RRGGBB', '#AARRGGBB', 'transparent'
            (None), 'black', 'white', 'grey', 'red', 'green' or 'blue'
channels    the order of image's channels: 'RGBA', 'BGRA' (OpenCV's),
            'RGB' or 'BGR' (opaque); the picture comes back in the same
            order with alpha ('RGBA' or 'BGRA'), as cv2.imwrite takes it
threads     rows rendered at once, 1 to 4096 (None: all cores)

Returns (picture, origin): picture a new (H, W, 4) uint8 array; origin the
(x, y) where the layer's pixel (0, 0) lies in picture, in picture pixels
(picture[v + y, u + x] lies over the place of the layer's pixel (u, v)),
as `orvane render --json` reports it. With frame, origin is the layer's place in the
frame. Values are checked against the effect's own definitions (see
params()). RenderError when the effect or the host refuses the frame,
PluginError when the effect library cannot be loaded or started.)";

constexpr const char* kSessionDoc = R"(Session()

The effect started once for many renders: frames of a sequence, or the
renders of an interactive tool. The layer given last is kept, with the
table that area sampling builds from it, while the next render's image
holds the same pixels (they are compared on each call, so an array changed
in place is seen). A session renders one frame at a time; calls from
several threads wait for one another, and several sessions render in
parallel (each render releases the GIL). Usable as a context manager, which
closes it.)";

constexpr const char* kSessionInitDoc = R"(__init__($self)
--

Starts the effect in a session of its own. PluginError when the effect
library cannot be loaded or started.)";

constexpr const char* kSessionRenderDoc =
    R"(render($self, image, *, swivel=0.0, tilt=0.0, distance=0.0, specular=False, preview=False, quality='high', canvas=None, frame=None, at=None, background=None, channels='RGBA', threads=None)
--

The same as orvane.render(), in this session: angles in degrees; returns
(picture, origin), origin the (x, y) where the layer's pixel (0, 0) lies in
picture.)";

constexpr const char* kCloseDoc = R"(close($self)
--

Shuts the effect down; later renders raise RuntimeError. Closing again does
nothing.)";

constexpr const char* kParamsDoc = R"(params($module)
--

The effect's parameter definitions after the input layer, as `orvane info`
shows them: a list of dicts, each with the index, name, keyword (the
render() argument that sets it), type ('angle', 'slider' or 'checkbox') and
default; a slider also its accepted range, slider range, precision and
display flags; a checkbox its text. Values are in the parameter's unit
(degrees for angles, the effect's units for sliders).)";

constexpr const char* kReadPngDoc =
    R"(read_png($module, path, *, channels='RGBA')
--

Reads a picture file as the tool reads its input (PNG, JPEG, BMP or TGA),
with the tool's size limits: an (H, W, 4) uint8 array, straight alpha,
opaque where the file has no alpha, its channels in the order channels
names ('RGBA', or 'BGRA' as OpenCV keeps them). path is a str, bytes or
os.PathLike. OSError when the file cannot be read.)";

constexpr const char* kWritePngDoc =
    R"(write_png($module, path, picture, origin=None, *, channels='RGBA')
--

Writes a uint8 picture as a PNG file, as the tool writes its output
(through a temporary file, so that a failure leaves no partial file).
picture is (H, W, 4), or (H, W, 3) with channels 'RGB' or 'BGR' (written
opaque); channels names its order ('RGBA', 'BGRA', 'RGB' or 'BGR'). With
origin, the (x, y) that render() gives with the picture, the file also
says where the layer lies in it (the oFFs chunk, as the tool writes it), so
that the file is the tool's byte for byte. OSError when it cannot be
written.)";

constexpr const char* kSampleCardDoc = R"(sample_card($module)
--

The tool's built-in sample card, which `orvane render` renders when given
no input: an (H, W, 4) uint8 RGBA array.)";

constexpr const char* kPluginPathDoc = R"(plugin_path($module)
--

The effect library this module loads: the one in the package's folder,
links resolved.)";

constexpr const char* kRenderErrorDoc =
    "The effect or the host refused a frame. str() says so with the "
    "effect's words; code is the effect's result code (0 when the host "
    "refused) and message the effect's (or the host's) own words, empty "
    "when it gave none.";

constexpr const char* kPluginErrorDoc =
    "The effect library cannot be loaded or started; the message names the "
    "file.";

// ---- Bindings
// -----------------------------------------------------------------

void DefineSession(py::module_& module) {
  // The class uses pybind11's default holder, std::unique_ptr, which is the type StartSession
  // returns. An EffectSession cannot be copied or moved, so the factory has to hand over a
  // pointer.
  py::class_<EffectSession> session(module, "Session", kSessionDoc);
  session
      .def(py::init([](const py::args& args, const py::kwargs& kwargs) {
             // Binding against an empty signature puts stray arguments through the same check as
             // in the other functions, before an effect is started.
             Signature("Session", 0, {}).Bind(args, kwargs);
             return StartSession();
           }),
           kSessionInitDoc)
      .def("render", &RenderInSession, kSessionRenderDoc)
      .def("close", &CloseSession, kCloseDoc)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](EffectSession& effect, const py::args&) {
        CloseSession(effect);
      });
  // pybind11 would name the extension module here; this makes the class appear as orvane.Session.
  session.attr("__module__") = "orvane";
}

}  // namespace
}  // namespace orvane::python

PYBIND11_MODULE(_orvane, module) {
  using namespace orvane::python;
  // The option holds for as long as this object lives, so it has to be declared before the first
  // definition. Otherwise pybind11 would put its own signature in front of each docstring, and
  // inspect.signature() could no longer read the one written there.
  py::options options;
  options.disable_function_signatures();  // each docstring begins with it
  module.doc() = kModuleDoc;
  module.attr("__version__") = ORVANE_VERSION;
  Errors().render = NewError(module, "RenderError", kRenderErrorDoc);
  Errors().plugin = NewError(module, "PluginError", kPluginErrorDoc);
  // pybind11 tries later translators first, so this one sees the exceptions before the built-in
  // one makes them RuntimeError.
  py::register_exception_translator(TranslateErrors);

  module.def("render", &RenderOnce, kRenderDoc);
  DefineSession(module);
  module.def(
      "params",
      [] {
        // A session is started just to obtain the definitions. ParamsOf turns them into Python
        // values before the session is destroyed at the end of the lambda.
        const std::unique_ptr<EffectSession> session = StartSession();
        return ParamsOf(session->params());
      },
      kParamsDoc);
  module.def("read_png", &ReadPng, kReadPngDoc);
  module.def("write_png", &WritePng, kWritePngDoc);
  module.def(
      "sample_card",
      [] {
        return ArrayOf(PixelsOf(orvane::pictures::MakeSampleCard(), kRgba));
      },
      kSampleCardDoc);
  module.def(
      "plugin_path", [] { return ModulePluginPath().string(); },
      kPluginPathDoc);
  // A function added above needs its name in this list too, or it will report the extension module
  // as its home.
  for (const char* name : {"render", "params", "read_png", "write_png",
                           "sample_card", "plugin_path"}) {
    module.attr(name).attr("__module__") = "orvane";
  }
}
