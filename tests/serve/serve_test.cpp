// orvane serve: the checks on every request, and the server driven through
// HTTP in-process with the real plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "frontend/pictures/image_io.h"
#include "frontend/pictures/sample_card.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tool/cli/param_values.h"
#include "tool/serve/http.h"
#include "tool/serve/json.h"
#include "tool/serve/renderer.h"
#include "tool/serve/request.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace standin;
using namespace orvane::pictures;
using namespace orvane::tool;

// One unit in 16.16 fixed point, the form in which slider and angle values reach the plug-in: 30
// becomes 30 * 65536 = 1966080. Checkbox values are plain 0 or 1 and are not scaled.
constexpr int32_t kOne = 65536;
constexpr uint64_t kUploadLimit = 4096;
// Longest side of an upload in pixels. SetUp also squares it for the total cap, 100 * 100 = 10000.
constexpr int32_t kSideLimit = 100;

// The parameters as the real plug-in defines them.
class Definitions : public ::testing::Test {
 protected:
  // The plug-in is loaded once for the whole suite. The tests share this session because they just
  // read its parameter definitions; a test that changed the session would affect those after it.
  static void SetUpTestSuite() {
    session_ = std::make_unique<Session>(LoadPlugin(ORVANE_PLUGIN_PATH));
    ASSERT_TRUE(session_->Start().ok());
  }
  // Lets go of the session when the suite ends instead of leaving it to the destruction of statics
  // at program exit.
  static void TearDownTestSuite() { session_.reset(); }

  static RenderRequest Parse(const Query& query) {
    return ParseRenderRequest(query, session_->params());
  }

  // The message of the refusal.
  static std::string Refusal(const Query& query) {
    // Just RequestError counts as a refusal. Any other exception leaves this function and fails
    // the test, so a crash in parsing can't pass for a refused value.
    try {
      Parse(query);
    } catch (const RequestError& e) {
      return e.what();
    }
    // A marker in place of a message, so that a test expecting a refusal fails with readable text
    // when the query is accepted.
    return "(accepted)";
  }

  static std::unique_ptr<Session> session_;
};

std::unique_ptr<Session> Definitions::session_;

// An empty value map leaves the effect's own values in force. The other fields get defaults here:
// high quality is 1, full size is 1/1, and the background is fully transparent.
TEST_F(Definitions, NothingGivenKeepsTheEffectsValuesAndTheToolsDefaults) {
  const RenderRequest request = Parse({});
  EXPECT_TRUE(request.frame.values.empty());
  EXPECT_EQ(request.frame.quality, 1);
  EXPECT_EQ(request.downsample, 1);
  EXPECT_EQ(request.frame.downsampleXDen, 1u);
  EXPECT_EQ(request.background.alpha, 0);
  EXPECT_EQ(request.lane, Lane::kPicture);
  EXPECT_EQ(request.client, "");
  EXPECT_EQ(request.seq, 0u);
  EXPECT_EQ(request.png, PngCompression::kFast);
}

TEST_F(Definitions, EveryKeyIsRead) {
  const RenderRequest request = Parse({{"swivel", "30"},
                                       {"tilt", "-12.5"},
                                       {"distance", "42"},
                                       {"specular", "1"},
                                       {"preview", "1"},
                                       {"quality", "draft"},
                                       {"downsample", "1/4"},
                                       {"background", "#c0ff8000"},
                                       {"lane", "preview"},
                                       {"client", "Page_1-a"},
                                       {"seq", "77"},
                                       {"png", "stored"}});
  // The whole map is compared, so a key such as quality or lane that leaked into the plug-in's
  // values would fail too. -12.5 is written as -25 * 65536 / 2 = -819200, which is exact in
  // integers.
  const std::map<int32_t, int32_t> values = {{PARAM_SWIVEL, 30 * kOne},
                                             {PARAM_TILT, -25 * kOne / 2},
                                             {PARAM_DISTANCE, 42 * kOne},
                                             {PARAM_SPECULAR, 1},
                                             {PARAM_PREVIEW, 1}};
  EXPECT_EQ(request.frame.values, values);
  EXPECT_EQ(request.frame.quality, 0);
  EXPECT_EQ(request.downsample, 4);
  EXPECT_EQ(request.frame.downsampleXNum, 1);
  EXPECT_EQ(request.frame.downsampleXDen, 4u);
  EXPECT_EQ(request.frame.downsampleYDen, 4u);
  // With eight digits the alpha comes first: c0 ff 80 00 is read as alpha, red, green, blue.
  EXPECT_EQ(request.background.alpha, 0xC0);
  EXPECT_EQ(request.background.red, 0xFF);
  EXPECT_EQ(request.background.green, 0x80);
  EXPECT_EQ(request.background.blue, 0x00);
  EXPECT_EQ(request.lane, Lane::kPreview);
  EXPECT_EQ(request.client, "Page_1-a");
  EXPECT_EQ(request.seq, 77u);
  EXPECT_EQ(request.png, PngCompression::kStored);
}

