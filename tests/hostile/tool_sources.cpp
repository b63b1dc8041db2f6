// The tool's modules that these tests call directly, built in here (the
// tool's sources form no library of their own).
#include "tool/picture_guards.cpp"  // NOLINT(bugprone-suspicious-include)
