// paste_frame PICTURE ORIGIN_X ORIGIN_Y WIDTH HEIGHT OUTPUT
//
// Writes the raw RGBA frame that a frei0r host should get for a picture of
// `orvane render --canvas 0,0,WIDTH,HEIGHT`: the picture's pixel
// (ORIGIN_X, ORIGIN_Y) on the frame's (0, 0), transparent black where the
// picture does not reach. Written apart from the adapter's own code, so
// that scripts/test-frei0r compares the hosts' frames with an independent
// paste.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: paste_frame PICTURE ORIGIN_X ORIGIN_Y WIDTH HEIGHT "
                 "OUTPUT\n");
    return 2;
  }
  int pictureWidth = 0;
  int pictureHeight = 0;
  int channels = 0;
  unsigned char* picture =
      stbi_load(argv[1], &pictureWidth, &pictureHeight, &channels, 4);
  if (picture == nullptr) {
    std::fprintf(stderr, "paste_frame: %s: %s\n", argv[1],
                 stbi_failure_reason());
    return 1;
  }
  const long originX = std::stol(argv[2]);
  const long originY = std::stol(argv[3]);
  const long width = std::stol(argv[4]);
  const long height = std::stol(argv[5]);
  std::vector<unsigned char> frame(static_cast<size_t>(width * height * 4), 0);
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x) {
      const long px = x + originX;
      const long py = y + originY;
      if (px < 0 || py < 0 || px >= pictureWidth || py >= pictureHeight) {
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        frame[static_cast<size_t>((y * width + x) * 4 + c)] =
            picture[(py * pictureWidth + px) * 4 + c];
      }
    }
  }
  stbi_image_free(picture);
  std::FILE* out = std::fopen(argv[6], "wb");
  if (out == nullptr ||
      std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "paste_frame: %s: cannot write\n", argv[6]);
    return 1;
  }
  return 0;
}
