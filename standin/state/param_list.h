// The controls of one effect as the host received them: the layer first, then
// each added record in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_api.h"

namespace standin {

// A record as the host keeps it: the checkbox text is the host's own copy
// and record.checkboxText points at it.
struct ParamRecord {
  ParamRecord() = default;
  ParamRecord(const ParamRecord&) = delete;  // record points into this object
  ParamRecord& operator=(const ParamRecord&) = delete;

  HostParam record{};
  std::string checkboxText;

  std::string label() const;  // the label field up to its terminator
};

class ParamList {
 public:
  ParamList();  // holds the input layer's record

  // index -1 (or the current count) appends; any other index is refused.
  int32_t Add(int32_t index, const HostParam* param);
  size_t size() const { return records_.size(); }
  const ParamRecord& at(size_t index) const { return *records_.at(index); }

 private:
  std::vector<std::unique_ptr<ParamRecord>> records_;
};

}  // namespace standin
