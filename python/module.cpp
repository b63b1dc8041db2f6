// The Python module orvane: NumPy pictures rendered through the effect,
// which the stand-in host loads and drives as the tool does. Arguments are
// checked here with the GIL held; renders run with it released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "python/effect_session.h"
#include "python/pixels.h"
#include "standin/loader/utf8_path.h"
#include "tool/cli/commands.h"
#include "tool/cli/composition.h"
#include "tool/cli/host_options.h"
#include "tool/cli/param_values.h"
#include "tool/image/image_io.h"
#include "tool/image/output_file.h"
#include "tool/image/picture_format.h"
#include "tool/image/sample_card.h"

#ifndef ORVANE_VERSION
// Stands in when the build defines no version; it becomes the module's __version__.
#define ORVANE_VERSION "unknown"
#endif

namespace py = pybind11;

namespace standin::python {
namespace {

constexpr int kMaxThreads = 4096;  // as the tool's --threads

// The module's exception types, made on import; the module keeps them.
struct ErrorTypes {
  // Bare handles own no reference, so destroying the static at process exit touches no Python
  // object, even if the interpreter has already gone.
  py::handle render;
  py::handle plugin;
};
ErrorTypes& Errors() {
  static ErrorTypes types;
  return types;
}

// The short name without its module, so a NumPy array reads "ndarray" in the messages.
std::string TypeName(const py::handle& object) {
  return py::str(py::type::handle_of(object).attr("__name__"));
}

// ---- Pictures in ------------------------------------------------------------

// The array's pixels, if it is an H x W x 4 uint8 array in C order within
// the tool's picture limits; the array must outlive the view.
RgbaView ViewOf(const py::handle& object, const std::string& name) {
  // Nothing is converted: a list of rows is refused, since an array made from it here would be
  // gone before the view is read.
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(name +
                         ": expected a numpy.ndarray of shape (H, W, 4) and "
                         "dtype uint8, got " +
                         TypeName(object));
  }
  // This reference ends with the function. The pointer returned stays good because the caller
  // still holds the object.
  const auto array = py::reinterpret_borrow<py::array>(object);
  const py::dtype dtype = array.dtype();
  // The kind rules out bool ('b') and int8 ('i'), which also have one byte per item.
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    throw py::type_error(name + ": expected dtype uint8, got " +
                         py::cast<std::string>(dtype.attr("name")));
  }
  // The number of dimensions is tested first, because shape(2) throws on an array with fewer than
  // three.
  if (array.ndim() != 3 || array.shape(2) != 4) {
    throw py::value_error(name + ": expected shape (H, W, 4), RGBA rows, got " +
                          std::string(py::str(object.attr("shape"))));
  }
  // The view is given a pointer, a width and a height but no stride, so the rows must follow one
  // another without gaps. A slice such as a[:, ::2] fails here.
  if ((array.flags() & py::array::c_style) == 0) {
    throw py::value_error(
        name +
        ": the array is not C-contiguous (pass numpy.ascontiguousarray of it)");
  }
  const py::ssize_t height = array.shape(0);
  const py::ssize_t width = array.shape(1);
  // Both sides are bounded before they are multiplied and before they are narrowed to 32 bits
  // below. An empty array, such as one of shape (0, 5, 4), is refused here as well.
  if (width < 1 || height < 1 || width > tool::kMaxImageSide ||
      height > tool::kMaxImageSide ||
      int64_t{width} * height > tool::kMaxImagePixels) {
    throw py::value_error(
        name + ": " + std::to_string(width) + " x " + std::to_string(height) +
        " pixels; a picture has 1 to " + std::to_string(tool::kMaxImageSide) +
        " pixels a side and at most " + std::to_string(tool::kMaxImagePixels) +
        " in all");
  }
  return {static_cast<const uint8_t*>(array.data()),
          static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// ---- Pictures out -----------------------------------------------------------

// An H x W x 4 array that takes over the pixels' memory.
py::array ArrayOf(RgbaPixels pixels) {
  uint8_t* data = pixels.data.get();
  // The capsule is made while pixels still owns the memory: if making it throws, the memory is
  // freed once, by pixels. After the release below, the capsule frees it, even if the array cannot
  // be created. The delete[] requires that the memory came from new[].
  const py::capsule owner(
      data, [](void* bytes) { delete[] static_cast<uint8_t*>(bytes); });
  pixels.data.release();  // the capsule owns it now
  // Because a base object is passed, the array uses the memory in place and keeps the capsule
  // alive; without one, pybind11 would copy the pixels.
  return py::array_t<uint8_t>(
      {py::ssize_t{pixels.height}, py::ssize_t{pixels.width}, py::ssize_t{4}},
      data, owner);
}

py::tuple PictureAndOrigin(RenderedPicture picture) {
  const py::tuple origin = py::make_tuple(picture.originX, picture.originY);
  return py::make_tuple(ArrayOf(std::move(picture.pixels)), origin);
}

// ---- Settings ---------------------------------------------------------------

// What the keywords of a render give, as they came.
struct RenderArguments {
  // Both render entry points fill these fields by position, and they all have the same type, so a
  // swapped pair would still compile. Keep the order equal to that of the initialiser lists in
  // RenderOnce and RenderInSession.
  py::object swivel;
  py::object tilt;
  py::object distance;
  py::object specular;
  py::object preview;
  py::object quality;
  py::object canvas;
  py::object frame;
  py::object background;
  py::object threads;
};

// A float, or anything that converts to one as float() does, but text.
double NumberOf(const py::handle& value, const std::string& name) {
  // float() would parse text, turning "30" into 30.0, so text is refused by type first. An object
  // with just __index__ is accepted because float() falls back on it. Only the kind of value is
  // checked here, not its range.
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
      !(py::hasattr(value, "__float__") || py::hasattr(value, "__index__"))) {
    throw py::type_error(name + ": expected a number, got " + TypeName(value));
  }
  return py::cast<double>(
      py::float_(py::reinterpret_borrow<py::object>(value)));
}

// True or False; whole numbers (NumPy's booleans among them) by their truth.
bool SwitchOf(const py::handle& value, const std::string& name) {
  // Python gives nearly everything a truth value, and the string "False" would count as true.
  // Text, floats and None have no __index__ and are refused here.
  if (!py::isinstance<py::bool_>(value) && !py::hasattr(value, "__index__")) {
    throw py::type_error(name + ": expected True or False, got " +
                         TypeName(value));
  }
  // Any whole number is reduced to its truth: 0 gives false, 2 gives true.
  return py::cast<bool>(py::bool_(py::reinterpret_borrow<py::object>(value)));
}

std::string TextOf(const py::handle& value, const std::string& name,
                   const std::string& form) {
  // The form completes the message: quality=1 gives "quality: expected 'draft' or 'high', got
  // int".
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(name + ": expected " + form + ", got " +
                         TypeName(value));
  }
  return py::cast<std::string>(value);
}

