/*
 * Scores words by filling an edit-distance table that keeps just three rows, then scans the
 * candidates for the smallest score. The result points into the caller's vector, so that must
 * outlive it.
 */
#include "frontend/nearest_word.h"

#include <algorithm>
#include <numeric>

namespace orvane::frontend {

size_t EditDistance(const std::string& from, const std::string& to) {
  const size_t columns = to.size() + 1;
  std::vector<size_t> before(columns);
  std::vector<size_t> last(columns);
  std::vector<size_t> row(columns);
  std::iota(last.begin(), last.end(), size_t{0});
  for (size_t i = 1; i <= from.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j < columns; ++j) {
      const size_t cost = from[i - 1] == to[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // A swap builds on the cell two rows and two columns back, hence the third row: "ab" to "ba"
      // costs before[0] + 1 = 1, not 2.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] &&
          from[i - 2] == to[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(last);
    last.swap(row);
  }
  return last[to.size()];
}

NearestWord FindNearestWord(const std::string& word,
                            const std::vector<std::string>& candidates) {
  NearestWord nearest;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    // Strictly less, so a tie keeps the earlier candidate.
    if (nearest.word == nullptr || distance < nearest.distance) {
      nearest = {&candidate, distance};
    }
  }
  return nearest;
}

}  // namespace orvane::frontend
