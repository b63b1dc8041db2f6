/*
 * Keeps private copies of the parameter records, with the layer record placed first by the
 * constructor, so the first added parameter gets index 1.
 */
#include "standin/state/param_list.h"

#include "standin/state/host_errors.h"

namespace standin {
namespace {

// Bounds the read of a text the effect points at.
constexpr size_t kMaxCheckboxText = 4096;

// A text with no terminator in its first 4096 bytes is cut there.
std::string CopyText(const char* text) {
  size_t length = 0;
  while (length < kMaxCheckboxText && text[length] != '\0') {
    ++length;
  }
  return std::string(text, length);
}

template <size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}

}  // namespace

std::string ParamRecord::label() const {
  size_t length = 0;
  while (length < HOST_LABEL_SIZE && record.label[length] != '\0') {
    ++length;
  }
  return std::string(record.label, length);
}

ParamList::ParamList() {
  auto layer = std::make_unique<ParamRecord>();
  layer->record.type = PARAM_TYPE_LAYER;
  records_.push_back(std::move(layer));
}

int32_t ParamList::Add(int32_t index, const HostParam* param) {
  // With only the layer present, -1 and 1 are accepted, while 0 and 2 are refused.
  if (param == nullptr ||
      (index != -1 && static_cast<size_t>(index) != records_.size())) {
    return kErrBadArgument;
  }
  auto copy = std::make_unique<ParamRecord>();
  copy->record = *param;
  Terminate(copy->record.label);
  Terminate(copy->record.sliderText[0]);
  Terminate(copy->record.sliderText[1]);
  copy->record.layer = PixelBuffer{};
  if (param->checkboxText != nullptr) {
    copy->checkboxText = CopyText(param->checkboxText);
    // The copied record still holds the caller's pointer; redirecting it to the owned text lets
    // the record outlive that buffer.
    copy->record.checkboxText = copy->checkboxText.c_str();
  }
  records_.push_back(std::move(copy));
  return 0;
}

}  // namespace standin
