// The string grid handle over the Qt grid.

#include "platform/widgets/Grid.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "platform/widgets/Menus.h"
#include "platform/widgets/qt/Peers.h"
#include "platform/widgets/qt/StringGrid.h"
#include "platform/widgets/qt/TextLayout.h"

namespace spanwick::widgets {

namespace {

// The grid's painter while a cell is drawn.
class GridCanvas final : public TCanvas {
 public:
  QPainter* painter = nullptr;

  void fillRect(const TRect& rect, TColour colour) override {
    painter->fillRect(qt::toQRect(rect), QColor(colour.Red, colour.Green, colour.Blue));
  }

  int drawText(std::u16string_view text, TRect& rect, unsigned flags) override {
    const QString shown = qt::toQString(text);
    const QFontMetrics metrics = painter->fontMetrics();
    const bool wrap = (flags & WordBreak) != 0;
    if (flags & CalcRect) {
      const int height = wrap ? qt::measureWrappedHeight(metrics, shown, rect.Width())
                              : metrics.height() * static_cast<int>(!shown.isEmpty());
      rect.Bottom = rect.Top + height;
      return height;
    }
    if (wrap && (flags & AlignRight)) return qt::drawWrappedRight(*painter, qt::toQRect(rect), shown);
    const int alignment = (flags & AlignRight) ? Qt::AlignRight : Qt::AlignLeft;
    painter->save();
    painter->setClipRect(qt::toQRect(rect), Qt::IntersectClip);
    QRect used;
    painter->drawText(qt::toQRect(rect), alignment | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0),
                      shown, &used);
    painter->restore();
    return used.height();
  }
};

class GridPeer final : public TControl::Impl {
 public:
  explicit GridPeer(qt::TStringGrid* grid) : Impl(grid), grid(*grid) {}
  qt::TStringGrid& grid;
  GridCanvas canvas;
};

std::unique_ptr<TControl::Impl> makeGrid(TControl& parent) {
  return std::make_unique<GridPeer>(new qt::TStringGrid(parent.impl().widget));
}

qt::TStringGrid& gridOf(const TStringGrid& handle) {
  return static_cast<GridPeer&>(handle.impl()).grid;
}

}  // namespace

TStringGrid::TStringGrid(TControl& parent) : TControl(&parent, makeGrid(parent)) {
  qt::TStringGrid& grid = gridOf(*this);
  grid.onSelectCell = [this](int col, int row, bool& canSelect) { selectCell(col, row, canSelect); };
  grid.onDrawCell = [this](int col, int row, const QRect& rect) { drawCell(col, row, qt::toTRect(rect)); };
  grid.onDblClick = [this] { raise(onDblClick); };
  grid.onContextMenu = [this](const QPoint& position) {
    if (popupMenu_) {
      qt::TStringGrid& grid = gridOf(*this);
      const QPoint client = grid.viewport()->mapTo(&grid, position);
      popupMenu_->popup(*this, client.x(), client.y());
    }
  };
  grid.onShortcut = [this](const QKeyEvent& key, bool act) {
    if (!popupMenu_ || key.modifiers() != Qt::ControlModifier) return false;
    if (key.key() < Qt::Key_A || key.key() > Qt::Key_Z) return false;
    const TShortCut shortCut{static_cast<char16_t>(u'A' + (key.key() - Qt::Key_A))};
    if (!act) {
      for (int i = 0; i < popupMenu_->count(); ++i)
        if (popupMenu_->item(i)->shortCut() == shortCut) return true;
      return false;
    }
    return popupMenu_->dispatchShortCut(shortCut);
  };
}

GridModel& TStringGrid::model() const { return gridOf(*this).model(); }
int TStringGrid::toModelLength(int layoutPixels) { return layoutPixels; }
int TStringGrid::toLayoutLength(int modelLength) { return modelLength; }

TCanvas* TStringGrid::canvas() {
  auto& peer = static_cast<GridPeer&>(impl());
  peer.canvas.painter = peer.grid.canvas();
  return peer.canvas.painter ? &peer.canvas : nullptr;
}

TColour TStringGrid::cellBackground(int col, int row) const {
  const QColor colour = gridOf(*this).cellBackground(col, row);
  return TColour{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                 static_cast<std::uint8_t>(colour.blue())};
}

std::uint64_t TStringGrid::frameCount() const { return gridOf(*this).frameCount(); }

bool TStringGrid::framePending() const { return gridOf(*this).framePending(); }

void TStringGrid::publishNow() { gridOf(*this).publishNow(); }
}  // namespace spanwick::widgets
