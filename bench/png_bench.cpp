// PNG files of a rendered 1080p frame (Swivel 25, Tilt 20, the highlight;
// output 1975 x 1306): the tool's writer (fast and small) against the
// single-threaded writer it replaced (stb_image_write at its default level
// 8, every filter tried per row), and reading them back: the tool's decoder
// (stb_image) against zlib's inflate of the same image data alone, the floor
// of any decoder.
//
// Two sources: `rings`, the benchmarks' synthetic test picture (rings, a
// diagonal grid, ramps), and `photo`, smooth ramps under noise of about 4
// levels, as a camera's picture has. Counters: ms_per_frame, MB_per_s of
// raw RGBA, file_MB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "frontend/pictures/image_io.h"
#include "standin/threads/processors.h"

// The old writer's code is in the tool's library (it still writes JPEG, BMP
// and TGA files).
#include <stb/stb_image_write.h>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using orvane::pictures::PngCompression;
using standin::Image;

enum Source { kRings, kPhoto };
enum Writer { kStb, kFast, kSmall };

Image PhotoPicture(int32_t width, int32_t height) {
  Image image = Image::Blank(width, height);
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 4.0);
  const auto byte = [&](double v) {
    return static_cast<uint8_t>(std::clamp(v + noise(random), 0.0, 255.0));
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      PixelARGB8& p = image.at(x, y);
      p.alpha = 255;
      p.red = byte(40.0 + 180.0 * x / width);
      p.green = byte(200.0 - 150.0 * y / height);
      p.blue = byte(90.0 + 60.0 * ((x / 240 + y / 270) % 2));
    }
  }
  return image;
}

// The rendered frame of each source, made once.
const Image& Frame(Source source) {
  static std::map<Source, Image> frames;
  Image& frame = frames[source];
  if (frame.pixels.empty()) {
    auto session = StartSession(Path::kHighlight, 0);
    session->SetSource(source == kRings ? golden::MakeTestPicture(1920, 1080)
                                        : PhotoPicture(1920, 1080));
    FrameCase settings;
    settings.path = Path::kHighlight;
    settings.swivel = 25.0;
    settings.tilt = 20.0;
    frame = RenderOrThrow(*session, SettingsFor(settings)).image;
  }
  return frame;
}

std::vector<uint8_t> Rgba(const Image& image) {
  std::vector<uint8_t> rgba;
  rgba.reserve(image.pixels.size() * 4);
  for (const PixelARGB8& p : image.pixels) {
    rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
  }
  return rgba;
}

void Append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

std::vector<uint8_t> Write(const Image& image, Writer writer, int threads) {
  if (writer == kStb) {
    const std::vector<uint8_t> rgba = Rgba(image);
    std::vector<uint8_t> png;
    stbi_write_png_to_func(Append, &png, image.width, image.height, 4,
                           rgba.data(), image.width * 4);
    return png;
  }
  return orvane::pictures::EncodePng(
      image, {writer == kSmall ? PngCompression::kSmall : PngCompression::kFast,
              threads});
}

// The image data of a PNG file: its IDAT chunks joined.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 |
                            uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
      const uint8_t* chunk = &png[at + 8];
      data.insert(data.end(), chunk, chunk + length);
    }
    at += 12 + length;
  }
  return data;
}

void Report(benchmark::State& state, double seconds, const Image& frame,
            size_t fileBytes) {
  const auto frames = static_cast<double>(state.iterations());
  const double raw = static_cast<double>(frame.pixels.size()) * 4.0;
  state.counters["ms_per_frame"] = seconds * 1e3 / frames;
  state.counters["MB_per_s"] = raw * frames / seconds / 1e6;
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
}

// Arguments: source, writer, threads (0: all cores; stb has one).
void Encode(benchmark::State& state) {
  const Image& frame = Frame(static_cast<Source>(state.range(0)));
  const auto writer = static_cast<Writer>(state.range(1));
  const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2))
                                         : standin::AvailableProcessors();
  double seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const std::vector<uint8_t> png = Write(frame, writer, threads);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    bytes = png.size();
  }
  Report(state, seconds, frame, bytes);
}

// Arguments: source, the writer of the file read, and 0 for the tool's
// decoder or 1 for zlib's inflate alone.
void Decode(benchmark::State& state) {
  const Image& frame = Frame(static_cast<Source>(state.range(0)));
  const std::vector<uint8_t> png =
      Write(frame, static_cast<Writer>(state.range(1)), 0);
  const bool inflateOnly = state.range(2) == 1;
  const std::vector<uint8_t> data = ImageData(png);
  std::vector<uint8_t> raw(frame.pixels.size() * 4 +
                           static_cast<size_t>(frame.height));
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (inflateOnly) {
      uLongf size = static_cast<uLongf>(raw.size());
      if (uncompress(raw.data(), &size, data.data(),
                     static_cast<uLong>(data.size())) != Z_OK) {
        state.SkipWithError("zlib cannot inflate the image data");
        return;
      }
    } else {
      const Image decoded = orvane::pictures::DecodeImage(png, "frame.png");
      benchmark::DoNotOptimize(decoded.pixels.data());
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  Report(state, seconds, frame, png.size());
}

BENCHMARK(Encode)
    ->ArgNames({"source", "writer", "threads"})
    ->ArgsProduct({{kRings, kPhoto}, {kFast, kSmall}, {1, 0}})
    ->Args({kRings, kStb, 1})
    ->Args({kPhoto, kStb, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(Decode)
    ->ArgNames({"source", "writer", "zlib"})
    ->ArgsProduct({{kRings, kPhoto}, {kStb, kFast, kSmall}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bench

BENCHMARK_MAIN();
