// The Win32 backend's picture box and the spinner frames it draws: the
// frames as the program carries them (BITMAP resources read back through
// LoadBitmapW, compared with the files they were built from, read here by
// hand) and the transparent colour rule seen in the painted pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/widgets/Components.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {
namespace {

using Pixels = std::vector<std::uint32_t>;  // 0xRRGGBB, top row first

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// An uncompressed bottom-up BMP of 8 or 24 bits per pixel.
Pixels readBmpFile(const std::string& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 54) return {};
  const std::size_t pixelsAt = le(b, 10, 4);
  width = static_cast<int>(le(b, 18, 4));
  height = static_cast<int>(le(b, 22, 4));
  const int bpp = static_cast<int>(le(b, 28, 2));
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  Pixels out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = pixelsAt + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::size_t at = row + static_cast<std::size_t>(x) * (bpp / 8);
      if (bpp == 8) at = 54 + 4 * std::size_t{b[at]};
      out[static_cast<std::size_t>(y) * width + x] = le(b, at, 3);
    }
  }
  return out;
}

Pixels readDc(HDC dc, int width, int height) {
  Pixels out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = ::GetPixel(dc, x, y);
      out.push_back(std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 | GetBValue(c));
    }
  return out;
}

Pixels readBitmap(HBITMAP bitmap, int& width, int& height) {
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof(info), &info);
  width = info.bmWidth;
  height = info.bmHeight;
  const HDC dc = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  Pixels out = readDc(dc, width, height);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return out;
}

// The control painted as WM_PAINT paints it.
Pixels painted(const TImage& image, int width, int height) {
  const HDC screen = ::GetDC(nullptr);
  const HDC dc = ::CreateCompatibleDC(screen);
  const HBITMAP target = ::CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = ::SelectObject(dc, target);
  win32::paintImage(win32::imageState(image), dc, width, height);
  Pixels out = readDc(dc, width, height);
  ::SelectObject(dc, old);
  ::DeleteObject(target);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
  return out;
}

std::uint32_t buttonFace() {
  const COLORREF c = ::GetSysColor(COLOR_BTNFACE);
  return std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 | GetBValue(c);
}

TEST(SpinnerResources, EachFrameIsTheFileItWasBuiltFromFoundByAnyCase) {
  for (int frame = 1; frame <= 8; ++frame) {
    SCOPED_TRACE(frame);
    int fileWidth = 0, fileHeight = 0;
    const Pixels file =
        readBmpFile(std::string(SPANWICK_RES_DIR) + "/PROGRESS" + std::to_string(frame) + ".bmp", fileWidth,
                    fileHeight);
    ASSERT_EQ(fileWidth, 24);
    ASSERT_EQ(fileHeight, 24);
    for (const std::string& name : {"PROGRESS" + std::to_string(frame), "progress" + std::to_string(frame),
                                    "Progress" + std::to_string(frame)}) {
      SCOPED_TRACE(name);
      const TBitmap bitmap = loadBitmapResource(name);
      ASSERT_FALSE(bitmap.empty());
      int width = 0, height = 0;
      EXPECT_EQ(readBitmap(bitmap.impl()->bitmap, width, height), file);
      EXPECT_EQ(width, 24);
      EXPECT_EQ(height, 24);
    }
  }
}

TEST(SpinnerResources, NamesThatAreNoBitmapLoadNothing) {
  for (const char* name : {"", "PROGRESS0", "PROGRESS9", "MAINICON", "progress"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(loadBitmapResource(name).empty());
  }
}

class PictureBox : public ::testing::Test {
 protected:
  TForm form;
  TPanel* panel = new TPanel(form);
  TImage* image = new TImage(*panel);
  void SetUp() override {
    panel->setBounds(0, 0, 200, 73);
    image->setBounds(10, 8, 25, 25);
  }
};

TEST_F(PictureBox, HasNoPictureUntilTheFirstDrawingAndAnEmptyBitmapDrawsNone) {
  EXPECT_FALSE(image->hasPicture());
  image->drawBitmap(loadBitmapResource("NOSUCHBITMAP"), 0, 0);
  EXPECT_FALSE(image->hasPicture());
  const Pixels shown = painted(*image, 25, 25);
  for (std::uint32_t p : shown) ASSERT_EQ(p, buttonFace());
}

TEST_F(PictureBox, OpaqueShowsTheFrameOnWhiteTransparentLeavesTheWhiteOut) {
  int w = 0, h = 0;
  const Pixels frame = readBmpFile(std::string(SPANWICK_RES_DIR) + "/PROGRESS2.bmp", w, h);
  ASSERT_EQ(w, 24);
  image->drawBitmap(loadBitmapResource("PROGRESS2"), 0, 0);
  ASSERT_TRUE(image->hasPicture());
  // The picture is the control's size at the first drawing: 25 x 25, the
  // column and row that the 24-pixel frame leaves stay white.
  const win32::ImageState& state = win32::imageState(*image);
  EXPECT_EQ(state.width, 25);
  EXPECT_EQ(state.height, 25);

  struct Case {
    bool transparent;
    const char* name;
  };
  for (const Case c : {Case{false, "opaque"}, Case{true, "transparent"}}) {
    SCOPED_TRACE(c.name);
    image->setTransparent(c.transparent);
    const Pixels shown = painted(*image, 25, 25);
    int dots = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 25; ++x) {
        const std::uint32_t source = (x < 24 && y < 24) ? frame[static_cast<std::size_t>(y) * 24 + x] : 0xFFFFFFu;
        const std::uint32_t expected = (c.transparent && source == 0xFFFFFFu) ? buttonFace() : source;
        ASSERT_EQ(shown[static_cast<std::size_t>(y) * 25 + x], expected) << x << "," << y;
        dots += source != 0xFFFFFFu;
      }
    EXPECT_GT(dots, 8 * 9);
  }
}

TEST_F(PictureBox, TheKeyIsTheBottomLeftPixelWhateverItsColour) {
  // The frame placed so that one of its dots covers the picture's
  // bottom-left corner: that dot's colour is left out, and white, which
  // is no longer the key, is shown.
  int w = 0, h = 0;
  const Pixels frame = readBmpFile(std::string(SPANWICK_RES_DIR) + "/PROGRESS1.bmp", w, h);
  int darkX = -1, darkY = -1;
  // The head's core colour: far from white and from the button face.
  for (int y = 0; y < 24 && darkX < 0; ++y)
    for (int x = 0; x < 24 && darkX < 0; ++x)
      if (frame[static_cast<std::size_t>(y) * 24 + x] == 0x245294u) darkX = x, darkY = y;
  ASSERT_GE(darkX, 0);
  image->drawBitmap(loadBitmapResource("PROGRESS1"), -darkX, 24 - darkY);
  image->setTransparent(true);
  const std::uint32_t key = frame[static_cast<std::size_t>(darkY) * 24 + darkX];
  const Pixels shown = painted(*image, 25, 25);
  EXPECT_EQ(shown[24 * 25 + 0], buttonFace());
  EXPECT_EQ(shown[0], 0xFFFFFFu);
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NE(shown[i], key) << i;
}

}  // namespace
}  // namespace spanwick::widgets
