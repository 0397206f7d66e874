// Build tool (runs on the build machine): writes the executable's icon file. With a PNG given
// that exists, the icon holds that picture; otherwise a drawn 32 x 32 badge.
//   make_icon OUTPUT.ico [PICTURE.png]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

std::uint32_t bigEndian32(const std::vector<unsigned char>& data, std::size_t at) {
  return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) | (std::uint32_t(data[at + 2]) << 8) |
         std::uint32_t(data[at + 3]);
}

std::vector<unsigned char> drawnBitmap(int size) {
  std::vector<unsigned char> image;
  put32(image, 40);
  put32(image, static_cast<std::uint32_t>(size));
  put32(image, static_cast<std::uint32_t>(size * 2));  // colour and mask rows
  put16(image, 1);
  put16(image, 32);
  for (int i = 0; i < 6; ++i) put32(image, 0);
  const double centre = (size - 1) / 2.0;
  for (int row = size - 1; row >= 0; --row) {  // bottom-up
    for (int column = 0; column < size; ++column) {
      const double d = std::hypot(column - centre, row - centre);
      const double r = size / 2.0 - 1;
      unsigned char b = 0, g = 0, red = 0, a = 0;
      if (d <= r - 3) {
        red = 0xF4, g = 0xD2, b = 0x6B, a = 0xFF;  // face
        if (std::fabs(row - centre) <= 1.5 && column >= centre && column <= centre + r * 0.55) red = g = b = 0x2B;
        if (std::fabs(column - centre) <= 1.5 && row <= centre && row >= centre - r * 0.6) red = g = b = 0x2B;
      } else if (d <= r) {
        red = 0x2B, g = 0x24, b = 0x1E, a = 0xFF;  // ring
      }
      image.insert(image.end(), {b, g, red, a});
    }
  }
  image.insert(image.end(), static_cast<std::size_t>(size) * ((size + 31) / 32) * 4, 0);  // AND mask
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico [PICTURE.png]\n");
    return 2;
  }
  std::vector<unsigned char> image;
  unsigned width = 32, height = 32, bits = 32;
  if (argc > 2) {
    std::ifstream png(argv[2], std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() > 24 && std::equal(std::begin(signature), std::end(signature), data.begin())) {
      width = bigEndian32(data, 16);
      height = bigEndian32(data, 20);
      image = std::move(data);
    }
  }
  if (image.empty()) image = drawnBitmap(32);

  std::vector<unsigned char> out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, 1);  // one image
  out.push_back(width >= 256 ? 0 : static_cast<unsigned char>(width));
  out.push_back(height >= 256 ? 0 : static_cast<unsigned char>(height));
  out.push_back(0);
  out.push_back(0);
  put16(out, 1);
  put16(out, bits);
  put32(out, static_cast<std::uint32_t>(image.size()));
  put32(out, 6 + 16);
  out.insert(out.end(), image.begin(), image.end());

  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}
