#include "standin/services/params.h"

#include <new>

#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"

namespace standin {

int32_t AddParam(EffectRef effect, int32_t index, const HostParam* param) {
  if (effect == nullptr) {
    return kErrBadArgument;
  }
  try {
    return effect->params.Add(index, param);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
}

}  // namespace standin
