// The built-in picture rendered when no input is given: a labelled grid and
// a ring over a colour ramp, with a border that fades to transparent.
#pragma once

#include "standin/session/image.h"

namespace orvane::pictures {

standin::Image MakeSampleCard();

}  // namespace orvane::pictures