// Neither number is a whole count of 1/65536: 12.34567 gives about 809085.83 and -0.00001 about
// -0.66. Rounding and truncating would differ, so the request is held to the result of
// ParamValues, the conversion the command line options go through, and not to a fixed number.
TEST_F(Definitions, NumbersBecomeWhatTheToolMakesOfThem) {
  RenderOptions options;
  options.swivel = 12.34567;
  options.distance = -0.00001;
  const RenderRequest request =
      Parse({{"swivel", "12.34567"}, {"distance", "-0.00001"}});
  EXPECT_EQ(request.frame.values, ParamValues(options, session_->params()));
}

// The limits are inclusive: 30000 passes and 30000.1 does not. For swivel, 40000 * 65536 is
// 2621440000, more than an int32_t can hold, so the check has to come before the value is stored
// in fixed point.
TEST_F(Definitions, ValuesOutsideTheDefinedRangeAreRefusedWithTheRange) {
  EXPECT_THAT(Refusal({{"distance", "30000.1"}}),
              HasSubstr("Distance to Image accepts -30000 to 30000"));
  EXPECT_THAT(Refusal({{"distance", "-40000"}}), HasSubstr("-40000"));
  EXPECT_THAT(Refusal({{"swivel", "40000"}}), HasSubstr("Swivel accepts"));
  EXPECT_EQ(Refusal({{"distance", "30000"}}), "(accepted)");
}

TEST_F(Definitions, OnlyPlainDecimalNumbers) {
  // Several of these are accepted by strtod, among them nan, inf, a leading blank, 0x10 and +5, so
  // a bare call to it would not keep this rule. 1e999 is too large for a double, and the long row
  // of ones is refused with the same message although it is all digits.
  for (const char* text :
       {"", "abc", "1e999", "nan", "inf", "-inf", " 1", "1 ", "0x10", "+5",
        "1,5", "12deg", "1111111111111111111111111111111111111111111"}) {
    EXPECT_THAT(Refusal({{"tilt", text}}), HasSubstr("not a decimal number"))
        << '"' << text << '"';
  }
}

// Query keeps both entries of a repeated key, which lets the parser refuse the pair instead of
// silently picking one of the two values.
TEST_F(Definitions, UnknownAndRepeatedKeysAreRefused) {
  EXPECT_EQ(Refusal({{"zoom", "2"}}), "unknown parameter 'zoom'");
  EXPECT_EQ(Refusal({{"path", "/etc/passwd"}}), "unknown parameter 'path'");
  EXPECT_EQ(Refusal({{"swivel", "1"}, {"swivel", "2"}}),
            "parameter 'swivel' given more than once");
}

TEST_F(Definitions, ChoicesAreChecked) {
  EXPECT_EQ(Refusal({{"quality", "best"}}),
            "quality=best: must be one of high, draft");
  EXPECT_THAT(Refusal({{"downsample", "3"}}),
              StartsWith("--downsample '3': write 1/N"));
  EXPECT_THAT(Refusal({{"downsample", "1/65"}}), StartsWith("--downsample"));
  EXPECT_THAT(Refusal({{"specular", "yes"}}), StartsWith("specular=yes"));
  EXPECT_THAT(Refusal({{"preview", "true"}}), StartsWith("preview=true"));
  EXPECT_THAT(Refusal({{"lane", "side"}}), StartsWith("lane=side"));
  EXPECT_EQ(Refusal({{"png", "small"}}),
            "png=small: must be one of fast, stored");
  // One fault each: too few digits without a #, six digits without a #, five digits after the #, a
  // last digit that is not hexadecimal, and a name that is not known.
  for (const char* colour :
       {"12345", "ff00ff", "#ff00f", "#ff00ff0g", "pink"}) {
    EXPECT_THAT(Refusal({{"background", colour}}),
                HasSubstr("write #RRGGBB, #AARRGGBB or a name"));
  }
  EXPECT_EQ(Refusal({{"background", "#12\n"}}).find('\n'), std::string::npos);
  // Leaving client out gives an empty string, but giving it empty is refused. The others fail on a
  // character outside the accepted set or on length, here 33 characters.
  for (const std::string& client : {std::string(), std::string("a/b"),
                                    std::string("<x>"), std::string(33, 'a')}) {
    EXPECT_THAT(Refusal({{"client", client}}), StartsWith("client="));
  }
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A script on the
  // page would round it to its neighbour, and two sequence numbers could then compare as equal.
  for (const char* seq : {"-1", "1.5", "9007199254740993", "x"}) {
    EXPECT_THAT(Refusal({{"seq", seq}}), StartsWith("seq="));
  }
}

