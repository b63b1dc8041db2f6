// Placeholder until this piece is built.
#include "params/params.h"

const StringTableDescriptor kStringTableDescriptor = {};

const char* LookupText(const HostCallInput*, int32_t) { return ""; }

int32_t DefineParams(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*) { return 0; }

