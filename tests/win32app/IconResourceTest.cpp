// The program's icon as Windows finds it: the icon group MAINICON holds one
// image at every size the shell asks for at any scale (the sizes of
// res/icons/), and each loads at its size with its own alpha, clear around
// the folder and opaque in the folder's colour inside it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// The sizes of the images in MAINICON's group directory (GRPICONDIR: three
// words, then an entry of 14 bytes an image, its width in the first byte,
// 0 standing for 256).
std::set<int> groupSizes() {
  std::set<int> sizes;
  HRSRC found = ::FindResourceW(nullptr, L"MAINICON", RT_GROUP_ICON);
  if (!found) return sizes;
  const auto* data = static_cast<const unsigned char*>(::LockResource(::LoadResource(nullptr, found)));
  const DWORD size = ::SizeofResource(nullptr, found);
  if (!data || size < 6) return sizes;
  const int count = data[4] | (data[5] << 8);
  for (int i = 0; i < count && 6u + 14u * (i + 1) <= size; ++i) {
    const int width = data[6 + 14 * i];
    sizes.insert(width == 0 ? 256 : width);
  }
  return sizes;
}

// The icon's colour bitmap as top-down 0xAARRGGBB.
std::vector<std::uint32_t> iconPixels(HICON icon, int& width, int& height) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return {};
  BITMAP bm{};
  ::GetObjectW(info.hbmColor, sizeof bm, &bm);
  width = bm.bmWidth;
  height = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  HDC dc = ::GetDC(nullptr);
  ::GetDIBits(dc, info.hbmColor, 0, height, pixels.data(), &bi, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, dc);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return pixels;
}

TEST(IconResource, HoldsTheArtworkAtEverySizeTheShellAsksFor) {
  const std::set<int> expected{16, 24, 32, 48, 64, 128, 256};
  EXPECT_EQ(groupSizes(), expected);
  for (int size : expected) {
    SCOPED_TRACE(testing::Message() << size << " pixels");
    HICON icon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << "error " << ::GetLastError();
    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = iconPixels(icon, width, height);
    ::DestroyIcon(icon);
    ASSERT_EQ(width, size);
    ASSERT_EQ(height, size);
    // The top-left corner is clear, the folder's front at 60% across and
    // half-way down is opaque: the alpha the image carries, not a mask's
    // blend with a background.
    EXPECT_EQ(pixels[0] >> 24, 0u);
    const std::size_t front = static_cast<std::size_t>(size / 2) * size + size * 6 / 10;
    EXPECT_EQ(pixels[front] >> 24, 255u);
    EXPECT_EQ(pixels[front] & 0xFFFFFFu, 0xF4C45Au) << std::hex << pixels[front];
  }
}

}  // namespace
