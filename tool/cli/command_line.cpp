/*
 * Prepares the argument words before they are parsed and builds texts for messages about wrong
 * ones. JoinCheckboxValues ties a checkbox to the value beside it, first turning switch words into
 * digits and then testing whether the result has the form of a value. Suggestion and JoinedList
 * are independent of that and of each other.
 */
#include "tool/cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>

#include "frontend/nearest_word.h"

namespace orvane::tool {
namespace {

// The digit requirement keeps "-" and "--" from counting as values. Only the characters are
// tested, not their order, so "1,,2" passes too.
bool LooksLikeValue(const std::string& word) {
  return word.find_first_not_of("0123456789.,@+-") == std::string::npos &&
         word.find_first_of("0123456789") != std::string::npos;
}

// "1" or "0" for the words that say on or off, in any case.
std::optional<std::string> SwitchNumber(std::string_view word) {
  std::string lower(word);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* on : {"yes", "true", "on"}) {
    if (lower == on) {
      return "1";
    }
  }
  for (const char* off : {"no", "false", "off"}) {
    if (lower == off) {
      return "0";
    }
  }
  return std::nullopt;
}

// The value with each VALUE of VALUE or VALUE@FRAME,... that is a switch
// word written as its number; the rest as it is.
std::string SwitchWordsAsNumbers(const std::string& value) {
  // "off@1,on@10" becomes "0@1,1@10". Commas and empty items are kept, so "on," gives "1," and a
  // malformed list stays malformed.
  std::string numbers;
  size_t start = 0;
  while (start <= value.size()) {
    const size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view item(value.data() + start, comma - start);
    const size_t at = std::min(item.find('@'), item.size());
    const std::optional<std::string> number = SwitchNumber(item.substr(0, at));
    // The conditional yields a string_view, which may point into the temporary string built here.
    // It lives until the append is done; stored in a variable first, the view would dangle.
    numbers += number ? *number + std::string(item.substr(at)) : item;
    if (comma == value.size()) {
      break;
    }
    numbers += ',';
    start = comma + 1;
  }
  return numbers;
}

}  // namespace

std::vector<std::string> JoinCheckboxValues(
    const std::vector<std::string>& words,
    const std::vector<std::string>& checkboxes) {
  std::vector<std::string> joined;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // From "--" on, the words are copied as they are, including the "--" itself.
    if (word == "--") {
      joined.insert(joined.end(), words.begin() + static_cast<ptrdiff_t>(i),
                    words.end());
      break;
    }
    const bool checkbox = std::find(checkboxes.begin(), checkboxes.end(),
                                    word) != checkboxes.end();
    // "--specular", "on" becomes "--specular=1", and ++i skips the used word. In "--specular",
    // "out.png" the second word is no value, so both stay separate.
    if (checkbox && i + 1 < words.size()) {
      const std::string value = SwitchWordsAsNumbers(words[i + 1]);
      if (LooksLikeValue(value)) {
        joined.push_back(word + "=" + value);
        ++i;
        continue;
      }
    }
    const size_t equals = word.find('=');
    if (equals != std::string::npos &&
        std::find(checkboxes.begin(), checkboxes.end(),
                  word.substr(0, equals)) != checkboxes.end()) {
      const std::string value = SwitchWordsAsNumbers(word.substr(equals + 1));
      // "--specular=yes" becomes "--specular=1", while "--specular=maybe" is passed on unchanged.
      if (LooksLikeValue(value)) {
        joined.push_back(word.substr(0, equals + 1) + value);
        continue;
      }
    }
    joined.push_back(word);
  }
  return joined;
}

std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& candidates) {
  const auto [best, bestDistance] = frontend::FindNearestWord(word, candidates);
  const auto letters = [](const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(),
                      [](unsigned char c) { return std::isalnum(c); }));
  };
  // The limit is a third of the word's letters and digits, dashes not counted: six letters allow a
  // distance of 2, and three or fewer allow 1. The last test drops a candidate with nothing in
  // common, such as "-i" for "-x" at distance 1.
  if (best == nullptr || bestDistance == 0 ||
      bestDistance * 3 > std::max<size_t>(letters(word), 3) ||
      bestDistance >= letters(*best)) {
    return "";
  }
  return " (did you mean " + *best + "?)";
}

std::string JoinedList(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    // i == 0 is tested first, so a single item gets no " or ". Two items give "a or b", and no
    // items give an empty text.
    list += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  }
  return list;
}

}  // namespace orvane::tool