// A whole number (an int, or what converts to one as operator.index()
// does) as an int.
py::object WholeOf(const py::handle& value) {
  // PyNumber_Index returns a new reference, which is taken over here, or null with a Python error
  // set, which the throw below carries on. The result stays a Python int, so callers can compare
  // numbers of any size before they narrow them.
  auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!whole) {
    throw py::error_already_set();
  }
  return whole;
}

// A keyword given as the tool's text, or as a sequence of `count` whole
// numbers that the text would hold, joined by separator.
std::string OptionText(const py::handle& value, size_t count,
                       const std::string& separator, const std::string& form,
                       const std::string& name) {
  // Text is passed on unread; the parser that receives it decides whether it is valid. Sequences
  // are turned into the same text, so both forms go through one set of checks.
  if (py::isinstance<py::str>(value)) {
    return py::cast<std::string>(value);
  }
  const auto refuse = [&] {
    return py::type_error(name + ": expected " + form + ", got " +
                          TypeName(value));
  };
  // A bytes object is a sequence of whole numbers too: b"abcd" would otherwise pass as the canvas
  // 97,98,99,100.
  if (!py::isinstance<py::sequence>(value) ||
      py::isinstance<py::bytes>(value)) {
    throw refuse();
  }
  const auto items = py::reinterpret_borrow<py::sequence>(value);
  if (items.size() != count) {
    throw refuse();
  }
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const py::object item = items[i];
    // Floats have no __index__, so (640.0, 480) is refused rather than rounded.
    if (!py::hasattr(item, "__index__")) {
      throw refuse();
    }
    // The separator goes before each item but the first: (1920, 1080) with "x" gives "1920x1080".
    // The item is converted to a whole number before it is printed, so an object with its own
    // str() cannot put other text into the result.
    text += (i == 0 ? "" : separator) + std::string(py::str(WholeOf(item)));
  }
  return text;
}