// Each control character turns into one question mark, so the newline and the 0x01 byte give two
// and the rest of the value stays readable.
TEST_F(Definitions, MessagesShowNoControlCharacters) {
  EXPECT_EQ(Refusal({{"quality", "a\nb\x01"}}),
            "quality=a?b?: must be one of high, draft");
}

// What a JSON reader makes of the text, and that the text itself holds no
// raw markup or control characters.
TEST(Json, StringsAreEscapedAndValidUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  // The input bytes and the string a JSON parser must get back from them. They differ where the
  // input is not valid UTF-8: each bad byte becomes one U+FFFD. 0xFF can't occur in UTF-8, 0xC3
  // lacks its second byte, and ED A0 80 would encode U+D800, so all three of its bytes are
  // replaced.
  const struct {
    std::string text;
    std::string read;
  } cases[] = {
      {"a\"b\\c", "a\"b\\c"},
      {"<b>&\n\x01", "<b>&\n\x01"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF\xC3", "bad" + kReplacement + kReplacement},
      {"\xED\xA0\x80",
       kReplacement + kReplacement + kReplacement},  // surrogate
  };
  for (const auto& c : cases) {
    const std::string json = JsonString(c.text);
    // The parser throws on malformed JSON or invalid UTF-8, so reading the text back checks the
    // encoding as well as the value.
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), c.read) << json;
    EXPECT_EQ(json.find_first_of("<>&\n\x01"), std::string::npos) << json;
  }
  EXPECT_EQ(JsonString("<b>&"), R"("\u003cb\u003e\u0026")");
}

// ---- The server over HTTP
// ----------------------------------------------------

Image Gradient(int32_t width, int32_t height) {
  Image image = Image::Blank(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The first value falls with x and the third rises with y, so no two pixels of the 20 x 12
      // picture are equal and a flipped or shifted copy is noticed. At that size the products
      // reach 171 and 143; from x = 29 on, x * 9 would wrap around in its byte.
      image.at(x, y) =
          PixelARGB8{static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x * 9),
                     static_cast<uint8_t>(y * 13), 77};
    }
  }
  return image;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Image Decoded(const std::string& png) {
  // The span only borrows the bytes of the string, which must stay alive until DecodeImage
  // returns.
  return DecodeImage(
      std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()),
      "response");
}

bool SamePixels(const Image& a, const Image& b) {
  // Width and height are compared first because 20 x 12 and 12 x 20 hold equally many pixels, and
  // because memcmp reads as many bytes from b as a has. The bytes must match exactly, including
  // the colour of fully transparent pixels.
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels.data(), b.pixels.data(),
                     a.pixels.size() * sizeof(PixelARGB8)) == 0;
}

// A PNG that claims a size in its header and has no pixels at all.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  const auto be32 = [&png](uint32_t value) {
    // PNG stores numbers with the highest byte first: 101 is written as 00 00 00 65.
    for (int shift = 24; shift >= 0; shift -= 8) {
      png += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  // Length of the IHDR data: four bytes each for width and height, then the five below.
  be32(13);
  png += "IHDR";
  be32(width);
  be32(height);
  // The explicit length is needed: without it the string would end at the first zero byte and lose
  // three of the five. They stand for 8 bits per channel, RGBA, and the standard compression,
  // filter and no interlacing.
  png += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // checksum, not read for the size
  return png;
}

