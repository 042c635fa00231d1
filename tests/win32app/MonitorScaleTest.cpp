// A move to a monitor of another scale, as the system announces it to a
// per-monitor aware window (WM_DPICHANGED with the new dpi and a suggested
// window rectangle; sent here by hand, as Wine has one scale only): the
// window takes the rectangle, and the font, every control's place and size
// and the grid's widths and grown rows follow from their layout values.
// Back at 96 dpi everything is where it was.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/widgets/Components.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/win32/StringGrid.h"
#include "platform/widgets/win32/Peers.h"
#include "support/Win32Input.h"

// RECT is the system's, in the global namespace, where these are found.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace spanwick::widgets {
namespace {

using test::captionSize;

// A layout length at 144 dpi: one and a half, halves rounded up.
int at144(int layout) { return (layout * 3 + 1) / 2; }

RECT windowRect(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

// A child's rectangle in its parent's client area, in device pixels.
RECT placeOf(const TControl& control) {
  const HWND hwnd = control.impl().hwnd;
  RECT r = windowRect(hwnd);
  ::MapWindowPoints(nullptr, ::GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

LONG fontHeight(HWND hwnd) {
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  if (!font || !::GetObjectW(font, sizeof(logFont), &logFont)) return 0;
  return logFont.lfHeight;
}

class MonitorScale : public ::testing::Test {
 protected:
  TForm form;
  TButton* button = new TButton(form, u"Do Search");
  TStringGrid* grid = new TStringGrid(form);
  TEdit* edit = new TEdit(form);
  TComboBox* combo = new TComboBox(form);
  TLabel* label = new TLabel(form);
  TPanel* panel = new TPanel(form);
  TImage* image = new TImage(*panel);
  TLabel* pathLabel = new TLabel(*panel);

  void SetUp() override {
    if (win32::deviceDpi() != 96) GTEST_SKIP() << "the desktop is not at 96 dpi";
    form.setFont(TFont{u"", 11});
    panel->sendToBack();
    panel->setBounds(0, 0, 892, 73);
    image->setBounds(677, 8, 25, 25);
    pathLabel->move(304, 44);
    pathLabel->setCaption(u"C:\\Users\\ana\\Documents");
    label->move(8, 44);
    label->setCaption(u"for Full File Names Greater in Length than");
    button->setBounds(579, 8, 79, 25);
    edit->setBounds(213, 41, 61, 21);
    combo->setBounds(109, 8, 300, 21);
    combo->addItem(u"All Fixed Drives");
    grid->setColCount(3);
    grid->setRowCount(30);
    panel->setAlign(TAlign::Top);
    grid->setAlign(TAlign::Client);
    form.setClientSize(892, 562);
    form.move(40, 30);
    grid->setColWidth(0, 37);
    grid->setColWidth(1, 93);
    grid->setColWidth(2, 400);
    grid->setRowHeight(3, 60);
  }

  void TearDown() override {
    if (win32::deviceDpi() != 96) changeScale(96, windowRect(form.impl().hwnd));
  }

  void changeScale(int dpi, RECT suggested) {
    ::SendMessageW(form.impl().hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  }

  // The grid window's model, in device pixels.
  widgets::GridModel& deviceGrid() {
    return reinterpret_cast<win32::TStringGrid*>(::GetWindowLongPtrW(grid->impl().hwnd, GWLP_USERDATA))->model();
  }

  std::vector<TControl*> controls() {
    return {button, grid, edit, combo, label, panel, image, pathLabel};
  }
};

TEST_F(MonitorScale, TheWindowTakesTheSuggestedRectangleAndTheControlsTheNewScale) {
  // Within the screen of the test's X server (1280 x 800), which a window
  // may not outgrow.
  const RECT suggested{20, 10, 20 + 1240, 10 + 780};
  changeScale(144, suggested);
  EXPECT_EQ(win32::deviceDpi(), 144);
  EXPECT_EQ(windowRect(form.impl().hwnd), suggested);

  // Controls that keep their place: their edges at one and a half times
  // the layout's.
  struct Fixed {
    const char* name;
    TControl* control;
    TRect layout;
  };
  const Fixed fixed[] = {
      {"button", button, {579, 8, 579 + 79, 8 + 25}},
      {"edit", edit, {213, 41, 213 + 61, 41 + 21}},
      {"image", image, {677, 8, 677 + 25, 8 + 25}},
  };
  for (const Fixed& f : fixed) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.control->boundsRect(), f.layout);
    const RECT want{at144(f.layout.Left), at144(f.layout.Top), at144(f.layout.Right), at144(f.layout.Bottom)};
    EXPECT_EQ(placeOf(*f.control), want);
  }
  // The drop-down's height is the system's, from its font; its place and
  // width are the layout's.
  const RECT comboPlace = placeOf(*combo);
  EXPECT_EQ(comboPlace.left, at144(109));
  EXPECT_EQ(comboPlace.top, at144(8));
  EXPECT_EQ(comboPlace.right, at144(109 + 300));

  // One font for all, at the new scale: 11 pixels at 96 dpi are 17 here.
  for (TControl* control : controls()) {
    if (control == panel || control == image) continue;
    EXPECT_EQ(fontHeight(control->impl().hwnd), -at144(11));
  }

  // The labels keep their corner and fit their captions in the new font.
  struct Caption {
    TLabel* label;
    int left, top;
  };
  for (const Caption& c : {Caption{label, 8, 44}, Caption{pathLabel, 304, 44}}) {
    const std::u16string caption = c.label->caption();
    SCOPED_TRACE(std::string(caption.begin(), caption.end()));
    const RECT place = placeOf(*c.label);
    const SIZE text = captionSize(c.label->impl().hwnd, caption);
    EXPECT_EQ(place.left, at144(c.left));
    EXPECT_EQ(place.top, at144(c.top));
    EXPECT_GE(place.right - place.left, text.cx);
    EXPECT_LE(place.right - place.left, text.cx + text.cy / 2 + 2);
    EXPECT_GE(place.bottom - place.top, text.cy);
    EXPECT_LE(place.bottom - place.top, text.cy + text.cy / 2 + 2);
  }

  // The strip and the grid fill the client area the new rectangle gives.
  RECT client{};
  ::GetClientRect(form.impl().hwnd, &client);
  EXPECT_EQ(placeOf(*panel), (RECT{0, 0, client.right, at144(73)}));
  EXPECT_EQ(placeOf(*grid), (RECT{0, at144(73), client.right, client.bottom}));
  EXPECT_NEAR(form.width(), client.right * 2 / 3, 1);
  EXPECT_NEAR(form.height(), client.bottom * 2 / 3, 1);
  EXPECT_EQ(panel->boundsRect(), (TRect{0, 0, form.width(), 73}));

  // The grid's widths, its grown row and its rows of the default height
  // keep their layout sizes: 24 layout pixels a row, which the row-count
  // rule counts on.
  EXPECT_EQ(deviceGrid().colWidth(0), at144(37));
  EXPECT_EQ(deviceGrid().colWidth(1), at144(93));
  EXPECT_EQ(deviceGrid().colWidth(2), at144(400));
  EXPECT_EQ(deviceGrid().rowHeight(3), at144(60));
  EXPECT_EQ(deviceGrid().rowHeight(4), at144(24));
  EXPECT_EQ(grid->colWidth(2), 400);
  EXPECT_EQ(grid->rowHeight(3), 60);
  EXPECT_EQ(grid->rowHeight(4), 24);
  // Clear All gives every row the default height of the new scale.
  grid->clearRows(1);
  EXPECT_EQ(deviceGrid().rowHeight(3), at144(24));
}

TEST_F(MonitorScale, ANewScaleIsAnnouncedOnceTheControlsHoldItsFont) {
  // The window measures its font again when told; what it sets then is
  // what every control holds.
  std::vector<LONG> announced;  // the button's font height when told
  form.onScaleChanged = [&](TComponent*) {
    announced.push_back(fontHeight(button->impl().hwnd));
    form.setFont(TFont{u"", 9});
  };
  struct Forget {
    TForm& form;
    ~Forget() { form.onScaleChanged = nullptr; }
  } forget{form};
  changeScale(144, windowRect(form.impl().hwnd));
  EXPECT_EQ(announced, std::vector<LONG>{-at144(11)});
  for (TControl* control : controls()) {
    if (control == panel || control == image) continue;
    EXPECT_EQ(fontHeight(control->impl().hwnd), -at144(9));
  }
  // The same scale again is no change.
  changeScale(144, windowRect(form.impl().hwnd));
  EXPECT_EQ(announced.size(), 1u);
}

TEST_F(MonitorScale, BackAtTheFirstScaleEverythingIsWhereItWas) {
  const RECT window = windowRect(form.impl().hwnd);
  std::map<TControl*, RECT> places;
  for (TControl* control : controls()) places[control] = placeOf(*control);
  const LONG font = fontHeight(button->impl().hwnd);
  const std::vector<int> widths = {deviceGrid().colWidth(0), deviceGrid().colWidth(1), deviceGrid().colWidth(2)};
  const int grown = deviceGrid().rowHeight(3);

  changeScale(144, RECT{0, 0, 1260, 790});
  changeScale(120, RECT{20, 10, 1200, 780});
  changeScale(96, window);

  EXPECT_EQ(windowRect(form.impl().hwnd), window);
  for (TControl* control : controls()) EXPECT_EQ(placeOf(*control), places[control]);
  EXPECT_EQ(fontHeight(button->impl().hwnd), font);
  EXPECT_EQ(fontHeight(pathLabel->impl().hwnd), font);
  EXPECT_EQ((std::vector<int>{deviceGrid().colWidth(0), deviceGrid().colWidth(1), deviceGrid().colWidth(2)}),
            widths);
  EXPECT_EQ(deviceGrid().rowHeight(3), grown);
  EXPECT_EQ(deviceGrid().rowHeight(4), 24);
  EXPECT_EQ(form.width(), 892);
  EXPECT_EQ(form.height(), 562);
}

}  // namespace
}  // namespace spanwick::widgets
