// Where the window opens and at what scale: wholly inside the work area of
// its monitor, the layout's size where that fits, smaller or at a smaller
// scale where it must; on the screens of small laptops at large scales.

#include <gtest/gtest.h>

#include <string>

#include "platform/widgets/WindowFit.h"

namespace spanwick::widgets {
namespace {

std::string text(const TRect& r) {
  return "{" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + "}";
}

// The window's layout: 892 x 562, its controls whole in 883 x 173; a
// frame of 8 pixels each side and a caption bar of 23 at 96 dpi.
WindowFitRequest windowOn(TRect workArea, int dpi) {
  WindowFitRequest r;
  r.workArea = workArea;
  r.dpi = dpi;
  r.frameWidth = 16 * dpi / 96;
  r.frameHeight = 39 * dpi / 96;
  r.clientWidth = 892;
  r.clientHeight = 562;
  r.leastClientWidth = 883;
  r.leastClientHeight = 173;
  const int width = (892 * dpi + 48) / 96 + r.frameWidth, height = (562 * dpi + 48) / 96 + r.frameHeight;
  // Centred on the work area, as the program asks.
  const int left = workArea.Left + (workArea.Width() - width) / 2, top = workArea.Top + (workArea.Height() - height) / 2;
  r.window = TRect{left, top, left + width, top + height};
  return r;
}

bool inside(const TRect& inner, const TRect& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

struct Case {
  const char* name;
  TRect workArea;
  int dpi;
  int wantDpi;          // the scale it opens at
  bool wantLayoutSize;  // the whole 892 x 562
};

TEST(WindowFit, InsideTheWorkAreaAtTheLargestScaleThatHoldsItsControls) {
  const Case cases[] = {
      {"96 dpi on 1280 x 800", {0, 0, 1280, 800}, 96, 96, true},
      {"120 dpi on 1280 x 800", {0, 0, 1280, 800}, 120, 120, true},
      // 883 layout pixels are 1325 at 144 dpi: too wide for 1280; at 136
      // dpi they are 1251, with the frame 1274.
      {"144 dpi on 1280 x 800", {0, 0, 1280, 800}, 144, 136, false},
      {"192 dpi on 1280 x 800", {0, 0, 1280, 800}, 192, 136, false},
      {"144 dpi on 1024 x 768", {0, 0, 1024, 768}, 144, 109, false},
      {"192 dpi on 1024 x 768", {0, 0, 1024, 768}, 192, 109, false},
      // A taskbar across the top and a second monitor to the right.
      {"120 dpi under a taskbar", {0, 60, 1280, 800}, 120, 120, false},
      {"144 dpi on a second monitor", {1920, 0, 1920 + 1280, 800}, 144, 136, false},
      {"144 dpi on 1920 x 1080", {0, 0, 1920, 1040}, 144, 144, true},
      // A screen too small for anything: its top-left corner shows.
      {"96 dpi on 640 x 480", {0, 0, 640, 480}, 96, 96, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowFitRequest request = windowOn(c.workArea, c.dpi);
    const WindowFit fit = fitWindow(request);
    EXPECT_EQ(fit.dpi, c.wantDpi);
    const bool layoutSize = fit.clientWidth == 892 && fit.clientHeight == 562;
    EXPECT_EQ(layoutSize, c.wantLayoutSize) << fit.clientWidth << " x " << fit.clientHeight;
    EXPECT_GE(fit.clientWidth, request.leastClientWidth);
    EXPECT_GE(fit.clientHeight, request.leastClientHeight);
    // The window is its client area at the scale and the frame.
    const int frameWidth = (request.frameWidth * fit.dpi + c.dpi / 2) / c.dpi;
    const int frameHeight = (request.frameHeight * fit.dpi + c.dpi / 2) / c.dpi;
    EXPECT_EQ(fit.window.Width(), (fit.clientWidth * fit.dpi + 48) / 96 + frameWidth);
    EXPECT_EQ(fit.window.Height(), (fit.clientHeight * fit.dpi + 48) / 96 + frameHeight);
    if (c.workArea.Width() >= 883 && c.workArea.Height() >= 173 + 39)
      EXPECT_TRUE(inside(fit.window, c.workArea)) << text(fit.window) << " in " << text(c.workArea);
    else
      EXPECT_EQ((TRect{fit.window.Left, fit.window.Top, 0, 0}), (TRect{c.workArea.Left, c.workArea.Top, 0, 0}));
  }
}

TEST(WindowFit, AWindowThatFitsStaysWhereItWasAsked) {
  // Asked off-centre (the desktop's middle across two monitors), inside
  // the work area: untouched.
  WindowFitRequest request = windowOn({0, 0, 1920, 1080}, 96);
  request.window = TRect{600, 300, 600 + request.window.Width(), 300 + request.window.Height()};
  const WindowFit fit = fitWindow(request);
  EXPECT_EQ(fit.dpi, 96);
  EXPECT_EQ(fit.window, request.window);

  // Asked partly past the work area's right edge: moved in by as much,
  // no more.
  request.window = TRect{1500, 300, 1500 + request.window.Width(), 300 + request.window.Height()};
  const WindowFit moved = fitWindow(request);
  EXPECT_EQ(moved.window.Right, 1920);
  EXPECT_EQ(moved.window.Top, 300);
  EXPECT_EQ(moved.window.Width(), request.window.Width());
}

TEST(WindowFit, AShorterWindowKeepsItsMiddle) {
  // Too tall at 120 dpi for 1280 x 720, wide enough: the same scale, the
  // height what the work area leaves, the middle where it was asked.
  const WindowFitRequest request = windowOn({0, 0, 1280, 720}, 120);
  const WindowFit fit = fitWindow(request);
  EXPECT_EQ(fit.dpi, 120);
  EXPECT_EQ(fit.clientWidth, 892);
  // Within a layout pixel of the work area's height.
  EXPECT_LE(fit.window.Height(), 720);
  EXPECT_GE(fit.window.Height(), 718);
  EXPECT_TRUE(inside(fit.window, TRect{0, 0, 1280, 720})) << text(fit.window);
  EXPECT_EQ(fit.window.Left, request.window.Left);
  EXPECT_NEAR(fit.window.Top + fit.window.Bottom, request.window.Top + request.window.Bottom, 1);
}

}  // namespace
}  // namespace spanwick::widgets
