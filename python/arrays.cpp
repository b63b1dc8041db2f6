/*
 * Carries pictures between NumPy and C++ without copying pixels. OrderOf turns the channels
 * argument into a channel order, ViewOf uses that order to check an input array and describe its
 * memory, and ArrayOf gives finished pixels to NumPy together with their ownership. Where the
 * mistake in a refused array is recognised, the message also says how to convert it.
 */
#include "python/arrays.h"

#include <array>
#include <cstdint>

#include "frontend/pictures/image_io.h"
#include "python/arguments.h"

namespace orvane::python {
namespace {

// ShapeHint builds names from these: the first three letters of a name must be the matching order
// without alpha, and those letters plus A the one with it.
const std::array<NamedOrder, 4> kOrders{{
    {"RGBA", kRgba},
    {"BGRA", kBgra},
    {"RGB", kRgb},
    {"BGR", kBgr},
}};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// How to bring an array of another dtype to uint8, for the message.
std::string ConversionOf(const py::dtype& dtype, const std::string& name) {
  if (dtype.kind() == 'f') {
    return ": scale and round, e.g. numpy.round(numpy.clip(" + name +
           ", 0, 1) * 255).astype(numpy.uint8) for values from 0 to 1";
  }
  // Must come before the general integer case, which would advise clipping at 255. Dividing by 257
  // maps the top exactly: 65535 / 257 = 255.
  if (dtype.kind() == 'u' && dtype.itemsize() == 2) {
    return ": e.g. numpy.round(" + name +
           " / 257).astype(numpy.uint8) for values from 0 to 65535";
  }
  if (dtype.kind() == 'b') {
    return ": e.g. " + name + ".astype(numpy.uint8) * 255";
  }
  if (dtype.kind() == 'u' || dtype.kind() == 'i') {
    return ": e.g. numpy.clip(" + name +
           ", 0, 255).astype(numpy.uint8) for values from 0 to 255";
  }
  return "";
}

// What a picture of another shape is, and how to make it one, for the
// message; "" for shapes that are no picture.
std::string ShapeHint(const py::array& array, const NamedOrder& order,
                      const std::string& name) {
  const bool alpha = order.order.HasAlpha();
  const std::string opaque = order.name.substr(0, 3);
  if (array.ndim() == 2) {
    return " is one channel (grey): numpy.dstack((" + name + ", " + name +
           ", " + name + ")) with channels=" + Quoted(alpha ? "RGB" : opaque) +
           " makes it a picture";
  }
  if (array.ndim() != 3) {
    return "";
  }
  if (alpha && array.shape(2) == 3) {
    const std::string other =
        opaque == "RGB" ? "'BGR' for OpenCV's order" : "'RGB'";
    return " has no alpha: pass channels=" + Quoted(opaque) + " (or " + other +
           ") to take it as opaque, or add an alpha channel: "
           "numpy.dstack((" +
           name + ", numpy.full(" + name + ".shape[:2], 255, numpy.uint8)))";
  }
  if (!alpha && array.shape(2) == 4) {
    return " has four channels: channels=" + Quoted(order.name) +
           " takes three; pass channels=" + Quoted(order.name + "A") +
           " for a picture with alpha";
  }
  return "";
}

}  // namespace

NamedOrder OrderOf(const py::handle& value, bool withoutAlpha) {
  const std::string name = "channels";
  const std::string given =
      TextOf(value, name, "'RGBA', 'BGRA', 'RGB' or 'BGR'");
  // The match is case-sensitive. When withoutAlpha is false, RGB and BGR are refused although they
  // are known names.
  for (const NamedOrder& order : kOrders) {
    if (given == order.name && (withoutAlpha || order.order.HasAlpha())) {
      return order;
    }
  }
  throw Refused(name, py::repr(value),
                withoutAlpha ? "accepts 'RGBA', 'BGRA' (OpenCV's order), "
                               "'RGB' or 'BGR'"
                             : "accepts 'RGBA' or 'BGRA' (OpenCV's order)");
}

// The result points into the array's own memory and the reference taken here ends on return, so
// the caller must keep the object alive while it uses the view.
PixelView ViewOf(const py::handle& object, const std::string& name,
                 const NamedOrder& order) {
  const int32_t channels = order.order.channels;
  const std::string form = "(H, W, " + std::to_string(channels) + ")";
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(name + ": expected a numpy.ndarray of shape " + form +
                         " and dtype uint8, got " + TypeName(object));
  }
  const auto array = py::reinterpret_borrow<py::array>(object);
  const py::dtype dtype = array.dtype();
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    throw py::type_error(name + ": dtype " +
                         py::cast<std::string>(dtype.attr("name")) +
                         ", expected uint8" + ConversionOf(dtype, name));
  }
  // ndim is tested first because shape(2) exists only with three axes or more.
  if (array.ndim() != 3 || array.shape(2) != channels) {
    const std::string shape = py::str(object.attr("shape"));
    const std::string hint = ShapeHint(array, order, name);
    if (!hint.empty()) {
      throw py::value_error(name + ": shape " + shape + hint);
    }
    throw py::value_error(name + ": expected shape " + form + ", " +
                          order.name + " rows, got " + shape);
  }
  // The view carries no row stride, so rows must lie back to back. A crop to some of the columns
  // or a flip such as a[:, :, ::-1] fails here.
  if ((array.flags() & py::array::c_style) == 0) {
    throw py::value_error(
        name +
        ": the array is not C-contiguous (pass numpy.ascontiguousarray of it)");
  }
  const py::ssize_t height = array.shape(0);
  const py::ssize_t width = array.shape(1);
  using orvane::pictures::kMaxImagePixels;
  using orvane::pictures::kMaxImageSide;
  // Arrays with an empty side stop here. The side tests run before the product, which is widened
  // to 64 bits, and they also bound the casts to int32_t below.
  if (width < 1 || height < 1 || width > kMaxImageSide ||
      height > kMaxImageSide || int64_t{width} * height > kMaxImagePixels) {
    throw py::value_error(
        name + ": " + std::to_string(width) + " x " + std::to_string(height) +
        " pixels; a picture has 1 to " + std::to_string(kMaxImageSide) +
        " pixels a side and at most " + std::to_string(kMaxImagePixels) +
        " in all");
  }
  return {static_cast<const uint8_t*>(array.data()),
          static_cast<int32_t>(width), static_cast<int32_t>(height),
          order.order};
}

py::array ArrayOf(OwnedPixels pixels) {
  uint8_t* data = pixels.data.get();
  // The capsule is made before the release: if making it throws, pixels still frees the buffer.
  // Afterwards the capsule frees it with delete[], so the buffer must come from new[].
  const py::capsule owner(
      data, [](void* bytes) { delete[] static_cast<uint8_t*>(bytes); });
  pixels.data.release();  // the capsule owns it now
  // Passing owner as the base makes NumPy refer to data instead of copying it, and keeps the
  // buffer alive until the last array using it is gone.
  return py::array_t<uint8_t>(
      {py::ssize_t{pixels.height}, py::ssize_t{pixels.width},
       py::ssize_t{pixels.order.channels}},
      data, owner);
}

}  // namespace orvane::python
