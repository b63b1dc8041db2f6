// What the tool's command line does besides parsing: a checkbox's value
// taken from the word after it, and suggestions for misspelled words.
#pragma once

#include <string>
#include <vector>

namespace orvane::tool {

// A checkbox's value may stand apart from it (--specular 1, --specular
// 0@1,1@10): the word right after one of the checkboxes is its value when it
// holds only digits, points, commas, @ and signs, and at least one digit; it
// is then joined to it (--specular=1). The words yes, true and on stand for
// 1, no, false and off for 0 (in any case, also in keyframes and joined:
// --specular off@1,on@10, --specular=yes). A lone - (standard input) and
// any word after -- stay as they are.
std::vector<std::string> JoinCheckboxValues(
    const std::vector<std::string>& words,
    const std::vector<std::string>& checkboxes);

// " (did you mean --swivel?)" for the candidate nearest to word when it is
// near enough (at most a third of its letters changed, swapped, added or
// dropped, and at least one kept); else "".
std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& candidates);

// "a, b or c".
std::string JoinedList(const std::vector<std::string>& items);

}  // namespace orvane::tool
