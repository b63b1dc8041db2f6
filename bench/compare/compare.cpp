// One run, one machine: the plug-in's render paths (through EffectMain and
// the stand-in host) next to OpenCV's warpPerspective and ImageMagick's
// -distort Perspective on the same source, the same mapping and the same
// output size, at one thread and at all threads.
//
// The mapping: the plug-in's own. The frame is prepared through the session
// (output size and origin), then BuildPlane and ProjectPlane are run
// with the render's origin, as the render command runs them. Their
// screen-to-card mapping S takes the output pixel (i, j) to the source point
// ((i, j, 1) S)_0 / ((i, j, 1) S)_2 * width, likewise for y with height
// (the render's one-column shift and the samplers' advance before sampling
// cancel). That matrix, scaled to source pixels, is handed to OpenCV as the
// inverse map (WARP_INVERSE_MAP); ImageMagick gets the four source corners
// and where that mapping puts them, as control points, and the output as its
// viewport. Both count pixel centres as the samplers do (OpenCV at integers,
// ImageMagick at +0.5, shifted accordingly).
//
// Times are medians of repeated frames taken in turns, steady state (the
// plug-in's area table built beforehand, OpenCV's output allocated
// beforehand, each timed frame right after an untimed one of the same work).
// ImageMagick runs as a process: its time is the median run with the distort
// minus the median run that only reads the raw source.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "entry/entry.h"
#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "params/params.h"
#include "standin/services/callbacks.h"
#include "standin/threads/processors.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Median wall time of one call of work, in milliseconds, after a warm-up.
double TimeMs(const std::function<void()>& work, int repeats) {
  work();
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start)
            .count());
  }
  return Median(times);
}

struct Mapping {
  int32_t outWidth = 0;
  int32_t outHeight = 0;
  cv::Matx33d toSource;  // output pixel -> source pixel, column vectors
};

// The render's mapping, rebuilt with the plug-in's own geometry.
Mapping RenderMapping(const FrameCase& frame, const standin::Image& picture,
                      const standin::FrameResult& rendered) {
  std::vector<HostParam> records(PARAM_COUNT);
  const standin::FrameSettings settings = SettingsFor(frame);
  for (const auto& [index, value] : settings.values) {
    records[static_cast<size_t>(index)].value = value;
  }
  standin::Image copy = picture;
  records[PARAM_INPUT].layer = standin::BufferOf(copy);
  std::vector<HostParam*> params;
  for (HostParam& r : records) {
    params.push_back(&r);
  }
  HostCallInput in{};
  in.utilities = &standin::UtilityCallbacks();
  in.layerWidth = picture.width;
  in.layerHeight = picture.height;
  in.downsampleXNum = in.downsampleYNum = 1;
  in.downsampleXDen = in.downsampleYDen = 1;
  in.quality = settings.quality;
  in.outputOriginX = rendered.originX;
  in.outputOriginY = rendered.originY;
  const Controls controls = ReadControls(params.data());
  const Plane plane = BuildPlane(&in, &controls, picture.width, picture.height);
  const Projection projection = ProjectPlane(
      &in, &plane,
      ScreenOrigin{Low16(rendered.originX), Low16(rendered.originY)});
  const double* s = projection.screenToCard.m;
  const double w = picture.width;
  const double h = picture.height;
  Mapping mapping;
  mapping.outWidth = rendered.image.width;
  mapping.outHeight = rendered.image.height;
  mapping.toSource = cv::Matx33d(w * s[0], w * s[3], w * s[6],  //
                                 h * s[1], h * s[4], h * s[7],  //
                                 s[2], s[5], s[8]);
  return mapping;
}

cv::Mat MatOf(standin::Image& image) {
  return cv::Mat(image.height, image.width, CV_8UC4, image.pixels.data());
}

// ---- Our side
// -------------------------------------------------------------------

// A session for one path, its source set and a first frame rendered.
struct OurPath {
  std::unique_ptr<standin::Session> session;
  standin::FrameSettings settings;
  standin::FrameResult first;

  OurPath(const FrameCase& frame, const standin::Image& picture, int threads)
      : session(StartSession(frame.path, threads)),
        settings(SettingsFor(frame)) {
    session->SetSource(picture);
    first = RenderOrThrow(*session, settings);
  }
  void Frame() { session->Recycle(session->Render(settings).image); }
};

// OpenCV's warp of the picture into an output allocated once.
struct OpenCvWarp {
  cv::Mat source;
  cv::Mat matrix;
  cv::Mat out;
  int flags;

