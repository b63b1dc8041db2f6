// Placeholder until this piece is built.
#include "entry/entry.h"

int32_t WriteAboutText(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*) { return 0; }

int32_t StartUp(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*) { return 0; }

int32_t ShutDown(HostCallInput*, HostCallOutput*, HostParam**, PixelBuffer*) { return 0; }

