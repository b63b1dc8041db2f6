#include "standin/services/string_service.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"

namespace standin {
namespace {

// Static storage, so the pointer handed to the effect stays valid even when there is no table
// behind it.
const char kEmpty[] = "";

}  // namespace

int32_t CreateStringTable(void** slot, int32_t /*tableId*/) {
  const CallContext* call = CurrentCall();
  // The slot works both ways: on entry it points to the descriptor, on success it holds the
  // table's reference.
  if (slot == nullptr || *slot == nullptr || call == nullptr ||
      call->effect == nullptr) {
    return kErrBadArgument;
  }
  HostEffect& effect = *call->effect;
  if (effect.settings.failStringTables) {
    *slot = nullptr;
    return kErrRefused;
  }
  // Exceptions end here as error codes instead of passing into the effect. bad_alloc is caught
  // first because it is itself a std::exception. Either way the slot is set to null, so the
  // descriptor's address cannot be mistaken for a reference.
  try {
    const auto& descriptor = *static_cast<const StringTableDescriptor*>(*slot);
    std::vector<std::string> ignored;
    StringTable table = StringTable::FromDescriptor(
        descriptor, effect.settings.translations, &ignored);
    for (const std::string& key : ignored) {
      effect.warnings.push_back("translation of " + key +
                                " ignored: its % directives differ from the "
                                "default text's, or it holds a NUL character");
    }
    *slot = effect.stringTables.Add(std::move(table));
    return 0;
  } catch (const std::bad_alloc&) {
    *slot = nullptr;
    return kErrOutOfMemory;
  } catch (const std::exception& e) {
    effect.warnings.push_back(std::string("string table refused: ") + e.what());
    *slot = nullptr;
    return kErrBadArgument;
  }
}

const char* LookupString(void* table, int32_t index, int32_t, int32_t) {
  const CallContext* call = CurrentCall();
  if (call == nullptr || call->effect == nullptr) {
    return kEmpty;
  }
  const StringTable* found = call->effect->stringTables.Find(table);
  return found == nullptr ? kEmpty : found->Lookup(index);
}

int32_t DisposeStringTable(void** slot) {
  const CallContext* call = CurrentCall();
  if (slot == nullptr || call == nullptr || call->effect == nullptr) {
    return kErrBadArgument;
  }
  // An unknown reference leaves the slot as it was; a successful removal sets it to null, so
  // disposing of the same slot again returns an error.
  if (!call->effect->stringTables.Remove(*slot)) {
    return kErrBadArgument;
  }
  *slot = nullptr;
  return 0;
}

}  // namespace standin
