// A small recording host for the entry and parameter tests: every callback
// logs what it was given, handles and string tables can be made to fail, and
// the string table answers with the text after "=" unless a translation is
// set for the index.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_api.h"

namespace fake {

// A string table as the host sees it. Its address is the reference the effect holds, so Host keeps
// each one behind a unique_ptr, where it stays put while the vector grows. Disposal only sets the
// flag: the record survives, which lets a test inspect it and lets a second disposal be noticed.
struct Table {
  std::vector<std::string> texts;
  bool disposed = false;
};

// One allocation handed to the effect. The storage outlives disposal, so tests can still look at
// the record afterwards, and its uint64_t elements keep the block aligned to eight bytes.
struct Handle {
  void* block = nullptr;  // the handle is the address of this pointer
  std::vector<uint64_t> storage;
  uint64_t size = 0;
  bool disposed = false;
  // Taken at the moment of disposal, which shows whether the effect cleared the start of the block
  // before giving it back.
  uint64_t firstWordAtDispose = 0;
};

// The arguments of one lookup exactly as received, together with the pointer that was answered.
struct Lookup {
  void* table;
  int32_t index;
  int32_t third;
  int32_t fourth;
  const char* returned;
};

// Both the address and a copy are kept: the copy holds the contents as they were during the call,
// even if the caller reuses the same HostParam for the next one.
struct Add {
  EffectRef effect;
  int32_t index;
  const HostParam* address;
  HostParam copy;
};

// What a failing create leaves in the slot: a new table, null, or the descriptor pointer the
// effect passed in. It has no effect while createResult is 0.
enum class CreateLeaves { TABLE, NULL_SLOT, DESCRIPTOR };

class Host;
// The callbacks are plain function pointers with no context argument, so they need a global way to
// find the host. A static inside an inline function gives one shared pointer even when several
// source files include this header.
inline Host*& Current() {
  static Host* current = nullptr;
  return current;
}

// One host for one test; the callbacks reach it through Current().
class Host {
 public:
  // The newest host receives the callbacks, so build a host only when the previous one is finished
  // with.
  Host() {
    Current() = this;
    // Filled by position, so the order must match the fields of HostInteraction.
    interaction = {AddParam, CreateStringTable, LookupString,
                   DisposeStringTable};
    // Clears the whole table first; an entry not assigned below stays null.
    utilities = {};
    utilities.sample = Sample;
    utilities.copy = Copy;
    utilities.fill = Fill;
    utilities.iterate = Iterate;
    utilities.newHandle = NewHandle;
    utilities.disposeHandle = DisposeHandle;
    // The standard math functions are overloaded, so a lambda picks the double version and
    // converts to the plain pointer that the table holds.
    utilities.ceilFn = [](double v) { return std::ceil(v); };
    utilities.cosFn = [](double v) { return std::cos(v); };
    utilities.floorFn = [](double v) { return std::floor(v); };
    utilities.fmodFn = [](double a, double b) { return std::fmod(a, b); };
    utilities.sinFn = [](double v) { return std::sin(v); };
    utilities.sqrtFn = [](double v) { return std::sqrt(v); };
    utilities.sprintfFn = Sprintf;
    utilities.strcpyFn = Strcpy;
    broker = {Acquire, Release};

    // Must come before the assignments below, which it would otherwise wipe out. It leaves
    // globalData null, the flags zero and the message empty.
    std::memset(&in, 0, sizeof(in));
    std::memset(&out, 0, sizeof(out));
    in.interaction = &interaction;
    in.utilities = &utilities;
    // Only the address matters: it is non-null and differs between living hosts, so a test can
    // check which effect reference arrived.
    in.effectRef = reinterpret_cast<EffectRef>(&effectIdentity);
    in.suiteBroker = &broker;
    in.layerWidth = 8;
    in.layerHeight = 8;
    in.downsampleXNum = 1;
    in.downsampleXDen = 1;
    in.downsampleYNum = 1;
    in.downsampleYDen = 1;
  }
  // From here on H() has nothing to refer to, so the effect must not call back once its host is
  // gone.
  ~Host() { Current() = nullptr; }
  // A copy would hold pointers to the original's tables in its call structure, and Current() would
  // not know about it.
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostInteraction interaction;
  HostUtilities utilities;
  SuiteBroker broker;
  HostCallInput in;
  HostCallOutput out;
  int effectIdentity = 0;

