// NumPy arrays as the module's pictures: which arrays are taken (with a
// message saying how to convert those that are not), in which channel
// order, and the arrays the module gives back.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "python/pixels.h"

namespace orvane::python {

namespace py = pybind11;

// A channel order by its name: "RGBA", "BGRA", "RGB" or "BGR".
struct NamedOrder {
  std::string name;
  ChannelOrder order;
};

// The `channels` argument; withoutAlpha says whether "RGB" and "BGR" are
// taken. TypeError or ValueError naming the argument.
NamedOrder OrderOf(const py::handle& value, bool withoutAlpha);

// The array's pixels, if it is an H x W x channels uint8 array in C order
// within the tool's picture limits; the array must outlive the view. The
// message of a TypeError or ValueError names the argument and, for arrays
// that are pictures of another kind (float, 16-bit, grey, RGB), how to
// convert them.
PixelView ViewOf(const py::handle& object, const std::string& name,
                 const NamedOrder& order);

// An H x W x 4 array that takes over the pixels' memory.
py::array ArrayOf(OwnedPixels pixels);

}  // namespace orvane::python
