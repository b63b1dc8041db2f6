// A file or resource whose bytes do not hold what they should.
#pragma once

#include <stdexcept>

namespace standin {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace standin