int32_t QualityOf(const py::handle& value) {
  // The match is exact and case-sensitive, so "High" is refused with a ValueError, while a value
  // that is not text gives a TypeError.
  const std::string quality = TextOf(value, "quality", "'draft' or 'high'");
  if (quality == "draft") {
    return 0;
  }
  if (quality == "high") {
    return 1;
  }
  throw py::value_error("--quality '" + quality + "': draft or high");
}

int ThreadsOf(const py::handle& threads) {
  // None becomes 0, which the request reads as all cores. An explicit 0 is refused below, where
  // the range starts at 1.
  if (threads.is_none()) {
    return 0;
  }
  // Python's bool has __index__ as well, so threads=True would pass as one thread without this
  // test.
  if (py::isinstance<py::bool_>(threads) ||
      !py::hasattr(threads, "__index__")) {
    throw py::type_error("threads: expected a whole number or None, got " +
                         TypeName(threads));
  }
  const py::object count = WholeOf(threads);
  // The comparison is between Python ints: 10**30 gets the range message instead of failing in the
  // cast to int below.
  if (count < py::int_(1) || count > py::int_(kMaxThreads)) {
    throw py::value_error("--threads " + std::string(py::str(count)) +
                          ": from 1 to " + std::to_string(kMaxThreads));
  }
  return py::cast<int>(count);
}

// The request the arguments describe, checked as the tool checks its
// options: the effect's values against its own definitions. Throws
// ValueError (std::invalid_argument) with the tool's message, or TypeError.
RenderRequest RequestFor(const RenderArguments& arguments,
                         const ParamList& params) {
  // The order of the steps decides which error a call with several bad values gets: first the
  // kinds of the five effect values, then their check against the definitions, then quality,
  // canvas, frame, background and threads.
  tool::RenderOptions options;
  options.swivel = NumberOf(arguments.swivel, "swivel");
  options.tilt = NumberOf(arguments.tilt, "tilt");
  options.distance = NumberOf(arguments.distance, "distance");
  options.specular = SwitchOf(arguments.specular, "specular");
  options.preview = SwitchOf(arguments.preview, "preview");
  // The request holds plain C++ values and no Python objects, which is what lets the render use it
  // with the GIL released.
  RenderRequest request;
  request.values = tool::ParamValues(options, params);
  request.quality = QualityOf(arguments.quality);
  // Kept outside the block because the message about a canvas given together with a frame quotes
  // it, in its text form even when a tuple was given.
  std::string canvasText;
  if (!arguments.canvas.is_none()) {
    canvasText =
        OptionText(arguments.canvas, 4, ",",
                   "(left, top, right, bottom) or 'L,T,R,B'", "canvas");
    request.canvas = tool::ParseCanvas(canvasText);
  }
  if (!arguments.frame.is_none()) {
    const std::string frame = OptionText(arguments.frame, 2, "x",
                                         "(width, height) or 'WxH'", "frame");
    // The canvas has to be handled before this test. A frame of the wrong type is reported before
    // the clash, but a frame text that does not parse is reported after it.
    if (request.canvas) {
      throw py::value_error(
          "--canvas " + canvasText +
          ": --frame already gives the extent the host offers");
    }
    request.frame = tool::ParseFrameSize(frame);
  }
  // None leaves the request's default, transparent black.
  if (!arguments.background.is_none()) {
    request.background = tool::ParseColour(
        TextOf(arguments.background, "background", "a colour name or #RRGGBB"),
        "--background");
  }
  request.threads = ThreadsOf(arguments.threads);
  return request;
}