  OpenCvWarp(standin::Image& picture, const Mapping& mapping, int interpolation)
      : source(MatOf(picture)),
        matrix(mapping.toSource),
        out(mapping.outHeight, mapping.outWidth, CV_8UC4),
        flags(interpolation | cv::WARP_INVERSE_MAP) {}
  void Frame() {
    cv::warpPerspective(source, out, matrix, out.size(), flags,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
  }
};

// Median milliseconds of each piece of work, timed in turns so that a change
// in the machine's load falls on all of them alike: each turn runs one frame
// untimed, which brings the work's data back into the caches, then times
// the next one (steady state, as frames rendered one after another).
std::vector<double> TimeInTurns(const std::vector<std::function<void()>>& works,
                                int repeats) {
  std::vector<std::vector<double>> times(works.size());
  for (int r = 0; r < repeats; ++r) {
    for (size_t i = 0; i < works.size(); ++i) {
      works[i]();
      const auto start = Clock::now();
      works[i]();
      times[i].push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start)
              .count());
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    medians.push_back(Median(std::move(t)));
  }
  return medians;
}

// ---- ImageMagick
// -------------------------------------------------------------------

const char* const kMagick = "/usr/bin/convert-im6.q16";

std::string Quoted(const std::filesystem::path& p) {
  std::string quoted = "'";
  quoted += p.string();
  quoted += "'";
  return quoted;
}

