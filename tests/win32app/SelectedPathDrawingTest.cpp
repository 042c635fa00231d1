// The selected path cell as the window draws it over the Win32 grid, read
// back from pixels (WM_PRINTCLIENT into a DIB section): a path that fits on
// one line is drawn right-aligned on a band of the cell's background that
// covers the grid's own one-line text (2 pixels below the cell's top) to
// its foot, so nothing of that text shows left of the path; a wrapped one
// lies wholly inside the cell, clear of the focus rectangle on its edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/widgets/win32/Peers.h"
#include "support/FormHarness.h"
#include "support/Win32Pump.h"

namespace spanwick {
namespace {

using widgets::TRect;

// The grid's client area as it paints it, 0x00RRGGBB row after row, and
// its font's line height.
struct Printed {
  int width = 0, height = 0, lineHeight = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

Printed printClient(HWND hwnd) {
  Printed p;
  RECT client{};
  ::GetClientRect(hwnd, &client);
  p.width = client.right;
  p.height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = p.width;
  info.bmiHeader.biHeight = -p.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC dc = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    ::DeleteDC(dc);
    return p;
  }
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  p.rgb.assign(pixels, pixels + static_cast<std::size_t>(p.width) * p.height);
  ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  p.lineHeight = metrics.tmHeight;
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return p;
}

std::uint32_t rgbOf(widgets::TColour c) {
  return (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
}

TEST(SelectedPathDrawing, AWrappedPathLiesInsideItsCellClearOfTheFocusRectangle) {
  test::FormHarness h;
  // Words that wrap the path over several lines, the last one's underscores
  // at the foot of its line and a letter whose ink may pass its advance at
  // the right edge.
  std::string folder;
  while (folder.size() < 400) folder += "words of a long folder name ";
  h.mountTyped("/t", test::dir("t", {test::dir(folder + "end", {test::file("final_file_name_debian.pom")})}));
  TForm1& f = h.create();
  f.show();
  h.search("1", "/t");
  widgets::TStringGrid& grid = *f.StringGrid1;
  int row = 0;
  for (int r = 1; r <= iRESULT_COUNT; ++r)
    if (test::utf8(grid.cell(2, r)).ends_with("final_file_name_debian.pom")) row = r;
  ASSERT_GT(row, 0);
  TRect cell{};
  const auto handler = grid.onDrawCell;
  grid.onDrawCell = [&](widgets::TComponent* sender, int col, int r, const TRect& rect) {
    if (col == 2 && r == row) cell = rect;
    handler(sender, col, r, rect);
  };
  const HWND hwnd = grid.impl().hwnd;
  ::SetFocus(hwnd);
  grid.setCol(2);
  grid.setRow(row);
  // Drawn once to grow the row, then at its new height.
  for (int frame = 0; frame < 2; ++frame) {
    const std::uint64_t frames = grid.frameCount();
    ASSERT_TRUE(test::pumpUntil([&] { return grid.frameCount() > frames; }));
  }
  ASSERT_EQ(iSELECTED_ROW, row);
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const Printed image = printClient(hwnd);
  ASSERT_GT(image.width, 0);

  using widgets::win32::toDevice;
  const int left = toDevice(cell.Left), top = toDevice(cell.Top);
  const int right = toDevice(cell.Right), bottom = toDevice(cell.Bottom);
  ASSERT_GT(bottom - top, 2 * image.lineHeight) << "the path did not wrap";
  ASSERT_LE(right, image.width);
  ASSERT_LE(bottom, image.height);
  const std::uint32_t paper = rgbOf(grid.cellBackground(2, row));
  // The text's ink: every pixel inside the focus rectangle's ring that is
  // not the cell's background.
  int inkTop = bottom, inkBottom = -1, inkLeft = right, inkRight = -1, ink = 0;
  for (int y = top + 1; y < bottom - 1; ++y)
    for (int x = left + 1; x < right - 1; ++x)
      if (image.at(x, y) != paper) {
        ++ink;
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
  ASSERT_GT(ink, 0) << "nothing drawn";
  // A pixel of background between the text and the ring on every side.
  EXPECT_GE(inkTop, top + 2);
  EXPECT_LE(inkBottom, bottom - 3) << "the last line reaches the focus rectangle";
  EXPECT_LE(inkRight, right - 3) << "the right-aligned text reaches the cell's edge";
  EXPECT_GE(inkLeft, left + 2);
  // The last line's underscores: ink on the rows at its foot, between its
  // first and last letters.
  int underscores = 0;
  for (int y = inkBottom - 2; y <= inkBottom; ++y)
    for (int x = left + 1; x < right - 1; ++x) underscores += image.at(x, y) != paper;
  EXPECT_GT(underscores, 10) << "the underscores at the foot of the last line do not show";
}

TEST(SelectedPathDrawing, TheOneLinePathsBandCoversTheGridsOwnText) {
  test::FormHarness h;
  // Descenders all along, whose feet sit at the bottom of the line.
  h.mountTyped("/t", test::dir("t", {test::file("gjpqy_gjpqy_gjpqy_gjpqy")}));
  TForm1& f = h.create();
  f.show();
  h.search("1", "/t");
  widgets::TStringGrid& grid = *f.StringGrid1;
  // Where the grid says the cell is, as the window's handler hears it.
  TRect cell{};
  const auto handler = grid.onDrawCell;
  grid.onDrawCell = [&](widgets::TComponent* sender, int col, int row, const TRect& rect) {
    if (col == 2 && row == 1) cell = rect;
    handler(sender, col, row, rect);
  };
  grid.setCol(2);
  grid.setRow(1);
  const std::uint64_t frames = grid.frameCount();
  ASSERT_TRUE(test::pumpUntil([&] { return grid.frameCount() > frames; }));
  ASSERT_EQ(iSELECTED_ROW, 1);

  const HWND hwnd = grid.impl().hwnd;
  RECT client{};
  ::GetClientRect(hwnd, &client);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC dc = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  const std::vector<std::uint32_t> image(pixels, pixels + static_cast<std::size_t>(client.right) * client.bottom);
  // The line height the grid's font gives (DrawText's height per line).
  ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);

  ASSERT_GT(cell.Width(), 0) << "the path cell was not drawn";
  const int left = widgets::win32::toDevice(cell.Left), top = widgets::win32::toDevice(cell.Top);
  const int width = widgets::win32::toDevice(cell.Width()), height = widgets::win32::toDevice(cell.Height());
  const int lineHeight = metrics.tmHeight;
  ASSERT_LT(lineHeight + 2, height);  // one line: the row is not grown
  ASSERT_LE(left + width, client.right);
  const widgets::TColour fill = grid.cellBackground(2, 1);
  const std::uint32_t background =
      (std::uint32_t{fill.Red} << 16) | (std::uint32_t{fill.Green} << 8) | fill.Blue;
  int shown = 0;
  // The left half of the band, inside the focus rectangle's edge pixels:
  // the right-aligned path lies well right of it.
  for (int y = top + 1; y < top + lineHeight + 2; ++y)
    for (int x = left + 1; x < left + width / 2; ++x)
      if ((image[static_cast<std::size_t>(y) * client.right + x] & 0xFFFFFF) != background) ++shown;
  EXPECT_EQ(shown, 0) << "pixels of the grid's own text under the band";
}

}  // namespace
}  // namespace spanwick
