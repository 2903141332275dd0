// The graphics plane as a PNG picture, for tests and scripted runs, and
// planes laid over each other in colours, for the shop page.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/display.h"
#include "platform/errors.h"
#include "platform/screen.h"
#include "platform/sixel.h"

namespace ncw {
namespace {

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}
void NoFlush(png_structp /*png*/) {}

// A picture of the plane's size, one byte a pixel (grey) or three (RGB), as PNG bytes.
Status EncodePng(const std::vector<uint8_t>& pixels, bool rgb, std::string& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return kDeviceIoError;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return kDeviceIoError;
  }
  png_set_write_fn(png, &out, AppendToString, NoFlush);
  png_set_IHDR(png, info, kGraphicsWidth, kGraphicsHeight, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(kGraphicsWidth) * (rgb ? 3 : 1);
  std::vector<png_byte> row(rowBytes);
  for (int y = 0; y < kGraphicsHeight; ++y) {
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes, row.begin());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return kOk;
}

}  // namespace

Status WritePlanePng(const Screen& screen, const std::string& hostPath) {
  // The picture as the screen shows it: the plane with the text over it.
  std::vector<Cell> cells(static_cast<size_t>(kRows) * kCols);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) cells[static_cast<size_t>((r - 1) * kCols + (c - 1))] = screen.At(r, c);
  std::vector<uint8_t> picture;
  ComposePicture(screen.Plane(), cells.data(), picture);
  for (uint8_t& p : picture) p = p ? 255 : 0;
  std::string bytes;
  if (Status err = EncodePng(picture, false, bytes); !err.Ok()) return err;
  // The directory is made when it is not there yet.
  const std::filesystem::path parent = std::filesystem::path(hostPath).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) return kPathAccessError;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written ? kOk : kDeviceIoError;
}

Status PlanesPng(const std::vector<PlaneLayer>& layers, std::string& png) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kGraphicsWidth) * kGraphicsHeight * 3, 0);
  std::vector<uint8_t> lit(static_cast<size_t>(kGraphicsWidth) * kGraphicsHeight, 0);
  for (const PlaneLayer& layer : layers) {
    const std::vector<uint8_t>& plane = layer.screen->Plane();
    for (size_t i = 0; i < plane.size() && i < lit.size(); ++i) {
      if (!plane[i]) continue;
      const Rgb c = ++lit[i] > 1 ? Rgb{255, 255, 255} : layer.colour;
      pixels[i * 3] = c.r;
      pixels[i * 3 + 1] = c.g;
      pixels[i * 3 + 2] = c.b;
    }
  }
  return EncodePng(pixels, true, png);
}

}  // namespace ncw