// ARGB pixels as RGBA bytes, the order ImageMagick's rgba: format reads.
void WriteRgba(const standin::Image& image, const std::filesystem::path& file) {
  std::vector<uint8_t> bytes;
  bytes.reserve(image.pixels.size() * 4);
  for (const PixelARGB8& p : image.pixels) {
    bytes.insert(bytes.end(), {p.red, p.green, p.blue, p.alpha});
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

standin::Image ReadRgba(const std::filesystem::path& file, int32_t width,
                        int32_t height) {
  standin::Image image = standin::Image::Blank(width, height);
  std::vector<uint8_t> bytes(image.pixels.size() * 4);
  std::ifstream(file, std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = {bytes[4 * i + 3], bytes[4 * i], bytes[4 * i + 1],
                       bytes[4 * i + 2]};
  }
  return image;
}

// Where the mapping puts source point (x, y): the inverse of toSource.
cv::Point2d ToOutput(const Mapping& mapping, double x, double y) {
  const cv::Matx33d forward = mapping.toSource.inv();
  const cv::Vec3d p = forward * cv::Vec3d(x, y, 1.0);
  return {p[0] / p[2], p[1] / p[2]};
}

std::string DistortArguments(const Mapping& mapping, int32_t width,
                             int32_t height) {
  std::string points;
  const double corners[4][2] = {
      {0, 0}, {width * 1.0, 0}, {width * 1.0, height * 1.0}, {0, height * 1.0}};
  char text[160];
  for (const auto& c : corners) {
    const cv::Point2d q = ToOutput(mapping, c[0], c[1]);
    std::snprintf(text, sizeof text, "%s%.6f,%.6f %.6f,%.6f",
                  points.empty() ? "" : "  ", c[0] + 0.5, c[1] + 0.5, q.x + 0.5,
                  q.y + 0.5);
    points += text;
  }
  return "-virtual-pixel transparent -background none -define "
         "distort:viewport=" +
         std::to_string(mapping.outWidth) + "x" +
         std::to_string(mapping.outHeight) + "+0+0 -distort Perspective '" +
         points + "'";
}

double RunMs(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

struct MagickTimes {
  double distortMs = 0;  // with the read subtracted
  double readMs = 0;
};

MagickTimes TimeMagick(const std::filesystem::path& raw, int32_t width,
                       int32_t height, const std::string& distort, int threads,
                       int repeats, const std::filesystem::path& result) {
  const std::string head =
      "MAGICK_THREAD_LIMIT=" + std::to_string(threads) + " " + kMagick +
      " -limit thread " + std::to_string(threads) + " -size " +
      std::to_string(width) + "x" + std::to_string(height) +
      " -depth 8 rgba:" + Quoted(raw);
  RunMs(head + " " + distort + " -depth 8 rgba:" + Quoted(result));
  std::vector<double> with;
  std::vector<double> without;
  for (int i = 0; i < repeats; ++i) {
    with.push_back(RunMs(head + " " + distort + " null:"));
    without.push_back(RunMs(head + " null:"));
  }
  return {Median(with) - Median(without), Median(without)};
}

// ---- Pictures compared
// --------------------------------------------------------------

// Share of pixels whose four channels are all within one of the other's.
double MatchingShare(const standin::Image& a, const cv::Mat& b) {
  int64_t same = 0;
  const auto* q = b.ptr<uint8_t>();
  for (size_t i = 0; i < a.pixels.size(); ++i, q += 4) {
    const PixelARGB8& p = a.pixels[i];
    const uint8_t mine[4] = {p.alpha, p.red, p.green, p.blue};
    bool close = true;
    for (int c = 0; c < 4; ++c) {
      close = close && std::abs(int{mine[c]} - int{q[c]}) <= 1;
    }
    same += close ? 1 : 0;
  }
  return static_cast<double>(same) / static_cast<double>(a.pixels.size());
}

// PSNR of the colour channels against a reference, over pixels the reference
// holds opaque (premultiplied so that edges count fairly).
double Psnr(const uint8_t* argb, const standin::Image& reference) {
  double error = 0;
  int64_t count = 0;
  for (size_t i = 0; i < reference.pixels.size(); ++i, argb += 4) {
    const PixelARGB8& r = reference.pixels[i];
    if (r.alpha != 255 || argb[0] != 255) {
      continue;
    }
    const int ref[3] = {r.red, r.green, r.blue};
    for (int c = 0; c < 3; ++c) {
      const double d = double(argb[1 + c]) - ref[c];
      error += d * d;
    }
    count += 3;
  }
  if (count == 0) {
    return 0;
  }
  const double mse = error / static_cast<double>(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- The run
// --------------------------------------------------------------------------

struct Options {
  int32_t width = 1920;
  int32_t height = 1080;
  int repeats = 15;
  int magickRepeats = 3;
};

// The ratios that have a target, gathered for the summary at the end.
struct Target {
  std::string what;
  double ratio;
  double limit;  // the ratio must not exceed it
};

std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

std::string TargetText(double limit) {
  if (limit <= 0) {
    return "";
  }
  char text[32];
  std::snprintf(text, sizeof text, "(target <= %.3g)", limit);
  return text;
}

// Prints one row; a limit above 0 is its ratio's target, kept for the
// summary under the given context (distance and threads).
void Row(const std::string& context, const char* what, double ours,
         double theirs, double limit) {
  const double ratio = ours / theirs;
  std::printf("  %-46s %9.2f ms %9.2f ms   ratio %6.2f   %s\n", what, ours,
              theirs, ratio, TargetText(limit).c_str());
  if (limit > 0) {
    Targets().push_back({context + what, ratio, limit});
  }
}

void PrintTargets() {
  std::printf("\nTargets:\n");
  for (const Target& t : Targets()) {
    std::printf("  %-70s %6.2f %-18s %s\n", t.what.c_str(), t.ratio,
                TargetText(t.limit).c_str(),
                t.ratio <= t.limit ? "met" : "MISSED");
  }
}

void Run(const Options& options) {
  standin::Image picture =
      golden::MakeTestPicture(options.width, options.height);
  const int all = standin::AvailableProcessors();
  const int threadCounts[] = {1, all};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orvane-compare-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / "source.rgba";
  WriteRgba(picture, raw);

  std::printf("source %d x %d, Swivel 30, Tilt 20; %d threads = all\n",
              options.width, options.height, all);
  // The filtered path's time per output pixel at Distance 0, by thread
  // count, for the comparison with the shrunk card.
  std::vector<double> nearCardNsPerPixel;
  for (const double distance : {0.0, 1000.0}) {
    const FrameCase fast{Path::kFast, 30, 20, distance};
    const FrameCase filtered{Path::kFilteredVector, 30, 20, distance};
    const FrameCase scalar{Path::kFilteredScalar, 30, 20, distance};
    OurPath probe(fast, picture, all);
    const Mapping mapping = RenderMapping(fast, picture, probe.first);
    const double pixels = double(mapping.outWidth) * mapping.outHeight;
    std::printf(
        "\nDistance %.0f: output %d x %d (%.2f Mpx)\n"
        "  %-46s %12s %12s\n",
        distance, mapping.outWidth, mapping.outHeight, pixels * 1e-6,
        "ours vs theirs", "ours", "theirs");
    for (const int threads : threadCounts) {
      cv::setNumThreads(threads);
      OurPath oursFast(fast, picture, threads);
      OurPath oursFiltered(filtered, picture, threads);
      OurPath oursScalar(scalar, picture, threads);
      OpenCvWarp nearestWarp(picture, mapping, cv::INTER_NEAREST);
      OpenCvWarp linearWarp(picture, mapping, cv::INTER_LINEAR);
      const std::vector<double> ms = TimeInTurns(
          {[&] { oursFast.Frame(); }, [&] { oursFiltered.Frame(); },
           [&] { oursScalar.Frame(); }, [&] { nearestWarp.Frame(); },
           [&] { linearWarp.Frame(); }},
          options.repeats);
      const double oursFastMs = ms[0];
      const double oursFilteredMs = ms[1];
      const double oursScalarMs = ms[2];
      const double cvNearest = ms[3];
      const double cvLinear = ms[4];
      const cv::Mat& nearest = nearestWarp.out;
      const cv::Mat& linear = linearWarp.out;
      std::printf("  -- %d thread%s\n", threads, threads == 1 ? "" : "s");
      const bool one = threads == 1;
      const std::string context =
          "Distance " + std::to_string(static_cast<int>(distance)) + ", " +
          std::to_string(threads) + " thread" + (one ? "" : "s") + ": ";
      Row(context, "fast path / OpenCV INTER_NEAREST", oursFastMs, cvNearest,
          one ? 1.1 : 1.0);
      Row(context, "filtered (vector) / OpenCV INTER_LINEAR", oursFilteredMs,
          cvLinear, one ? 3.5 : 3.0);
      Row(context, "filtered (scalar) / OpenCV INTER_LINEAR", oursScalarMs,
          cvLinear, 0);
      const double filteredNs = oursFilteredMs * 1e6 / pixels;
      std::printf("  %-46s %9.2f ns/px (vector) %6.2f ns/px (scalar)\n",
                  "filtered path per output pixel", filteredNs,
                  oursScalarMs * 1e6 / pixels);
      if (distance == 0) {
        nearCardNsPerPixel.push_back(filteredNs);
      } else {
        const double nearNs =
            nearCardNsPerPixel[threads == 1 ? 0
                                            : nearCardNsPerPixel.size() - 1];
        constexpr double kPerPixelLimit = 1.3;
        std::printf("  %-46s %9.2f ns/px %9.2f ns/px ratio %6.2f   %s\n",
                    "  per pixel, Distance 1000 / Distance 0", filteredNs,
                    nearNs, filteredNs / nearNs,
                    TargetText(kPerPixelLimit).c_str());
        Targets().push_back(
            {std::to_string(threads) + " thread" + (one ? "" : "s") +
                 ": filtered per pixel, Distance 1000 / Distance 0",
             filteredNs / nearNs, kPerPixelLimit});
      }
      if (threads == all) {
        std::printf("  %-46s %8.1f %%\n",
                    "fast-path pixels matching INTER_NEAREST",
                    100.0 * MatchingShare(oursFast.first.image, nearest));
      }
      if (distance != 0) {
        const MagickTimes magick =
            TimeMagick(raw, picture.width, picture.height,
                       DistortArguments(mapping, picture.width, picture.height),
                       threads, options.magickRepeats, dir / "magick.rgba");
        Row(context, "filtered (vector) / ImageMagick distort (EWA)",
            oursFilteredMs, magick.distortMs, one ? 0.1 : 0.033);
        std::printf("  %-46s %9.0f x faster (target >= %s)\n",
                    "  the filtered path is", magick.distortMs / oursFilteredMs,
                    threads == 1 ? "10" : "30");
        std::printf("  %-46s %9.2f ms\n", "  (ImageMagick read, subtracted)",
                    magick.readMs);
        if (threads == all) {
          const standin::Image reference = ReadRgba(
              dir / "magick.rgba", mapping.outWidth, mapping.outHeight);
          std::vector<uint8_t> ours;
          for (const PixelARGB8& p : oursFiltered.first.image.pixels) {
            ours.insert(ours.end(), {p.alpha, p.red, p.green, p.blue});
          }
          std::vector<uint8_t> nearestBytes(nearest.datastart, nearest.dataend);
          std::vector<uint8_t> linearBytes(linear.datastart, linear.dataend);
          std::printf(
              "  PSNR against ImageMagick's EWA picture (opaque pixels):\n"
              "    filtered path %.1f dB, OpenCV INTER_LINEAR %.1f dB, "
              "INTER_NEAREST %.1f dB\n",
              Psnr(ours.data(), reference), Psnr(linearBytes.data(), reference),
              Psnr(nearestBytes.data(), reference));
        }
      }
    }
    if (distance == 0) {
      std::vector<PixelARGB8> frame(static_cast<size_t>(pixels));
      for (const int threads : threadCounts) {
        Crew crew(threads);
        const double ms = TimeMs(
            [&] {
              WriteFrame(crew, frame.data(),
                         static_cast<int64_t>(frame.size()));
            },
            options.repeats);
        std::printf("  %-46s %9.2f ms (%d thread%s)\n",
                    "write floor: memset of the output", ms, threads,
                    threads == 1 ? "" : "s");
      }
    }
  }
  std::filesystem::remove_all(dir);
  PrintTargets();
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--4k") {
      options.width = 3840;
      options.height = 2160;
    } else if (arg.rfind("--repeats=", 0) == 0) {
      options.repeats = std::max(1, std::atoi(arg.c_str() + 10));
    } else {
      std::fprintf(stderr, "usage: %s [--4k] [--repeats=N]\n", argv[0]);
      return 2;
    }
  }
  try {
    bench::Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_compare: %s\n", e.what());
    return 1;
  }
  return 0;
}
