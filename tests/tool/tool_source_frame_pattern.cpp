// The tool's frame_pattern module, built into these tests on its own (the
// tool's sources form no library of their own; one file each keeps their inner
// names apart).
#include "tool/frame_pattern.cpp"  // NOLINT(bugprone-suspicious-include)