  // Knobs.
  int32_t createResult = 0;
  CreateLeaves createLeaves = CreateLeaves::TABLE;
  bool failNewHandle = false;
  int refuseAddNumber = 0;  // 1-based; 0 accepts all
  int32_t refuseAddCode = 0;
  // Applied while the string table is being created, so set these before start-up; later changes
  // do not reach an existing table.
  std::map<int32_t, std::string> translations;
  // Independent of acquireResult, so a test can deliver a suite together with an error code, or
  // report success and deliver nothing.
  bool deliverSuite = true;
  int32_t acquireResult = 0;
  int32_t releaseResult = 0;

  // Records.
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Table>> tables;
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<Lookup> lookups;
  std::vector<Add> adds;
  std::vector<char*> strcpyDestinations;
  std::vector<void*> disposedTableRefs;
  std::vector<int32_t> createIds;
  // The slot's value on entry, saved before the callback overwrites it.
  std::vector<const void*> createSlotContents;
  std::vector<std::string> acquiredNames;
  std::vector<uint32_t> acquiredVersions;
  std::vector<const void**> acquireSlots;
  std::vector<std::string> releasedNames;
  std::vector<uint32_t> releasedVersions;
  // Only its address is used, as the suite pointer handed out.
  int suiteTable = 0;

  // Compares addresses and does not dereference the argument, so an unknown or null handle simply
  // gives null.
  Handle* FindHandle(HostHandle handle) {
    for (auto& h : handles) {
      if (&h->block == handle) {
        return h.get();
      }
    }
    return nullptr;
  }
  Table* FindTable(const void* reference) {
    for (auto& t : tables) {
      if (t.get() == reference) {
        return t.get();
      }
    }
    return nullptr;
  }
  // Counts what has not been disposed; zero after shut-down means nothing leaked.
  int LiveHandles() const {
    int live = 0;
    for (const auto& h : handles) {
      live += h->disposed ? 0 : 1;
    }
    return live;
  }
  int LiveTables() const {
    int live = 0;
    for (const auto& t : tables) {
      live += t->disposed ? 0 : 1;
    }
    return live;
  }

 private:
  static Host& H() { return *Current(); }

  static int32_t AddParam(EffectRef effect, int32_t index,
                          const HostParam* param) {
    Host& h = H();
    h.log.push_back("add");
    h.adds.push_back({effect, index, param, *param});
    // The size already includes this call. With refuseAddNumber 3, the third add is recorded and
    // refused, while a fourth would be accepted again.
    if (static_cast<int>(h.adds.size()) == h.refuseAddNumber) {
      return h.refuseAddCode;
    }
    return 0;
  }

  // The slot works both ways: on entry it points to the descriptor, and on return it holds
  // whatever the result and createLeaves call for.
  static int32_t CreateStringTable(void** slot, int32_t tableId) {
    Host& h = H();
    h.log.push_back("create");
    h.createIds.push_back(tableId);
    h.createSlotContents.push_back(*slot);
    auto table = std::make_unique<Table>();
    const auto* descriptor = static_cast<const StringTableDescriptor*>(*slot);
    for (uint64_t i = 0; i < descriptor->entryCount; ++i) {
      const char* text = descriptor->entries[i].text;
      if (text == nullptr) {
        break;
      }
      // Splits at the first "=": "a/b=Hello" gives "Hello", "x=y=z" gives "y=z", and a text
      // without "=" is kept whole.
      const char* equals = std::strchr(text, '=');
      table->texts.emplace_back(equals != nullptr ? equals + 1 : text);
    }
    for (const auto& [index, text] : h.translations) {
      // A translation for an index outside the table is dropped, so it cannot add entries.
      if (index >= 0 && index < static_cast<int32_t>(table->texts.size())) {
        table->texts[index] = text;
      }
    }
    // Success hands over the table whatever createLeaves says. With result 17, TABLE also leaves
    // one, NULL_SLOT clears the slot, and DESCRIPTOR touches nothing, so the unused table is freed
    // on return.
    if (h.createResult == 0 || h.createLeaves == CreateLeaves::TABLE) {
      *slot = table.get();
      h.tables.push_back(std::move(table));
    } else if (h.createLeaves == CreateLeaves::NULL_SLOT) {
      *slot = nullptr;
    }
    return h.createResult;
  }

  static const char* LookupString(void* table, int32_t index, int32_t third,
                                  int32_t fourth) {
    Host& h = H();
    h.log.push_back("lookup " + std::to_string(index));
    Table* found = h.FindTable(table);
    // An unknown table or an index out of range is answered with an empty string, not null.
    const char* text = "";
    if (found != nullptr && index >= 0 &&
        index < static_cast<int32_t>(found->texts.size())) {
      text = found->texts[index].c_str();
    }
    h.lookups.push_back({table, index, third, fourth, text});
    return text;
  }

