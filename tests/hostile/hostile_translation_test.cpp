// Translations the stand-in host is handed (from a file or its settings)
// reach the effect only as whole C texts: one holding a NUL character would
// be cut short there, its directives no longer the ones checked. Such a
// translation is ignored like one whose directives differ.
#include <gtest/gtest.h>

#include <string>

#include "entry/entry.h"
#include "standin/session/session.h"

namespace {

constexpr char kTooLargeKey[] = "$$$/VQ/Orvane/LStr/0008";
constexpr char kTooLargeText[] =
    "Orvane cannot allocate a buffer larger than 30000 pixels in either "
    "dimension";

// A frame the effect refuses with its message: a 400-pixel card a hundred
// times its size.
standin::FrameResult RefusedFrame(const std::string& translation) {
  standin::HostSettings settings;
  settings.threads = 1;
  settings.translations[kTooLargeKey] = translation;
  standin::Session session(EffectMain, settings);
  session.SetSource(standin::Image::Blank(400, 10));
  EXPECT_TRUE(session.Start().ok());
  standin::FrameSettings frame;
  frame.values[3] = -99 * 65536;  // Distance to Image
  standin::FrameResult result = session.Render(frame);
  EXPECT_EQ(result.prepareCode, 516);
  bool warned = false;
  for (const std::string& warning : session.warnings()) {
    warned = warned || warning.find(kTooLargeKey) != std::string::npos;
  }
  EXPECT_EQ(warned, result.message == kTooLargeText) << translation;
  return result;
}

TEST(HostileTranslation, TextWithANulCharacterIsIgnored) {
  struct Case {
    std::string translation;
    std::string message;
  };
  const Case cases[] = {
      {"Zu gross: %d", "Zu gross: 30000"},  // used
      {std::string("\0%d", 3), kTooLargeText},
      {std::string("%d\0", 3), kTooLargeText},
      {std::string("Zu\0 gross %d", 12), kTooLargeText},
      {"Zu gross: %s", kTooLargeText},  // other directives, as before
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusedFrame(c.translation).message, c.message);
  }
}

}  // namespace
