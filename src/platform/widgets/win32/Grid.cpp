// The string grid handle over the custom-drawn Win32 grid window. The grid
// window works in device pixels; the handle speaks layout pixels like every
// other control, so widths, heights and the drawing rectangles are scaled
// on the way through (a factor of one at 96 dots per inch).

#include "platform/widgets/Grid.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/win32/GdiCanvas.h"
#include "platform/widgets/win32/StringGrid.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {

namespace {

using win32::toDevice;
using win32::toLayout;

TRect deviceRect(const TRect& r) {
  return TRect{toDevice(r.Left), toDevice(r.Top), toDevice(r.Right), toDevice(r.Bottom)};
}
TRect layoutRect(const TRect& r) {
  return TRect{toLayout(r.Left), toLayout(r.Top), toLayout(r.Right), toLayout(r.Bottom)};
}

// The grid's canvas while a cell is drawn, in layout pixels.
class ScaledCanvas final : public TCanvas {
 public:
  TCanvas* device = nullptr;

  void fillRect(const TRect& rect, TColour colour) override { device->fillRect(deviceRect(rect), colour); }

  int drawText(std::u16string_view text, TRect& rect, unsigned flags) override {
    TRect scaled = deviceRect(rect);
    const int height = device->drawText(text, scaled, flags);
    if (flags & CalcRect) {
      rect.Right = toLayout(scaled.Right);
      rect.Bottom = toLayout(scaled.Bottom);
    }
    return toLayout(height);
  }
};

class GridPeer final : public TControl::Impl {
 public:
  explicit GridPeer(HWND parent) : grid(parent) { hwnd = grid.hwnd(); }
  // The grid window goes with its owner, not before.
  ~GridPeer() override { hwnd = nullptr; }
  win32::TStringGrid grid;
  ScaledCanvas canvas;

  // Column widths and grown rows are held in device pixels: each keeps its
  // layout size at the new scale. Rows of the default height stay as made.
  void dpiChanged(int oldDpi, int) override {
    auto rescale = [oldDpi](int device) { return toDevice(::MulDiv(device, 96, oldDpi)); };
    GridModel& model = grid.model();
    for (int col = 0; col < model.colCount(); ++col) model.setColWidth(col, rescale(model.colWidth(col)));
    const int oldDefault = model.defaultRowHeight();
    for (int row = 0; row < model.rowCount(); ++row)
      if (const int height = model.rowHeight(row); height != oldDefault) model.setRowHeight(row, rescale(height));
    model.setDefaultRowHeight(toDevice(GridModel::kDefaultRowHeight));
  }
};

std::unique_ptr<TControl::Impl> makeGrid(TControl& parent) {
  auto peer = std::make_unique<GridPeer>(parent.impl().hwnd);
  if (peer->hwnd) {
    ::SetWindowLongPtrW(peer->hwnd, GWL_STYLE, ::GetWindowLongPtrW(peer->hwnd, GWL_STYLE) | WS_TABSTOP |
                                                   WS_CLIPSIBLINGS);
    ::SetWindowLongPtrW(peer->hwnd, GWLP_ID, 99);
  }
  peer->grid.setFont(win32::controlFont());
  // 24 layout pixels, as every other length of the window.
  peer->grid.model().setDefaultRowHeight(toDevice(GridModel::kDefaultRowHeight));
  return peer;
}

win32::TStringGrid& gridOf(const TStringGrid& handle) { return static_cast<GridPeer&>(handle.impl()).grid; }

}  // namespace

TStringGrid::TStringGrid(TControl& parent) : TControl(&parent, makeGrid(parent)) {
  win32::TStringGrid& grid = gridOf(*this);
  grid.onSelectCell = [this](int col, int row, bool& canSelect) { selectCell(col, row, canSelect); };
  grid.onDrawCell = [this](int col, int row, const TRect& rect) { drawCell(col, row, layoutRect(rect)); };
  grid.onDblClick = [this] { raise(onDblClick); };
  grid.onContextMenu = [this](int x, int y) {
    if (TPopupMenu* menu = popupMenu()) Application::guarded([&] { menu->popup(*this, toLayout(x), toLayout(y)); });
  };
  grid.onShortCut = [this](char16_t letter) {
    bool taken = false;
    if (TPopupMenu* menu = popupMenu()) Application::guarded([&] { taken = menu->dispatchShortCut(TShortCut{letter}); });
    return taken;
  };
}

GridModel& TStringGrid::model() const { return gridOf(*this).model(); }
int TStringGrid::toModelLength(int layoutPixels) { return toDevice(layoutPixels); }
int TStringGrid::toLayoutLength(int modelLength) { return toLayout(modelLength); }

TCanvas* TStringGrid::canvas() {
  auto& peer = static_cast<GridPeer&>(impl());
  peer.canvas.device = peer.grid.canvas();
  return peer.canvas.device ? &peer.canvas : nullptr;
}

TColour TStringGrid::cellBackground(int col, int row) const { return gridOf(*this).cellBackground(col, row); }

std::uint64_t TStringGrid::frameCount() const { return gridOf(*this).frameCount(); }

bool TStringGrid::framePending() const { return gridOf(*this).framePending(); }

void TStringGrid::publishNow() { gridOf(*this).publishNow(); }

}  // namespace spanwick::widgets
