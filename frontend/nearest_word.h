// The candidate nearest to a misspelt word, for the "did you mean" of every
// front end; each front end decides what is near enough and how to say it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::frontend {

// Edits from one word to the other: insertions, deletions, substitutions
// and swaps of neighbours ("swivle" is one from "swivel").
size_t EditDistance(const std::string& from, const std::string& to);

struct NearestWord {
  const std::string* word = nullptr;  // null when there are no candidates
  size_t distance = 0;
};

// The first candidate at the smallest edit distance from word.
NearestWord FindNearestWord(const std::string& word,
                            const std::vector<std::string>& candidates);

}  // namespace orvane::frontend