// ---- Sessions ---------------------------------------------------------------

std::shared_ptr<const Plugin> LoadedPlugin() {
  // TranslateErrors does not handle LoadError, so it is turned into PluginError here. That needs
  // the GIL, which StartSession therefore releases only after this call.
  try {
    return SharedPlugin();
  } catch (const LoadError& e) {
    PyErr_SetString(Errors().plugin.ptr(), e.what());
    throw py::error_already_set();
  }
}

std::unique_ptr<EffectSession> StartSession() {
  const std::shared_ptr<const Plugin> plugin = LoadedPlugin();
  // Starting the effect needs no Python objects. If the constructor throws StartFailed, unwinding
  // takes the GIL back before the exception reaches the translator.
  const py::gil_scoped_release released;
  return std::make_unique<EffectSession>(plugin);
}

py::tuple RenderWith(EffectSession& session, const py::handle& image,
                     const RenderArguments& arguments) {
  // The view points into the array's own memory, which the render reads without the GIL. The image
  // argument keeps the array alive until the call returns.
  const RgbaView layer = ViewOf(image, "image");
  // A closed session is noticed only in Render, so bad arguments are reported first. The
  // definitions can still be read after a close.
  const RenderRequest request = RequestFor(arguments, session.params());
  RenderedPicture picture;
  {
    // The block ends before the result is converted, because PictureAndOrigin creates Python
    // objects and needs the GIL again. The picture is declared outside so that it outlives the
    // block.
    const py::gil_scoped_release released;
    picture = session.Render(layer, request);
  }
  return PictureAndOrigin(std::move(picture));
}

// The definitions as plain values: 16.16 numbers as floats (exact).
py::list ParamsOf(const ParamList& params) {
  // Indexed by parameter index; slot 0 belongs to the input layer, which has no keyword. The
  // assertion below stops the build if the tool's indices no longer match this order.
  static constexpr const char* kKeywords[] = {
      nullptr, "swivel", "tilt", "distance", "specular", "preview"};
  static_assert(tool::kSwivelIndex == 1 && tool::kTiltIndex == 2 &&
                tool::kDistanceIndex == 3 && tool::kSpecularIndex == 4 &&
                tool::kPreviewIndex == 5);
  py::list list;
  // Starts after the input layer at index 0, so the list's first entry has index 1.
  for (size_t i = 1; i < params.size(); ++i) {
    const ParamRecord& param = params.at(i);
    const HostParam& p = param.record;
    py::dict entry;
    entry["index"] = i;
    entry["name"] = param.label();
    // The table has six entries, so a definition at index 6 or above is listed with the keyword
    // None.
    entry["keyword"] = i < std::size(kKeywords) ? py::str(kKeywords[i])
                                                : py::object(py::none());
    entry["type"] = tool::ParamTypeName(p.type);
    // The type decides which fields of the record are read, as each of the three keeps its default
    // in a different one. A definition of another type gets just the four entries above.
    if (p.type == PARAM_TYPE_SLIDER) {
      // As an example of the 16.16 form, a raw 98304 is 98304 / 65536 = 1.5.
      entry["default"] = tool::FixedValue(p.defaultValue);
      entry["accepted"] = py::make_tuple(tool::FixedValue(p.acceptedMin),
                                         tool::FixedValue(p.acceptedMax));
      entry["slider"] = py::make_tuple(tool::FixedValue(p.sliderMin),
                                       tool::FixedValue(p.sliderMax));
      entry["precision"] = p.precision;
      entry["display_flags"] = p.displayFlags;
    } else if (p.type == PARAM_TYPE_ANGLE) {
      entry["default"] = tool::FixedValue(p.value);
    } else if (p.type == PARAM_TYPE_CHECKBOX) {
      entry["default"] = p.checkboxDefault != 0;
      entry["text"] = param.checkboxText;
    }
    list.append(entry);
  }
  return list;
}

