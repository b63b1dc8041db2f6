// Placeholder until this piece is built.
#include "render/render.h"

RowFunction ChooseFilteredSampler(const HostCallInput*, HostCallOutput*) { return SampleRowFiltered; }

