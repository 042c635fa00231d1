#include "platform/widgets/win32/GdiCanvas.h"

namespace spanwick::widgets::win32 {

void GdiCanvas::fillRect(const TRect& rect, TColour colour) {
  const RECT area = toRECT(rect);
  const COLORREF previous = SetBkColor(dc_, toColourRef(colour));
  ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
  SetBkColor(dc_, previous);
}

int GdiCanvas::drawText(std::u16string_view text, TRect& rect, unsigned flags) {
  UINT format = DT_NOPREFIX | DT_TOP;
  if (flags & WordBreak) format |= DT_WORDBREAK;
  if (flags & AlignRight) format |= DT_RIGHT;
  if (flags & CalcRect) format |= DT_CALCRECT;
  if (text.empty()) {
    // No line at all (DrawTextW would count one).
    if (flags & CalcRect) rect.Bottom = rect.Top;
    return 0;
  }
  RECT area = toRECT(rect);
  const int height = DrawTextW(dc_, reinterpret_cast<const wchar_t*>(text.data()),
                               static_cast<int>(text.size()), &area, format);
  if (flags & CalcRect) rect = toTRect(area);
  return height;
}

}  // namespace spanwick::widgets::win32