// ---- Files ------------------------------------------------------------------

std::filesystem::path PathOf(const py::handle& path) {
  // os.fspath takes str, bytes and path objects such as pathlib.Path, and raises TypeError itself
  // for anything else. A bytes path gets through it and is refused below.
  const py::object text = py::module_::import("os").attr("fspath")(path);
  if (!py::isinstance<py::str>(text)) {
    throw py::type_error("expected a path as str, got " + TypeName(text));
  }
  // The text is UTF-8 at this point; a path built directly from a narrow string would be read in
  // the system's code page on Windows.
  return PathFromUtf8(py::cast<std::string>(text));
}

py::array ReadPng(const py::handle& path) {
  const std::filesystem::path file = PathOf(path);
  RgbaPixels pixels;
  try {
    // Must stay inside the try block: unwinding destroys it and so takes the GIL back before the
    // handler sets the Python error.
    const py::gil_scoped_release released;
    pixels = RgbaOf(tool::LoadImage(file));
  } catch (const tool::ImageError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
  return ArrayOf(std::move(pixels));
}

// Where the layer's pixel (0, 0) lies in a picture, as render() gives it.
std::pair<int32_t, int32_t> OriginOf(const py::handle& origin) {
  const auto refuse = [&] {
    return py::type_error(
        "origin: expected (x, y) whole numbers or None, got " +
        TypeName(origin));
  };
  if (!py::isinstance<py::sequence>(origin) ||
      py::isinstance<py::str>(origin) || py::isinstance<py::bytes>(origin)) {
    throw refuse();
  }
  const auto items = py::reinterpret_borrow<py::sequence>(origin);
  // The size is tested first, so that a shorter sequence is refused here and items[1] is never
  // read past its end.
  if (items.size() != 2 || !py::hasattr(items[0], "__index__") ||
      !py::hasattr(items[1], "__index__")) {
    throw refuse();
  }
  const py::object x = WholeOf(items[0]);
  const py::object y = WholeOf(items[1]);
  // The lowest 32-bit value is left out because WritePng negates both numbers: -(-2147483648) does
  // not fit in an int32_t, while -(-2147483647) does.
  const py::int_ low(std::numeric_limits<int32_t>::min() + 1);
  const py::int_ high(std::numeric_limits<int32_t>::max());
  if (x < low || x > high || y < low || y > high) {
    throw py::value_error("origin (" + std::string(py::str(x)) + ", " +
                          std::string(py::str(y)) +
                          "): each from -2147483647 to 2147483647");
  }
  return {py::cast<int32_t>(x), py::cast<int32_t>(y)};
}

void WritePng(const py::handle& path, const py::handle& picture,
              const py::handle& origin) {
  // Path, picture and origin are all checked before anything is written, so a bad argument leaves
  // an existing file as it was.
  const std::filesystem::path file = PathOf(path);
  const RgbaView view = ViewOf(picture, "picture");
  tool::EncodeSettings encode;
  if (!origin.is_none()) {
    // The file says where the picture lies on the layer's grid.
    const auto [x, y] = OriginOf(origin);
    // The origin is the layer's position in the picture and the file stores the picture's position
    // on the layer, hence the signs: origin (40, 25) is stored as (-40, -25). Without an origin
    // the offset keeps its default.
    encode.offset = {-x, -y};
  }
  try {
    // Covers the conversion as well as the encoding and writing, since none of them touches a
    // Python object. As in ReadPng, it has to end before a handler runs.
    const py::gil_scoped_release released;
    tool::SavePicture(ImageFromRgba(view), file, encode);
  } catch (const tool::ImageError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  } catch (const tool::OutputError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

// ---- Exceptions -------------------------------------------------------------

py::handle NewError(py::module_& module, const char* name, const char* doc) {
  // Python requires the dotted form and takes the part before the dot as the exception's
  // __module__.
  const std::string qualified = std::string("orvane.") + name;
  // With RuntimeError as the base, a caller's "except RuntimeError" catches both of the module's
  // errors and also the one for a closed session.
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc,
                                             PyExc_RuntimeError, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  // The module's attribute keeps a reference; this one is never given up.
  module.attr(name) = py::handle(type);
  return type;
}

void TranslateErrors(std::exception_ptr thrown) {
  try {
    // An exception that matches no handler below leaves this function, and pybind11 passes it to
    // the next translator. That is how std::invalid_argument becomes ValueError and the
    // std::logic_error of a closed session becomes RuntimeError.
    std::rethrow_exception(std::move(thrown));
  } catch (const FrameRefused& e) {
    // An instance is built by hand because code and message have to be set on it; PyErr_SetString
    // would carry the text alone.
    const py::object error = Errors().render(e.what());
    error.attr("code") = e.code;
    error.attr("message") = e.message;
    PyErr_SetObject(Errors().render.ptr(), error.ptr());
  } catch (const StartFailed& e) {
    PyErr_SetString(Errors().plugin.ptr(), e.what());
  }
}

// ---- Documentation ----------------------------------------------------------

constexpr const char* kModuleDoc =
    R"(Orvane: the perspective card effect for NumPy pictures.

The module hosts the Orvane effect library as the orvane tool does (the same
stand-in host, the same checks, the same pixels) and renders pictures given as
NumPy arrays of shape (H, W, 4) and dtype uint8: RGBA rows, straight alpha,
as the tool reads PNG files.

    import orvane
    card = orvane.read_png("card.png")
    picture, origin = orvane.render(card, swivel=30, tilt=20, specular=True)
    orvane.write_png("turned.png", picture, origin)

picture is the effect's own box around the turned card and origin (x, y)
where the layer's pixel (0, 0) lies in it, as `orvane render` reports it.
With frame=(width, height) the picture has that size, the layer centred in
it. For sequences, a Session keeps the effect started and the layer (with
the table that area sampling builds from it) from one frame to the next
while the picture stays the same.

Bad values raise ValueError with the tool's message (naming the tool's
option); a frame the effect or the host refuses raises RenderError.
Renders release the GIL, so sessions in several threads render in
parallel.)";

// The signature in the first line is written by hand, as pybind11's own are turned off. It has to
// agree with the names and defaults in DefineRender.
constexpr const char* kRenderDoc =
    R"(render(image, swivel=0.0, tilt=0.0, distance=0.0, specular=False, preview=False, quality="high", canvas=None, frame=None, background=None, threads=None) -> (picture, origin)

Renders one frame of the effect over image, as `orvane render` does.

image      numpy.ndarray (H, W, 4), dtype uint8, C-contiguous: RGBA, straight
           alpha (TypeError for another type or dtype, ValueError for another
           shape, a non-contiguous array or a picture over the tool's limits)
swivel     turn about the vertical axis, in degrees
tilt       turn about the horizontal axis, in degrees
distance   Distance to Image (the effect's slider)
specular   show the specular highlight
preview    draw the preview wireframe instead of the picture
quality    "high" (filtered samples) or "draft" (point samples)
canvas     (left, top, right, bottom) or "L,T,R,B": the extent the host
           offers, in layer pixels (None: unlimited)
frame      (width, height) or "WxH", each 1 to 30000: a composition frame
           of that size, as the tool's --frame, the layer centred in it;
           the frame is the extent offered and the effect's box is pasted
           into the cleared frame (None: the effect's own box)
background the host's fill colour: "#RRGGBB", "#AARRGGBB", "transparent"
           (None), "black", "white", "grey", "red", "green" or "blue"
threads    rows rendered at once, 1 to 4096 (None: all cores)

Returns (picture, origin): picture a new (H, W, 4) uint8 array, origin the
(x, y) position of the layer's pixel (0, 0) in it. Values are checked
against the effect's own definitions (see params()); ValueError carries the
tool's message. RenderError when the effect or the host refuses the frame,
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

// Repeats the signature of kRenderDoc, so a changed keyword or default has to be changed in both.
constexpr const char* kSessionRenderDoc =
    R"(render(image, swivel=0.0, tilt=0.0, distance=0.0, specular=False, preview=False, quality="high", canvas=None, frame=None, background=None, threads=None) -> (picture, origin)

The same as orvane.render(), in this session.)";

constexpr const char* kCloseDoc = R"(close()

Shuts the effect down; later renders raise RuntimeError. Closing again does
nothing.)";

constexpr const char* kParamsDoc = R"(params() -> list of dict

The effect's parameter definitions after the input layer, as `orvane info`
shows them: for each, its index, name, keyword (the render() argument that
sets it), type ("angle", "slider" or "checkbox") and default; a slider also
its accepted range, slider range, precision and display flags; a checkbox
its text. Values are in the parameter's unit (degrees, slider units).)";

constexpr const char* kReadPngDoc = R"(read_png(path) -> numpy.ndarray

Reads a picture file as the tool reads its input (PNG, JPEG, BMP or TGA),
with the tool's size limits: an (H, W, 4) uint8 array of RGBA rows, straight alpha,
opaque where the file has no alpha. OSError when it cannot.)";

constexpr const char* kWritePngDoc = R"(write_png(path, picture, origin=None)

Writes an (H, W, 4) uint8 RGBA array as a PNG file, as the tool writes its
output (through a temporary file, so that a failure leaves no partial
file). With origin, the (x, y) that render() gives with the picture, the
file also says where the layer lies in it (the oFFs chunk, as the tool
writes it), so that the file is the tool's byte for byte. OSError when it
cannot be written.)";

