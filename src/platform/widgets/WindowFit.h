#pragma once
// Where a window opens and at what scale, so that it lies wholly inside the
// work area of its monitor (the screen less the taskbar and docked bars):
// the size the layout gives it where that fits; else smaller, down to the
// least its content needs (its fixed controls whole, some room for the
// control that fills the rest); and where even that does not fit at the
// monitor's scale, at the largest scale at which it does. Pure: the backend
// gives the work area, its frame and the scale, and applies the answer.

#include <algorithm>
#include <cstdint>

#include "platform/widgets/Graphics.h"

namespace spanwick::widgets {

struct WindowFitRequest {
  TRect workArea;      // device pixels
  TRect window;        // the window as asked for, frame included, device pixels at `dpi`
  int dpi = 96;        // the monitor's
  int frameWidth = 0;  // the frame's share of the window's size at `dpi`, device pixels
  int frameHeight = 0;
  int clientWidth = 0;  // the client area the layout asks for, layout pixels (96 dpi)
  int clientHeight = 0;
  int leastClientWidth = 0;  // the least client area its content needs, layout pixels
  int leastClientHeight = 0;
};

struct WindowFit {
  int dpi = 96;
  TRect window;           // frame included, device pixels at `dpi`
  int clientWidth = 0;    // layout pixels
  int clientHeight = 0;
};

namespace detail {

// A layout length in device pixels at `dpi`, rounded to nearest as the
// system's MulDiv does.
inline std::int64_t atDpi(std::int64_t layout, int dpi) { return (layout * dpi + 48) / 96; }
inline std::int64_t toLayoutAt(std::int64_t device, int dpi) { return (device * 96 + dpi / 2) / dpi; }
// The frame at another scale, in proportion.
inline std::int64_t frameAt(int frame, int from, int to) { return (std::int64_t{frame} * to + from / 2) / from; }

}  // namespace detail

inline WindowFit fitWindow(const WindowFitRequest& r) {
  using detail::atDpi;
  using detail::frameAt;
  const std::int64_t workWidth = std::max(0, r.workArea.Width()), workHeight = std::max(0, r.workArea.Height());
  const int monitorDpi = std::max(r.dpi, 1);
  // The largest scale, never above the monitor's nor below 96 dpi, at which
  // the least window fits.
  int dpi = monitorDpi;
  const auto leastFits = [&](int d) {
    return atDpi(r.leastClientWidth, d) + frameAt(r.frameWidth, monitorDpi, d) <= workWidth &&
           atDpi(r.leastClientHeight, d) + frameAt(r.frameHeight, monitorDpi, d) <= workHeight;
  };
  while (dpi > 96 && !leastFits(dpi)) --dpi;

  const std::int64_t frameWidth = frameAt(r.frameWidth, monitorDpi, dpi);
  const std::int64_t frameHeight = frameAt(r.frameHeight, monitorDpi, dpi);
  // The client area: the layout's where it fits, else what the work area
  // leaves, never less than the least.
  const auto side = [&](int asked, int least, std::int64_t work, std::int64_t frame) {
    const std::int64_t room = detail::toLayoutAt(std::max<std::int64_t>(0, work - frame), dpi);
    // Rounded to nearest, a layout length can come out a device pixel over.
    std::int64_t length = std::min<std::int64_t>(asked, room);
    while (length > least && atDpi(length, dpi) + frame > work) --length;
    return static_cast<int>(std::max<std::int64_t>(length, std::min(least, asked)));
  };
  WindowFit fit;
  fit.dpi = dpi;
  fit.clientWidth = side(r.clientWidth, r.leastClientWidth, workWidth, frameWidth);
  fit.clientHeight = side(r.clientHeight, r.leastClientHeight, workHeight, frameHeight);
  const std::int64_t width = atDpi(fit.clientWidth, dpi) + frameWidth;
  const std::int64_t height = atDpi(fit.clientHeight, dpi) + frameHeight;

  // Where it was asked to be, by its middle at the monitor's scale, then
  // moved inside the work area; where it cannot fit (nothing can be
  // smaller than the least at 96 dpi), its top-left corner is inside.
  const auto place = [](std::int64_t askedStart, std::int64_t askedLength, std::int64_t length,
                        std::int64_t workStart, std::int64_t workLength) {
    const std::int64_t start = askedStart + (askedLength - length) / 2;
    return std::max(workStart, std::min(start, workStart + workLength - length));
  };
  const std::int64_t left = place(r.window.Left, r.window.Width(), width, r.workArea.Left, workWidth);
  const std::int64_t top = place(r.window.Top, r.window.Height(), height, r.workArea.Top, workHeight);
  fit.window = TRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::int32_t>(left + width), static_cast<std::int32_t>(top + height)};
  return fit;
}

}  // namespace spanwick::widgets
