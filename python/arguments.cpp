/*
 * Binds the arguments of a Python call to named slots and converts single values to C++ types,
 * raising TypeError or ValueError with messages that carry the argument's name. Bind fills the
 * slots in parameter order and checks no types; the converters do that, one value at a time. Whole
 * numbers pass through IndexValue and then Saturated, so an int too big for 64 bits arrives as a
 * limit value. Callers must hold the GIL.
 */
#include "python/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

#include "frontend/nearest_word.h"

namespace orvane::python {
namespace {

// A whole number as operator.index() gives it, if it is one (not a bool,
// which is a number to Python but never a count or a place).
py::object IndexValue(const py::handle& value) {
  // Python's bool derives from int and so has __index__, which is why it needs a test of its own.
  // The null object returned means not a whole number and leaves no Python exception set.
  if (py::isinstance<py::bool_>(value) || !py::hasattr(value, "__index__")) {
    return {};
  }
  auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    throw py::error_already_set();
  }
  return index;
}

// The int as an int64_t, saturated.
int64_t Saturated(const py::handle& index) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // -1 is also a real value, so only a pending exception marks failure. An int out of range
  // returns -1 with no exception but sets overflow: 2**70 gives 1 and becomes the int64_t maximum.
  if (number == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  // Beyond 64 bits: far outside every range, kept on its side.
  return overflow > 0   ? std::numeric_limits<int64_t>::max()
         : overflow < 0 ? std::numeric_limits<int64_t>::min()
                        : number;
}

}  // namespace

// positional must not exceed the number of parameters, because Bind uses it as the only bound on
// positions before writing to its slots.
Signature::Signature(std::string function, size_t positional,
                     std::vector<Parameter> parameters)
    : function_(std::move(function)),
      positional_(positional),
      parameters_(std::move(parameters)) {}

size_t Signature::IndexOf(const std::string& keyword) const {
  for (size_t i = 0; i < parameters_.size(); ++i) {
    if (keyword == parameters_[i].name) {
      return i;
    }
  }
  return parameters_.size();
}

std::vector<py::object> Signature::Bind(const py::args& args,
                                        const py::kwargs& kwargs) const {
  const std::string call = function_ + "()";
  if (args.size() > positional_) {
    throw py::type_error(call + " takes " + std::to_string(positional_) +
                         " positional argument" +
                         (positional_ == 1 ? "" : "s") + " but " +
                         std::to_string(args.size()) +
                         (args.size() == 1 ? " was" : " were") + " given");
  }
  // Null slots mean not given yet. None passed by the caller is a real object, so it fills its
  // slot and is not replaced by a default.
  std::vector<py::object> values(parameters_.size());
  for (size_t i = 0; i < args.size(); ++i) {
    values[i] = py::reinterpret_borrow<py::object>(args[i]);
  }
  for (const auto& [key, value] : kwargs) {
    const std::string keyword = py::str(key);
    const size_t index = IndexOf(keyword);
    if (index == parameters_.size()) {
      std::vector<std::string> names;
      for (const Parameter& parameter : parameters_) {
        names.emplace_back(parameter.name);
      }
      throw py::type_error(call + " got an unexpected keyword argument '" +
                           keyword + "'" + Suggestion(keyword, names));
    }
    if (values[index]) {
      throw py::type_error(call + " got multiple values for argument '" +
                           keyword + "'");
    }
    values[index] = py::reinterpret_borrow<py::object>(value);
  }
  for (size_t i = 0; i < parameters_.size(); ++i) {
    if (values[i]) {
      continue;
    }
    if (!parameters_[i].fallback) {
      throw py::type_error(call + " missing required argument '" +
                           parameters_[i].name + "'");
    }
    values[i] = parameters_[i].fallback;
  }
  return values;
}

std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& names) {
  // One slip passes even in a word of one to three letters; two need at least six, as 2 * 3
  // exceeds 5. A distance as long as the name itself would mean replacing all of it.
  const auto [best, bestDistance] = frontend::FindNearestWord(word, names);
  // Near enough: about one slip in three letters, and not a whole new word.
  if (best == nullptr || bestDistance == 0 ||
      bestDistance * 3 > std::max<size_t>(word.size(), 3) ||
      bestDistance >= best->size()) {
    return "";
  }
  return " (did you mean '" + *best + "'?)";
}

std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

std::string NumberText(double value) {
  // %g keeps six significant digits, so 1234567 reads 1.23457e+06: fit for messages, not for
  // reading the value back.
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

py::type_error Expected(const std::string& name, const std::string& form,
                        const py::handle& value) {
  return py::type_error(name + ": expected " + form + ", got " +
                        TypeName(value));
}

py::value_error Refused(const std::string& name, const std::string& shown,
                        const std::string& why) {
  return py::value_error(name + "=" + shown + ": " + why);
}

double NumberOf(const py::handle& value, const std::string& name) {
  // py::float_ would parse text such as '30', so text is turned away first. Bools pass as 0 or 1,
  // and nan and infinities pass too, leaving ranges to the caller.
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
      !(py::hasattr(value, "__float__") || py::hasattr(value, "__index__"))) {
    throw Expected(name, "a number", value);
  }
  return py::cast<double>(
      py::float_(py::reinterpret_borrow<py::object>(value)));
}

bool SwitchOf(const py::handle& value, const std::string& name) {
  if (!py::isinstance<py::bool_>(value) && !py::hasattr(value, "__index__")) {
    throw Expected(name, "True or False", value);
  }
  return py::cast<bool>(py::bool_(py::reinterpret_borrow<py::object>(value)));
}

std::string TextOf(const py::handle& value, const std::string& name,
                   const std::string& form) {
  if (!py::isinstance<py::str>(value)) {
    throw Expected(name, form, value);
  }
  return py::cast<std::string>(value);
}

Wholes WholesOf(const py::handle& value, size_t count, const std::string& name,
                const std::string& form) {
  // str and bytes are sequences to Python too, and the items of bytes are ints, so b'ab' would
  // otherwise pass as two numbers.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
      py::isinstance<py::bytes>(value)) {
    throw Expected(name, form, value);
  }
  const auto items = py::reinterpret_borrow<py::sequence>(value);
  if (items.size() != count) {
    throw Expected(name, form, value);
  }
  Wholes wholes;
  py::tuple indices(count);
  for (size_t i = 0; i < count; ++i) {
    py::object index = IndexValue(items[i]);
    if (!index) {
      throw Expected(name, form, value);
    }
    // Saturated must read index before the move below empties it. The tuple keeps the exact int,
    // so text shows the number in full even where numbers holds only a limit.
    wholes.numbers.push_back(Saturated(index));
    indices[i] = std::move(index);
  }
  wholes.text = py::repr(indices);
  return wholes;
}

OptionalWhole OptionalWholeOf(const py::handle& value, const std::string& name,
                              const std::string& form) {
  OptionalWhole result;
  if (value.is_none()) {
    return result;
  }
  const py::object index = IndexValue(value);
  if (!index) {
    throw Expected(name, form, value);
  }
  result.value = Saturated(index);
  result.given = true;
  return result;
}

}  // namespace orvane::python
