// Colours as their users write them, the same in every front end: a name or
// hexadecimal digits. Each front end puts a refusal in its own words.
#pragma once

#include <optional>
#include <string_view>

#include "host/effect_api.h"

namespace orvane::frontend {

// #RRGGBB (opaque), #AARRGGBB, or one of: transparent, black, white, grey
// (gray), red, green, blue. Letters in any case. nullopt for anything else.
std::optional<PixelARGB8> ColourFromText(std::string_view text);

}  // namespace orvane::frontend
