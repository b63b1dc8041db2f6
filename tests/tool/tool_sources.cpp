// The tool's own modules that these tests call directly, built in here (the
// tool's sources form no library of their own).
#include "tool/animation.cpp"     // NOLINT(bugprone-suspicious-include)
#include "tool/param_values.cpp"  // NOLINT(bugprone-suspicious-include)
