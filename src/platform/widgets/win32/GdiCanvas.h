#pragma once
// A TCanvas over a GDI device context: the surface onDrawCell paints on.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/widgets/Graphics.h"

namespace spanwick::widgets::win32 {

class GdiCanvas final : public TCanvas {
 public:
  // Draws on `dc` in the font and text colour already selected into it; the
  // canvas owns neither.
  explicit GdiCanvas(HDC dc) : dc_(dc) {}

  void fillRect(const TRect& rect, TColour colour) override;
  int drawText(std::u16string_view text, TRect& rect, unsigned flags) override;

  HDC dc() const { return dc_; }

 private:
  HDC dc_;
};

inline COLORREF toColourRef(TColour colour) { return RGB(colour.Red, colour.Green, colour.Blue); }
inline TColour toTColour(COLORREF colour) {
  return TColour{GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}
inline RECT toRECT(const TRect& rect) { return RECT{rect.Left, rect.Top, rect.Right, rect.Bottom}; }
inline TRect toTRect(const RECT& rect) { return TRect{rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace spanwick::widgets::win32
