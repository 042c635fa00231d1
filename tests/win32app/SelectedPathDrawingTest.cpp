// The selected path cell as the window draws it over the Win32 grid, read
// back from pixels (WM_PRINTCLIENT into a DIB section): a path that fits on
// one line is drawn right-aligned on a band of the cell's background that
// covers the grid's own one-line text (2 pixels below the cell's top) to
// its foot, so nothing of that text shows left of the path.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/widgets/win32/Peers.h"
#include "support/FormHarness.h"
#include "support/Win32Pump.h"

namespace spanwick {
namespace {

using widgets::TRect;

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