  static int32_t DisposeStringTable(void** slot) {
    Host& h = H();
    h.log.push_back("dispose table");
    h.disposedTableRefs.push_back(*slot);
    Table* found = h.FindTable(*slot);
    // Disposing of an unknown table, or of the same one twice, returns -1 and leaves the slot as
    // it was. The attempt has already been logged by then.
    if (found == nullptr || found->disposed) {
      return -1;
    }
    found->disposed = true;
    *slot = nullptr;
    return 0;
  }

  static int32_t Sample(EffectRef, int32_t, int32_t, const SamplingBlock*,
                        PixelARGB8* pixel) {
    // Logs the call and answers with a fully zero pixel. The other pixel callbacks below only log:
    // no target is written, and Iterate does not call the row function.
    H().log.push_back("sample");
    *pixel = {0, 0, 0, 0};
    return 0;
  }
  static int32_t Copy(EffectRef, const PixelBuffer*, PixelBuffer*,
                      const ExtentRect*, const ExtentRect*) {
    H().log.push_back("copy");
    return 0;
  }
  static int32_t Fill(EffectRef, const PixelARGB8*, const ExtentRect*,
                      PixelBuffer*) {
    H().log.push_back("fill");
    return 0;
  }
  static int32_t Iterate(const HostCallInput*, int32_t, int32_t,
                         const PixelBuffer*, const ExtentRect*, void*,
                         RowFunction, PixelBuffer*) {
    H().log.push_back("iterate");
    return 0;
  }

  static HostHandle NewHandle(uint64_t size) {
    Host& h = H();
    h.log.push_back("new handle " + std::to_string(size));
    if (h.failNewHandle) {
      return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->size = size;
    // The fill pattern keeps fresh memory from passing for zeros, so a field the effect forgot to
    // set shows up. The size is rounded up to whole words plus one: 8 bytes give two words, and 0
    // bytes still give one, so storage[0] exists at disposal.
    handle->storage.assign((size + 7) / 8 + 1, 0xA5A5A5A5A5A5A5A5u);
    handle->block = handle->storage.data();
    // Taken before the move below empties the local pointer. The Handle itself does not move, so
    // the address stays good.
    HostHandle result = &handle->block;
    h.handles.push_back(std::move(handle));
    return result;
  }

  static void DisposeHandle(HostHandle handle) {
    Host& h = H();
    h.log.push_back("dispose handle");
    Handle* found = h.FindHandle(handle);
    if (found != nullptr) {
      found->firstWordAtDispose = found->storage[0];
      found->disposed = true;
    }
  }

  static int32_t Sprintf(char* destination, const char* format, ...) {
    H().log.push_back("sprintf");
    va_list arguments;
    va_start(arguments, format);
    // Limited to the size of the message field, so the destination must be at least that large.
    // The return value is the full formatted length, even when the text was cut.
    const int written =
        std::vsnprintf(destination, HOST_MESSAGE_SIZE, format, arguments);
    va_end(arguments);
    return written;
  }

  // Bounded by the field the effect copies into: the message or a label.
  static char* Strcpy(char* destination, const char* source) {
    Host& h = H();
    h.log.push_back("strcpy");
    h.strcpyDestinations.push_back(destination);
    // The destination's address decides the limit: anything other than the message field is
    // treated as a label.
    const size_t capacity = destination == h.out.message
                                ? static_cast<size_t>(HOST_MESSAGE_SIZE)
                                : static_cast<size_t>(HOST_LABEL_SIZE);
    std::snprintf(destination, capacity, "%s", source);
    return destination;
  }

  static int32_t Acquire(const char* name, uint32_t version,
                         const void** suite) {
    Host& h = H();
    h.log.push_back("acquire");
    h.acquiredNames.emplace_back(name);
    h.acquiredVersions.push_back(version);
    h.acquireSlots.push_back(suite);
    // When no suite is delivered the slot is left untouched, so the caller sees the value it put
    // there itself.
    if (h.deliverSuite) {
      *suite = &h.suiteTable;
    }
    return h.acquireResult;
  }

  static int32_t Release(const char* name, uint32_t version) {
    Host& h = H();
    h.log.push_back("release");
    h.releasedNames.emplace_back(name);
    h.releasedVersions.push_back(version);
    return h.releaseResult;
  }
};

}  // namespace fake