constexpr const char* kSampleCardDoc = R"(sample_card() -> numpy.ndarray

The tool's built-in sample card, which `orvane render` renders when given
no input.)";

constexpr const char* kPluginPathDoc = R"(plugin_path() -> str

The effect library this module loads: beside the module (a build tree),
else in the installed plug-in folder relative to it.)";

constexpr const char* kRenderErrorDoc =
    "The effect or the host refused a frame. str() is the tool's message; "
    "code is the effect's result code (0 when the host refused) and message "
    "the effect's (or the host's) own words, empty when it gave none.";

constexpr const char* kPluginErrorDoc =
    "The effect library cannot be loaded or started; the message names the "
    "file.";

// ---- Bindings ---------------------------------------------------------------

py::tuple RenderOnce(const py::object& image, py::object swivel,
                     py::object tilt, py::object distance, py::object specular,
                     py::object preview, py::object quality, py::object canvas,
                     py::object frame, py::object background,
                     py::object threads) {
  // Called for its checks alone: the view is dropped, and RenderWith makes its own.
  ViewOf(image, "image");  // the picture first: it needs no effect
  // Each call starts an effect of its own and drops it on return, while the loaded library stays
  // for the process. The remaining arguments are checked after the start, because that needs the
  // effect's definitions.
  const std::unique_ptr<EffectSession> session = StartSession();
  return RenderWith(*session, image,
                    {std::move(swivel), std::move(tilt), std::move(distance),
                     std::move(specular), std::move(preview),
                     std::move(quality), std::move(canvas), std::move(frame),
                     std::move(background), std::move(threads)});
}