// Runs a real server on a loopback port, new for each test, so an uploaded layer or a sequence
// number from one test is not seen by the next.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    RendererConfig config;
    config.plugin = ORVANE_PLUGIN_PATH;
    config.layer = MakeSampleCard();
    // 1048576 pixels. The 480 x 320 sample card needs 153600; the 4804 x 3204 frame in
    // RefusedFramesSayWhy needs about 15.4 million and goes over.
    config.maxOutputPixels = int64_t{1} << 20;
    renderer_ = std::make_unique<Renderer>(std::move(config));
    PageInfo info;
    info.renderOptions = {"--swivel", "--tilt"};
    info.maxUploadBytes = kUploadLimit;
    info.maxImageSide = kSideLimit;
    info.maxImagePixels = int64_t{kSideLimit} * kSideLimit;
    server_ = std::make_unique<PreviewServer>(*renderer_, std::move(info));
    // Port 0 lets the system pick a free one, so test runs side by side don't collide. Bind comes
    // before the thread and the client because both need the result: Run serves that port and the
    // client connects to it.
    port_ = server_->Bind(0);
    // The async policy forces a thread of its own. Under the default policy Run could be put off
    // until running_.get(), and no request would be answered.
    running_ = std::async(std::launch::async, [this] { server_->Run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  void TearDown() override {
    // Stop has to come before get(), which waits for Run to return and would otherwise block for
    // good. get() also rethrows an exception that ended Run.
    server_->Stop();
    running_.get();
  }

  httplib::Result Get(const std::string& path,
                      const httplib::Headers& headers = {}) {
    // The result is empty when no response arrived, so tests check it before reading the status
    // where a plain failure is wanted.
    return client_->Get(path, headers);
  }

  httplib::Result Post(const std::string& path, const std::string& body,
                       const std::string& type,
                       const httplib::Headers& headers = {}) {
    return client_->Post(path, headers, body, type);
  }

  std::string Local(const std::string& name) const {
    return name + ":" + std::to_string(port_);
  }

  // Members are destroyed in reverse order, so the server, which was given a reference to the
  // renderer, goes before it. Keep the renderer declared first.
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<PreviewServer> server_;
  int port_ = 0;
  std::future<void> running_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(Server, ServesItsPageWithTypesAndNoSniffing) {
  for (const auto& [path, type] :
       std::vector<std::pair<std::string, std::string>>{
           {"/", "text/html; charset=utf-8"},
           {"/serve.js", "text/javascript; charset=utf-8"},
           {"/serve.css", "text/css; charset=utf-8"},
           {"/params", "application/json"}}) {
    const auto res = Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), type) << path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    // Without this header a browser does not let a page from another origin read the response.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(res->body.empty());
  }
  EXPECT_THAT(Get("/")->body, HasSubstr("/serve.js"));
}

TEST_F(Server, ParamsComeFromTheEffectsDefinitions) {
  const std::string json = Get("/params")->body;
  // The text is matched as written, so the order of the keys counts as well. The accepted range is
  // much wider than the slider's: 0 to 100 is what the slider covers, while typed values may go
  // from -30000 to 30000.
  EXPECT_THAT(json, HasSubstr(R"("key":"distance","option":"--distance",)"
                              R"("type":"slider","label":"Distance to Image",)"
                              R"("default":0,"acceptedMin":-30000,)"
                              R"("acceptedMax":30000,"sliderMin":0,)"
                              R"("sliderMax":100,"precision":1})"));
  EXPECT_THAT(json, HasSubstr(R"("label":"Swivel")"));
  EXPECT_THAT(json, HasSubstr(R"("text":"Show Specular Highlight")"));
  EXPECT_THAT(json, HasSubstr(R"("text":"Draw Preview Wireframe")"));
  EXPECT_THAT(json, HasSubstr(R"("renderOptions":["--swivel","--tilt"])"));
  EXPECT_THAT(json, HasSubstr(R"("layer":{"width":480,"height":320,)"));
  const nlohmann::json read = nlohmann::json::parse(json);
  EXPECT_EQ(read["params"][2]["acceptedMax"], 30000);
  EXPECT_EQ(read["host"]["downsample"],
            nlohmann::json::array({"1/1", "1/2", "1/4"}));
  EXPECT_EQ(read["limits"]["imageSide"], 100);
}

