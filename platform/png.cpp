// The graphics plane as a PNG picture, for tests and scripted runs.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/display.h"
#include "platform/errors.h"
#include "platform/screen.h"
#include "platform/sixel.h"

namespace ncw {

Status WritePlanePng(const Screen& screen, const std::string& hostPath) {
  // The directory is made when it is not there yet.
  const std::filesystem::path parent = std::filesystem::path(hostPath).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) return kPathAccessError;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return kDeviceIoError;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return kDeviceIoError;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kGraphicsWidth, kGraphicsHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The picture as the screen shows it: the plane with the text over it.
  std::vector<Cell> cells(static_cast<size_t>(kRows) * kCols);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) cells[static_cast<size_t>((r - 1) * kCols + (c - 1))] = screen.At(r, c);
  std::vector<uint8_t> picture;
  ComposePicture(screen.Plane(), cells.data(), picture);
  std::vector<png_byte> row(kGraphicsWidth);
  for (int y = 0; y < kGraphicsHeight; ++y) {
    for (int x = 0; x < kGraphicsWidth; ++x) row[x] = picture[y * kGraphicsWidth + x] ? 255 : 0;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 ? kOk : kDeviceIoError;
}

}  // namespace ncw
