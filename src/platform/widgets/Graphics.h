#pragma once
// The small value types of drawing: rectangle, colour, font, the canvas a
// draw-cell handler paints on, and the bitmaps the program carries. Each
// toolkit backend implements the canvas, the text measuring and the bitmap
// loading.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace spanwick::widgets {

// Left and top inside, right and bottom just outside: Right - Left is the
// width, Bottom - Top the height.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

struct TColour {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  bool operator==(const TColour&) const = default;
};

// A font by family and character height in pixels; no family, or one that
// is not installed, gives the system's user-interface font at that height.
struct TFont {
  std::u16string Name;
  int PixelHeight = 11;
};

// Width in pixels of `text` on one line in `font`.
int textWidth(const TFont& font, std::u16string_view text);

// A surface being painted, in the font and text colour its owner set for
// the present drawing, clipped to the owner's present area.
class TCanvas {
 public:
  // The subset of the system's text drawing that the window uses.
  enum DrawTextFlags : unsigned {
    // Lay the text out and draw nothing: the rectangle's bottom edge (and
    // perhaps its right edge) moves so that it holds the whole text.
    CalcRect = 1u << 0,
    // Break lines between words where the next would pass the right edge,
    // and at line breaks within the text; a word wider than the rectangle
    // stays whole.
    WordBreak = 1u << 1,
    // Each line aligned to the right edge.
    AlignRight = 1u << 2,
    // An ampersand is an ordinary character. The canvas never processes
    // ampersands, so this flag only states what the caller relies on.
    NoPrefix = 1u << 3,
  };

  virtual ~TCanvas() = default;
  virtual void fillRect(const TRect& rect, TColour colour) = 0;
  // Draws `text` into `rect`, clipped to it, or measures it (CalcRect).
  // Returns the height of the laid-out text: its number of lines times the
  // font's line height.
  virtual int drawText(std::u16string_view text, TRect& rect, unsigned flags) = 0;
};

// A bitmap loaded from the program's own resources; empty when there is no
// such resource or it does not decode. It is released when it goes.
class TBitmap {
 public:
  class Impl;
  TBitmap();
  explicit TBitmap(std::unique_ptr<Impl> impl);
  TBitmap(TBitmap&&) noexcept;
  TBitmap& operator=(TBitmap&&) noexcept;
  ~TBitmap();

  bool empty() const { return impl_ == nullptr; }
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// The bitmap resource named `name`, found without regard to case
// ("progress1" finds PROGRESS1). The Qt backend decodes each bitmap once
// and hands out shared copies; the Win32 backend has the system load it.
TBitmap loadBitmapResource(std::string_view name);

}  // namespace spanwick::widgets
