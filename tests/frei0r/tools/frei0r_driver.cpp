// frei0r_driver FILTER OUTPUT
//
// Drives a frei0r filter library as a host does (its file loaded by name,
// the frei0r functions looked up) through a table of settings on a
// generated picture, and writes every output frame to OUTPUT, one after
// another, raw RGBA. Built for Linux and for Windows: scripts/test-windows
// runs the Windows filter under Wine and the Linux one here, and the two
// outputs must be equal byte for byte. Two of the instances run at once on
// two threads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" {
#include <frei0r.h>
}

namespace {

struct Filter {
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_get_plugin_info) pluginInfo = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) setParam = nullptr;
  decltype(&f0r_update) update = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
#if defined(_WIN32)
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), name)));
#else
  function = reinterpret_cast<Function>(dlsym(library, name));
#endif
  if (function == nullptr) {
    std::fprintf(stderr, "frei0r_driver: no %s\n", name);
  }
  return function != nullptr;
}

bool Load(const char* file, Filter& filter) {
#if defined(_WIN32)
  void* library = LoadLibraryA(file);
#else
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == nullptr) {
    std::fprintf(stderr, "frei0r_driver: cannot load %s\n", file);
    return false;
  }
  return Find(library, "f0r_init", filter.init) &&
         Find(library, "f0r_get_plugin_info", filter.pluginInfo) &&
         Find(library, "f0r_construct", filter.construct) &&
         Find(library, "f0r_destruct", filter.destruct) &&
         Find(library, "f0r_set_param_value", filter.setParam) &&
         Find(library, "f0r_update", filter.update);
}

struct Case {
  unsigned width;
  unsigned height;
  std::vector<double> values;  // parameters 0 .. n-1 (the colour skipped)
  f0r_param_color_t background;
};

std::vector<uint32_t> Picture(unsigned width, unsigned height) {
  std::vector<uint32_t> frame(size_t{width} * height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(x * 5),
                                static_cast<uint8_t>(y * 7),
                                static_cast<uint8_t>((x ^ y) * 3),
                                static_cast<uint8_t>(x < 6 ? 0 : 30 + y * 2)};
      std::memcpy(&frame[size_t{y} * width + x], bytes, 4);
    }
  }
  return frame;
}

std::vector<uint32_t> Run(const Filter& filter, const Case& c) {
  f0r_instance_t instance = filter.construct(c.width, c.height);
  if (instance == nullptr) {
    return {};
  }
  for (size_t i = 0; i < c.values.size(); ++i) {
    if (i == 6) {
      f0r_param_color_t colour = c.background;
      filter.setParam(instance, &colour, 6);
      continue;
    }
    double value = c.values[i];
    filter.setParam(instance, &value, static_cast<int>(i));
  }
  const std::vector<uint32_t> in = Picture(c.width, c.height);
  std::vector<uint32_t> out(in.size(), 0xabababab);
  for (int frame = 0; frame < 2; ++frame) {
    filter.update(instance, frame, in.data(), out.data());
  }
  filter.destruct(instance);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frei0r_driver FILTER OUTPUT\n");
    return 2;
  }
#if defined(_WIN32)
  // Lines end as on Linux, so that the two runs' words compare.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  Filter filter;
  if (!Load(argv[1], filter) || filter.init() != 1) {
    return 1;
  }
  f0r_plugin_info_t info{};
  filter.pluginInfo(&info);
  std::printf("%s %d.%d: %d parameters\n", info.name, info.major_version,
              info.minor_version, info.num_params);
  const double swivel30 = (30.0 + 360.0) / 720.0;
  const double tilt20 = (-20.0 + 360.0) / 720.0;
  const std::vector<Case> cases = {
      {96, 64, {}, {}},                                // untouched
      {96, 64, {swivel30, tilt20, 0.0, 1.0}, {}},      // highlight
      {96, 64, {0.5625, 0.5625, 0.3, 0, 0, 1.0}, {}},  // draft
      {96,
       64,
       {swivel30, tilt20, 0, 1, 1, 0, 0, 1.0},  // preview
       {0.5f, 0.25f, 1.0f}},
      {96, 64, {2.25, -0.25, 400.0}, {}},             // beyond 0 to 1
      {96, 64, {0.5 + 10.0 / 720.0, 0.5, -1.5}, {}},  // behind the eye
      {30001, 2, {}, {}},                             // refused
  };
  std::vector<std::vector<uint32_t>> frames;
  for (const Case& c : cases) {
    frames.push_back(Run(filter, c));
  }
  // Two instances at once: the same frames as one after the other.
  std::vector<uint32_t> first;
  std::vector<uint32_t> second;
  std::thread a([&] { first = Run(filter, cases[1]); });
  std::thread b([&] { second = Run(filter, cases[2]); });
  a.join();
  b.join();
  if (first != frames[1] || second != frames[2]) {
    std::fprintf(stderr, "frei0r_driver: two threads gave other frames\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "frei0r_driver: cannot write %s\n", argv[2]);
    return 1;
  }
  for (const std::vector<uint32_t>& frame : frames) {
    std::fwrite(frame.data(), 4, frame.size(), out);
  }
  std::printf("%zu frames written\n", frames.size());
  return std::fclose(out) == 0 ? 0 : 1;
}
