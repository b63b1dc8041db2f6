// The tool's param_values module, built into these tests on its own (the tool's
// sources form no library of their own; one file each keeps their inner
// names apart).
#include "tool/param_values.cpp"  // NOLINT(bugprone-suspicious-include)
