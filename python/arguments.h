// The arguments of the module's functions as Python checks its own: bound
// to their names (TypeError for an unknown keyword, naming the nearest
// known one), then each converted with a message that names the argument
// as the caller wrote it (`swivel=1e+09: accepts ...`).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::python {

namespace py = pybind11;

// One parameter of a function: its name and, unless it is required, its
// default.
struct Parameter {
  const char* name;
  py::object fallback;  // null: required
};

// A function's parameters: the first `positional` may be given by position,
// the rest only by keyword.
class Signature {
 public:
  Signature(std::string function, size_t positional,
            std::vector<Parameter> parameters);

  // The value of every parameter, in order, the defaults filled in. Throws
  // TypeError in Python's words: too many positions, a missing or repeated
  // argument, an unknown keyword (with the nearest known one).
  std::vector<py::object> Bind(const py::args& args,
                               const py::kwargs& kwargs) const;

  const std::string& function() const { return function_; }

 private:
  size_t IndexOf(const std::string& keyword) const;

  std::string function_;  // as Python names it: "render", "Session.render"
  size_t positional_;
  std::vector<Parameter> parameters_;
};

// " (did you mean 'swivel'?)" for the name nearest to word, or "" when none
// is near enough to be a slip of the keys.
std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& names);

// The name of the value's type, as Python's messages give it.
std::string TypeName(const py::handle& value);

// A number as the messages write it ("30", "1e+09", "nan").
std::string NumberText(double value);

// TypeError "name: expected <form>, got <type>".
py::type_error Expected(const std::string& name, const std::string& form,
                        const py::handle& value);

// ValueError "name=<shown>: why".
py::value_error Refused(const std::string& name, const std::string& shown,
                        const std::string& why);

// A float, or anything that converts to one as float() does, but text.
double NumberOf(const py::handle& value, const std::string& name);

// True or False; whole numbers (NumPy's booleans among them) by their truth.
bool SwitchOf(const py::handle& value, const std::string& name);

// Text; TypeError naming the form expected otherwise.
std::string TextOf(const py::handle& value, const std::string& name,
                   const std::string& form);

// Whole numbers as given, and as messages show them.
struct Wholes {
  // Beyond 64 bits a number is kept on its side of every range.
  std::vector<int64_t> numbers;
  std::string text;  // the tuple of Python ints: "(0, 5)"
};

// A sequence of `count` whole numbers (ints, or what converts to one as
// operator.index() does), not text; TypeError naming the form otherwise.
Wholes WholesOf(const py::handle& value, size_t count, const std::string& name,
                const std::string& form);

// A whole number that is not a bool, or None (as 0 with given false).
struct OptionalWhole {
  bool given = false;
  int64_t value = 0;
};
OptionalWhole OptionalWholeOf(const py::handle& value, const std::string& name,
                              const std::string& form);

}  // namespace orvane::python
