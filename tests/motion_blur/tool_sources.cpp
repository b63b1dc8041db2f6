// The tool's motion-blur code, built into this test on its own (the tool's
// sources form no library of their own).
#include "tool/motion_blur.cpp"  // NOLINT(bugprone-suspicious-include)
