// The string tables the host keeps for an effect: "key=text" entries handed
// over by the effect, looked up by index, optionally translated by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/effect_api.h"

namespace standin {

using Translations = std::map<std::string, std::string>;

// "#{cr}" marks a line break in stored texts.
std::string ResolveLineMarks(std::string_view text);

// The printf directives of a text ("%d", "%ld", ...), "%%" left out.
std::vector<std::string> FormatDirectives(std::string_view text);

class StringTable {
 public:
  struct Entry {
    std::string key;
    std::string text;  // line marks resolved
  };

  // Reads the effect's descriptor: entries until the terminator or the stated
  // count, whichever comes first. A translation replaces a default text only
  // when it has the same printf directives (the effect formats these texts);
  // every translation not used for that reason is named in *ignored.
  // Throws std::invalid_argument when the descriptor is malformed.
  static StringTable FromDescriptor(const StringTableDescriptor& descriptor,
                                    const Translations& translations,
                                    std::vector<std::string>* ignored);

  // The text of an entry; "" for an index outside the table.
  const char* Lookup(int32_t index) const;
  size_t size() const { return entries_.size(); }
  const std::string& name() const { return name_; }
  const Entry& entry(size_t index) const { return entries_.at(index); }

 private:
  std::string name_;
  std::vector<Entry> entries_;
};

// The tables one effect has open. A reference handed to the effect is the
// address of a table owned here, so a stale or foreign reference is detected.
class StringTables {
 public:
  void* Add(StringTable table);
  const StringTable* Find(const void* reference) const;
  bool Remove(const void* reference);
  size_t size() const { return tables_.size(); }

 private:
  std::vector<std::unique_ptr<StringTable>> tables_;
};

// "key=text" lines; blank lines and lines starting with '#' are skipped.
// Throws std::runtime_error naming sourceName and the line at fault.
Translations ParseTranslations(std::string_view text,
                               const std::string& sourceName);
Translations LoadTranslations(const std::filesystem::path& file);

}  // namespace standin
