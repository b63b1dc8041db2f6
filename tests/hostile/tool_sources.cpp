// The tool's modules that these tests call directly, built in here (the
// tool's sources form no library of their own).
#include "tool/jpeg_tables.cpp"  // NOLINT(bugprone-suspicious-include)