py::tuple RenderInSession(EffectSession& session, const py::object& image,
                          py::object swivel, py::object tilt,
                          py::object distance, py::object specular,
                          py::object preview, py::object quality,
                          py::object canvas, py::object frame,
                          py::object background, py::object threads) {
  // The session comes from the Python object the method is called on, so no effect is started here
  // and the layer kept from the last call can be used again.
  return RenderWith(session, image,
                    {std::move(swivel), std::move(tilt), std::move(distance),
                     std::move(specular), std::move(preview),
                     std::move(quality), std::move(canvas), std::move(frame),
                     std::move(background), std::move(threads)});
}

// Defines a render function, with the keywords and defaults of both.
template <typename Scope, typename Function>
void DefineRender(Scope& scope, Function function, const char* doc) {
  // The names follow the parameter order of both functions after the image; pybind11 adds the
  // session argument of the method itself. The defaults become Python objects here and pass
  // through the same checks as values given by a caller.
  scope.def("render", function, doc, py::arg("image"), py::arg("swivel") = 0.0,
            py::arg("tilt") = 0.0, py::arg("distance") = 0.0,
            py::arg("specular") = false, py::arg("preview") = false,
            py::arg("quality") = "high", py::arg("canvas") = py::none(),
            py::arg("frame") = py::none(), py::arg("background") = py::none(),
            py::arg("threads") = py::none());
}

