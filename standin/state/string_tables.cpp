/*
 * Turns an effect's descriptor of "key=text" entries into an owned table, and parses the files
 * whose translations can replace the default texts. FromDescriptor copies each entry within fixed
 * bounds, splits it, lets ChooseText pick the default or the translation, and then resolves line
 * marks. StringTables owns the finished tables and recognises them by address. LoadTranslations
 * reads a file whole and passes it to ParseTranslations; the resulting map has to be ready before
 * a table is built, since texts are chosen at that point and not at lookup.
 */
#include "standin/state/string_tables.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace standin {
namespace {

// Bounds on what the effect may hand over, so a broken descriptor cannot
// make the host read without end.
constexpr uint64_t kMaxEntries = 4096;
constexpr size_t kMaxTextLength = 65536;
constexpr std::uintmax_t kMaxTranslationFileSize = 1 << 20;

constexpr std::string_view kLineMark = "#{cr}";
constexpr std::string_view kConversions = "diouxXeEfFgGaAcspn";

const char kEmpty[] = "";

// Reads at most one byte past the limit, and never past the terminator.
std::string ReadText(const char* text, const std::string& what) {
  size_t length = 0;
  while (length <= kMaxTextLength && text[length] != '\0') {
    ++length;
  }
  if (length > kMaxTextLength) {
    throw std::invalid_argument(what + " is too long");
  }
  return std::string(text, length);
}

std::string EntryName(uint64_t index) {
  return "string table entry " + std::to_string(index);
}

// Only a text with the default's directives can be formatted in its place,
// and only one without a NUL character reaches the effect whole (the
// directives of a text cut short at a NUL would not be those checked).
std::string ChooseText(const std::string& key, std::string defaultText,
                       const Translations& translations,
                       std::vector<std::string>* ignored) {
  const auto found = translations.find(key);
  if (found == translations.end()) {
    return defaultText;
  }
  // Directives are compared in order, so "%s %d" cannot replace "%d %s", while the wording around
  // them may differ freely.
  if (found->second.find('\0') != std::string::npos ||
      FormatDirectives(found->second) != FormatDirectives(defaultText)) {
    if (ignored != nullptr) {
      ignored->push_back(key);
    }
    return defaultText;
  }
  return found->second;
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

std::string ResolveLineMarks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    const size_t mark = text.find(kLineMark, position);
    if (mark == std::string_view::npos) {
      result.append(text.substr(position));
      break;
    }
    result.append(text.substr(position, mark - position));
    result.push_back('\n');
    position = mark + kLineMark.size();
  }
  return result;
}

std::vector<std::string> FormatDirectives(std::string_view text) {
  std::vector<std::string> directives;
  size_t position = text.find('%');
  while (position != std::string_view::npos) {
    // "%%" prints a percent sign and takes no argument, so both characters are skipped: "%d%% of
    // %5.2f" yields "%d" and "%5.2f".
    if (position + 1 < text.size() && text[position + 1] == '%') {
      position = text.find('%', position + 2);
      continue;
    }
    size_t end = text.find_first_of(kConversions, position + 1);
    // A lone "%" at the end, as in "100%", is recorded as "%".
    if (end == std::string_view::npos) {
      end = text.size() - 1;  // an unfinished directive counts as it stands
    }
    directives.emplace_back(text.substr(position, end - position + 1));
    position = text.find('%', end + 1);
  }
  return directives;
}

StringTable StringTable::FromDescriptor(const StringTableDescriptor& descriptor,
                                        const Translations& translations,
                                        std::vector<std::string>* ignored) {
  if (descriptor.entries == nullptr) {
    throw std::invalid_argument("string table without entries");
  }
  // A count of zero is refused, yet a null text in the first entry is accepted and gives a table
  // without entries.
  if (descriptor.entryCount == 0 || descriptor.entryCount > kMaxEntries) {
    throw std::invalid_argument("string table entry count " +
                                std::to_string(descriptor.entryCount) +
                                " is out of range");
  }
  StringTable table;
  if (descriptor.name != nullptr) {
    table.name_ = ReadText(descriptor.name, "string table name");
  }
  for (uint64_t i = 0; i < descriptor.entryCount; ++i) {
    const char* stored = descriptor.entries[i].text;
    if (stored == nullptr) {
      break;  // the terminating entry
    }
    const std::string text = ReadText(stored, EntryName(i));
    // The first '=' splits the entry, so "a=b=c" has key "a" and text "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
      throw std::invalid_argument(EntryName(i) + " has no '='");
    }
    Entry entry;
    entry.key = text.substr(0, equals);
    // The choice comes first, so marks in a translation become line breaks as well, and directives
    // are compared on the unresolved texts.
    entry.text = ResolveLineMarks(
        ChooseText(entry.key, text.substr(equals + 1), translations, ignored));
    table.entries_.push_back(std::move(entry));
  }
  return table;
}

// A text that is found is returned as a pointer into the table, so it dies when Remove erases that
// table.
const char* StringTable::Lookup(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) {
    return kEmpty;
  }
  return entries_[static_cast<size_t>(index)].text.c_str();
}

// Each table has its own heap allocation, so the returned address holds while tables_ grows or
// shifts.
void* StringTables::Add(StringTable table) {
  tables_.push_back(std::make_unique<StringTable>(std::move(table)));
  return tables_.back().get();
}

const StringTable* StringTables::Find(const void* reference) const {
  // Compares addresses without dereferencing reference, so an unknown or null value simply yields
  // null.
  for (const auto& table : tables_) {
    if (table.get() == reference) {
      return table.get();
    }
  }
  return nullptr;
}

bool StringTables::Remove(const void* reference) {
  for (auto it = tables_.begin(); it != tables_.end(); ++it) {
    if (it->get() == reference) {
      tables_.erase(it);
      return true;
    }
  }
  return false;
}

Translations ParseTranslations(std::string_view text,
                               const std::string& sourceName) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // A byte order mark left in place would become part of the first key, or hide a leading '#'.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  Translations translations;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = TrimLineEnd(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const size_t equals = line.find('=');
    // An empty key is an error, but "key=" is accepted and gives an empty text.
    if (equals == std::string_view::npos || equals == 0) {
      throw std::runtime_error(sourceName + ":" + std::to_string(lineNumber) +
                               ": expected a line of the form key=text");
    }
    // A repeated key keeps the text of its last line.
    translations[std::string(line.substr(0, equals))] =
        std::string(line.substr(equals + 1));
  }
  return translations;
}

Translations LoadTranslations(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::error_code error;
  // The error_code overload lets a failure here be reported as a std::runtime_error that starts
  // with the file's name, like the other failures.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) {
    throw std::runtime_error(name + ": cannot read: " + error.message());
  }
  if (size > kMaxTranslationFileSize) {
    throw std::runtime_error(name + ": too large for a translation file");
  }
  std::ifstream stream(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(stream)),
                   std::istreambuf_iterator<char>());
  // A failed open sets failbit without eofbit, so it lands here instead of passing as an empty
  // file.
  if (!stream && !stream.eof()) {
    throw std::runtime_error(name + ": cannot read");
  }
  return ParseTranslations(text, name);
}

}  // namespace standin