TEST_F(Server, BadValuesAreRefusedWithTheirMessage) {
  const auto res = Get("/render?distance=40000");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // Over HTTP the parser's message is sent as it is, with a newline added at the end.
  EXPECT_EQ(res->body,
            "--distance 40000: Distance to Image accepts -30000 to 30000\n");
  EXPECT_EQ(Get("/render?swivel=x")->status, 400);
  EXPECT_EQ(Get("/render?file=/etc/passwd")->body,
            "unknown parameter 'file'\n");
}

// Besides plain unknown names, the list has source file names and ways of climbing out of a
// directory, both literal and percent-encoded. All get the same body, so the answer doesn't tell
// whether such a file exists.
TEST_F(Server, UnknownPathsAreNotFound) {
  for (const char* path :
       {"/nothing", "/serve_page.html", "/tool/serve.cpp", "/../etc/passwd",
        "/%2e%2e/%2e%2e/etc/passwd", "/params/x", "//etc/passwd"}) {
    const auto res = Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "not found\n") << path;
  }
  // The path exists for GET; with POST it counts as unknown and gives 404, not 405.
  EXPECT_EQ(Post("/render", "x", "text/plain")->status, 404);
}

TEST_F(Server, OtherHostNamesAreRefused) {
  EXPECT_EQ(Get("/params", {{"Host", Local("localhost")}})->status, 200);
  // Name and port must both match in full. A foreign name that resolves to loopback still shows up
  // here as itself; the rest are a missing port, a wrong port, another loopback address and a name
  // that merely begins with localhost.
  for (const std::string& host :
       {Local("evil.example"), std::string("127.0.0.1"),
        std::string("127.0.0.1:1"), Local("127.0.0.2"),
        Local("localhost.evil.example")}) {
    const auto res = Get("/params", {{"Host", host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << host;
    EXPECT_THAT(res->body, HasSubstr("answers only to 127.0.0.1:"));
  }
}

// Either header is enough for a refusal: Origin on the POST, Sec-Fetch-Site on the GET. An Origin
// equal to the server's own address passes, which the page needs for its own uploads and resets.
TEST_F(Server, RequestsFromOtherSitesAreRefused) {
  EXPECT_EQ(Post("/layer/reset", "", "text/plain",
                 {{"Origin", "http://evil.example"}})
                ->status,
            403);
  EXPECT_EQ(Get("/render", {{"Sec-Fetch-Site", "cross-site"}})->status, 403);
  EXPECT_EQ(Post("/layer/reset", "", "text/plain",
                 {{"Origin", "http://" + Local("127.0.0.1")}})
                ->status,
            200);
}

TEST_F(Server, OversizedUploadsAreRefused) {
  std::string big = PngHeaderOnly(10, 10);
  // One byte past the limit, 4097 in all. The header claims an acceptable 10 x 10, so the number
  // of bytes is what gets it refused.
  big.resize(kUploadLimit + 1, '\0');
  const auto res = Post("/layer", big, "image/png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "the upload is larger than 4096 bytes\n");
}

// The declared type and the first bytes must agree. The GIF is consistent but of a kind not taken;
// the other two are accepted kinds sent under each other's type.
TEST_F(Server, OnlyPngAndJpegUploads) {
  EXPECT_EQ(Post("/layer", "GIF89a....", "image/gif")->status, 415);
  EXPECT_EQ(Post("/layer", PngHeaderOnly(4, 4), "image/jpeg")->status, 415);
  EXPECT_EQ(Post("/layer", "\xFF\xD8\xFF", "image/png")->status, 415);
}

TEST_F(Server, PicturesOverTheSizeCapAreRefusedBeforeDecoding) {
  const auto res =
      Post("/layer", PngHeaderOnly(kSideLimit + 1, 1), "image/png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body,
            "the uploaded picture: the picture is 101 x 1 pixels, more than "
            "100 on a side or 10000 in all\n");
  // 4 x 4 is within both limits, so this one gets past the size check and fails because there are
  // no pixels to decode.
  EXPECT_EQ(Post("/layer", PngHeaderOnly(4, 4), "image/png")->status, 400);
}

TEST_F(Server, AnUploadedPictureIsTheLayer) {
  const Image layer = Gradient(20, 12);
  const auto res = Post("/layer", Bytes(EncodePng(layer)), "image/png");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body, R"({"width":20,"height":12,"uploaded":true})");
  // The match holds only because the parameters are left at their defaults and the background is
  // transparent, so the partly transparent pixels come back unchanged.
  const auto frame = Get("/render");  // nothing transformed: the layer itself
  ASSERT_EQ(frame->status, 200);
  EXPECT_TRUE(SamePixels(Decoded(frame->body), layer));
  EXPECT_EQ(Post("/layer/reset", "", "text/plain")->body,
            R"({"width":480,"height":320,"uploaded":false})");
}

TEST_F(Server, RendersAreWhatTheSessionRenders) {
  const auto res = Get("/render?swivel=30&distance=40&specular=1");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");

  // A second session, independent of the server's, renders the same card with the same three
  // settings. The PNG files are compared byte for byte, so the server's default compression must
  // be the one EncodePng uses by default.
  Session session(LoadPlugin(ORVANE_PLUGIN_PATH));
  ASSERT_TRUE(session.Start().ok());
  session.SetSource(MakeSampleCard());
  RenderOptions options;
  options.swivel = 30;
  options.distance = 40;
  options.specular = true;
  FrameSettings frame;
  frame.values = ParamValues(options, session.params());
  const FrameResult result = session.Render(frame);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(res->body, Bytes(EncodePng(result.image)));
  EXPECT_EQ(res->get_header_value("X-Orvane-Origin-X"),
            std::to_string(result.originX));
  EXPECT_EQ(res->get_header_value("X-Orvane-Origin-Y"),
            std::to_string(result.originY));
}

// The page's live pictures cross loopback stored: the same pixels, none of
// the time compressing them.
TEST_F(Server, StoredRendersHaveTheSamePixels) {
  const auto fast = Get("/render?swivel=30&specular=1");
  const auto stored = Get("/render?swivel=30&specular=1&png=stored");
  ASSERT_EQ(fast->status, 200);
  ASSERT_EQ(stored->status, 200);
  const Image image = Decoded(fast->body);
  EXPECT_TRUE(SamePixels(Decoded(stored->body), image));
  // Stored data keeps four bytes for each pixel, and the PNG headers and row filter bytes come on
  // top, so the file must be larger than the raw pixels.
  EXPECT_GT(stored->body.size(), image.pixels.size() * 4);
  EXPECT_LT(fast->body.size(), stored->body.size() / 2);
}

TEST_F(Server, DownsampledRendersAreSmaller) {
  // A quarter on each side: 480 x 320 becomes 120 x 80.
  const auto res = Get("/render?downsample=1/4");
  ASSERT_EQ(res->status, 200);
  const Image image = Decoded(res->body);
  EXPECT_EQ(image.width, 120);
  EXPECT_EQ(image.height, 80);
}

// Sequence numbers are compared per client and lane. After 5, the 3 is dropped with 409 but a
// repeated 5 still passes, so only a smaller number is stale. The 1 on the preview lane and the 1
// from another client each start their own count. preview=1 is the wireframe checkbox and does not
// choose the lane.
TEST_F(Server, OlderRequestsOfALaneAreDropped) {
  EXPECT_EQ(Get("/render?client=page&seq=5&preview=1")->status, 200);
  const auto stale = Get("/render?client=page&seq=3&preview=1");
  EXPECT_EQ(stale->status, 409);
  EXPECT_EQ(stale->body, "a newer request came in\n");
  EXPECT_EQ(Get("/render?client=page&seq=5")->status, 200);
  EXPECT_EQ(Get("/render?client=page&seq=1&lane=preview")->status, 200);
  EXPECT_EQ(Get("/render?client=other&seq=1")->status, 200);
}

TEST_F(Server, RefusedFramesSayWhy) {
  // Ten times the card's 480 x 320, plus 4 pixels each way. The request itself is valid, since -90
  // is in the accepted range, hence 422 and not 400.
  const auto big = Get("/render?distance=-90");  // 4804 x 3204 pixels
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 422);
  EXPECT_EQ(big->body,
            "the host refused the frame: the host cannot provide an output "
            "of 4804 x 3204 pixels\n");
  // Same status, but here the plug-in turns the frame down and not the host, and the start of the
  // message tells the two apart.
  const auto refused = Get("/render?swivel=70&distance=-80");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_THAT(refused->body, StartsWith("the plug-in refused the frame"));
}

}  // namespace