void CloseSession(EffectSession& session) {
  // Close may have to wait for a render in another thread. Holding the GIL during that wait would
  // stop the other Python threads too.
  const py::gil_scoped_release released;
  session.Close();
}

}  // namespace
}  // namespace standin::python

PYBIND11_MODULE(orvane, module) {
  using namespace standin::python;
  // The setting lasts as long as this object, so it has to live until the last definition below.
  py::options options;
  options.disable_function_signatures();  // each docstring begins with it
  module.doc() = kModuleDoc;
  module.attr("__version__") = ORVANE_VERSION;
  // Both types are stored before any bound function can be called, since LoadedPlugin and
  // TranslateErrors use the handles without testing them.
  Errors().render = NewError(module, "RenderError", kRenderErrorDoc);
  Errors().plugin = NewError(module, "PluginError", kPluginErrorDoc);
  // pybind11 tries the translator registered last first, so this one sees FrameRefused and
  // StartFailed before the built-in one, which would make them plain RuntimeErrors.
  py::register_exception_translator(TranslateErrors);

  DefineRender(module, &RenderOnce, kRenderDoc);

  py::class_<EffectSession> session(module, "Session", kSessionDoc);
  // The factory returns a unique_ptr, which is the class's default holder, so Python takes over
  // the session and destroys it with the object.
  session.def(py::init(&StartSession));
  DefineRender(session, &RenderInSession, kSessionRenderDoc);
  // For the with statement, __enter__ hands back the same Python object, so no second session
  // appears. __exit__ accepts the three exception arguments and ignores them; it returns None, so
  // an exception raised in the block goes on after the session is closed.
  session.def("close", &CloseSession, kCloseDoc)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](EffectSession& effect, const py::args&) {
        CloseSession(effect);
      });

  module.def(
      "params",
      [] {
        // An effect is started just to ask for its definitions. ParamsOf copies them into Python
        // values before the session is destroyed on return.
        const std::unique_ptr<EffectSession> session = StartSession();
        return ParamsOf(session->params());
      },
      kParamsDoc);
  module.def("read_png", &ReadPng, kReadPngDoc, py::arg("path"));
  module.def("write_png", &WritePng, kWritePngDoc, py::arg("path"),
             py::arg("picture"), py::arg("origin") = py::none());
  // The card is made anew on each call, so a caller can change the array without altering what the
  // next call returns.
  module.def(
      "sample_card",
      [] { return ArrayOf(RgbaOf(standin::tool::MakeSampleCard())); },
      kSampleCardDoc);
  // Works out the path without loading anything, so it can still name the file when the library
  // there cannot be loaded.
  module.def(
      "plugin_path", [] { return ModulePluginPath().string(); },
      kPluginPathDoc);
}
