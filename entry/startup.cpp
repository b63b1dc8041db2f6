// Start-up, shut-down and the about box.
#include <cstring>

#include "entry/entry.h"
#include "params/params.h"

namespace {

constexpr uint64_t kGlobalDataSize = 8;
static_assert(sizeof(void*) != 8 || sizeof(GlobalData) == kGlobalDataSize);

// Reported to the host; each equals a property of the registration resource.
constexpr uint32_t kVersionWord = 0x200600;
constexpr uint32_t kOutFlags = 0x240;
constexpr uint32_t kOutFlags2 = 0x4000;

// The about text carries its own version numbers.
constexpr long kAboutMajor = 4;
constexpr long kAboutMinor = 0;

constexpr char kStartUpFailureText[] = "Orvane could not be initialized.";

GlobalData* GlobalBlock(HostHandle handle) {
  if (handle == nullptr || *handle == nullptr) {
    return nullptr;
  }
  return static_cast<GlobalData*>(*handle);
}

}  // namespace

int32_t WriteAboutText(HostCallInput* in, HostCallOutput* out,
                       HostParam** /*params*/, PixelBuffer* /*output*/) {
  // Without a string table there is nothing to show.
  if (GlobalBlock(in->globalData) == nullptr) {
    return 0;
  }
  in->utilities->sprintfFn(out->message, LookupText(in, TEXT_ABOUT),
                           kAboutMajor, kAboutMinor);
  return 0;
}

int32_t StartUp(HostCallInput* in, HostCallOutput* out, HostParam** /*params*/,
                PixelBuffer* /*output*/) {
  // The host only reads the descriptor; the slot type is the host's.
  void* slot =
      const_cast<void*>(static_cast<const void*>(&kStringTableDescriptor));
  int32_t failure = in->interaction->createStringTable(&slot, STRING_TABLE_ID);
  if (failure == 0) {
    HostHandle handle = in->utilities->newHandle(kGlobalDataSize);
    if (handle != nullptr && *handle != nullptr) {
      GlobalData global = {slot};
      std::memcpy(*handle, &global, sizeof(global));
      out->globalData = handle;
      in->globalData = handle;
      out->version = kVersionWord;
      out->flags = kOutFlags;
      out->flags2 = kOutFlags2;
      return 0;
    }
    if (handle != nullptr) {
      in->utilities->disposeHandle(handle);
    }
    failure = ERR_OUT_OF_MEMORY;
  }

  // A slot still holding the descriptor was never turned into a table, so
  // there is nothing of the host's to dispose.
  if (slot != nullptr &&
      slot != static_cast<const void*>(&kStringTableDescriptor)) {
    in->interaction->disposeStringTable(&slot);
  }
  out->flags |= OUT_FLAG_SHOW_MESSAGE;
  in->utilities->strcpyFn(out->message, kStartUpFailureText);
  return failure;
}

int32_t ShutDown(HostCallInput* in, HostCallOutput* out, HostParam** /*params*/,
                 PixelBuffer* /*output*/) {
  // Nothing was set up, so there is nothing to release.
  const GlobalData* global = GlobalBlock(in->globalData);
  if (global == nullptr) {
    return 0;
  }
  void* slot = global->stringTable;
  in->interaction->disposeStringTable(&slot);

  if (GlobalData* held = GlobalBlock(out->globalData)) {
    held->stringTable = nullptr;
  }
  in->utilities->disposeHandle(in->globalData);
  out->globalData = nullptr;
  in->globalData = nullptr;
  return 0;
}
