// Behaviours of the Win32 controls the window relies on: a form resized by
// the system (the user's frame, a maximise) lays its aligned controls out
// again, and its first showing is a resize too, so that a path cell
// clicked right after start-up scrolls nothing sideways; a label sizes
// itself to its caption; Tab into the threshold box
// selects its whole text (the dialog manager's doing, with the keys given as
// the keyboard gives them and the focus really moving).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/widgets/Application.h"
#include "platform/widgets/Components.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/win32/Peers.h"
#include "support/FormHarness.h"
#include "support/Win32Input.h"
#include "support/Win32Pump.h"

namespace spanwick {
namespace {

using test::captionSize;
using test::pumpUntil;

using widgets::TRect;

RECT placeOf(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  ::MapWindowPoints(nullptr, ::GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(Form, ResizedByTheSystemItsAlignedControlsFollow) {
  widgets::TForm form;
  auto* panel = new widgets::TPanel(form);
  auto* grid = new widgets::TStringGrid(form);
  auto* button = new widgets::TButton(form, u"Clear All");
  panel->sendToBack();
  panel->setBounds(0, 0, 892, 73);
  button->setBounds(800, 8, 75, 25);
  panel->setAlign(widgets::TAlign::Top);
  grid->setAlign(widgets::TAlign::Client);
  form.setClientSize(892, 562);
  int resizes = 0;
  form.onResize = [&](widgets::TComponent*) { ++resizes; };
  form.show();
  EXPECT_EQ(resizes, 1);  // being shown is the first resize

  // The frame dragged to a new size: the window's size, not the form's.
  const HWND hwnd = form.impl().hwnd;
  RECT outer{};
  ::GetWindowRect(hwnd, &outer);
  ::SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + 200, outer.bottom - outer.top + 100,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  ASSERT_EQ(client.right, widgets::win32::toDevice(1092));
  EXPECT_EQ(form.width(), 1092);
  EXPECT_EQ(form.height(), 662);
  EXPECT_EQ(resizes, 2);
  EXPECT_EQ(panel->boundsRect(), (TRect{0, 0, 1092, 73}));
  EXPECT_EQ(grid->boundsRect(), (TRect{0, 73, 1092, 662}));
  EXPECT_EQ(button->boundsRect(), (TRect{800, 8, 875, 33}));
  const RECT gridPlace = placeOf(grid->impl().hwnd);
  EXPECT_EQ(gridPlace.right, client.right);
  EXPECT_EQ(gridPlace.bottom, client.bottom);
}

// Right after start-up the three columns fit beside the vertical scroll
// bar: a click on a path cell makes it current and scrolls nothing
// sideways, so the lengths stay in view.
TEST(Form, APathCellClickedRightAfterStartUpScrollsNothingSideways) {
  test::FormHarness h;
  std::vector<test::FakeNode> files;
  for (int i = 0; i < 60; ++i) files.push_back(test::file("file" + std::to_string(100 + i)));
  h.mountTyped("/t", test::dir("t", files));
  TForm1& f = h.create();
  f.show();
  widgets::TStringGrid& grid = *f.StringGrid1;
  // The scroll bars follow the grid at its next frame.
  const auto nextFrame = [&grid] {
    const std::uint64_t frames = grid.frameCount();
    return pumpUntil([&] { return grid.frameCount() > frames; });
  };
  h.search("1", "/t");  // more rows than fit: the vertical scroll bar shows
  grid.setRow(1);
  ASSERT_TRUE(nextFrame());
  const HWND hwnd = grid.impl().hwnd;
  SCROLLINFO vertical{sizeof(SCROLLINFO), SIF_ALL};
  ASSERT_TRUE(::GetScrollInfo(hwnd, SB_VERT, &vertical));
  ASSERT_GT(vertical.nMax - vertical.nMin + 1, static_cast<int>(vertical.nPage));
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // The middle of the path column, below the heading row.
  const int x = widgets::win32::toDevice(grid.colWidth(0) + grid.colWidth(1) + grid.colWidth(2) / 2);
  const LPARAM at = MAKELPARAM(x, client.bottom / 2);
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
  ASSERT_TRUE(nextFrame());
  ASSERT_EQ(grid.col(), 2);
  EXPECT_NE(iSELECTED_ROW, 0);
  SCROLLINFO horizontal{sizeof(SCROLLINFO), SIF_ALL};
  ::GetScrollInfo(hwnd, SB_HORZ, &horizontal);
  EXPECT_EQ(horizontal.nPos, 0);
}

TEST(Label, SizesItselfToItsCaptionAndKeepsItsCorner) {
  widgets::TForm form;
  form.setFont(widgets::TFont{u"", 11});
  auto* panel = new widgets::TPanel(form);
  panel->setBounds(0, 0, 892, 73);
  auto* label = new widgets::TLabel(*panel);
  label->setBounds(304, 44, 51, 13);  // the layout's size, which the caption replaces
  const HWND hwnd = label->impl().hwnd;
  const std::u16string captions[] = {
      u"LabelPATH",
      u"W",
      u"C:\\Users\\ana\\Documents\\Letters to the bank\\2024",
      u"Rock & Roll && more",  // shown as it is: the ampersands are text
      u"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0438 \u4E0B\u8F7D",
      u"",
  };
  int previousWidth = -1;
  for (const std::u16string& caption : captions) {
    SCOPED_TRACE(test::utf8(caption));
    label->setCaption(caption);
    const SIZE text = captionSize(hwnd, caption);
    const RECT place = placeOf(hwnd);
    EXPECT_EQ(place.left, widgets::win32::toDevice(304));
    EXPECT_EQ(place.top, widgets::win32::toDevice(44));
    // The caption whole, with the few pixels of margin its ink may need.
    EXPECT_GE(place.right - place.left, text.cx);
    EXPECT_LE(place.right - place.left, text.cx + text.cy / 2 + 2);
    EXPECT_GE(place.bottom - place.top, text.cy);
    EXPECT_LE(place.bottom - place.top, text.cy + text.cy / 2 + 2);
    EXPECT_EQ(label->boundsRect().Left, 304);
    EXPECT_EQ(label->boundsRect().Top, 44);
    EXPECT_EQ(label->width(), widgets::win32::toLayout(place.right - place.left));
    EXPECT_NE(label->width(), previousWidth);
    previousWidth = label->width();
    EXPECT_EQ(widgets::win32::windowText(hwnd), caption);
  }
  EXPECT_EQ(label->width(), 0);
}

void sendKeys(std::vector<WORD> down) {
  std::vector<INPUT> inputs;
  for (WORD key : down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  for (auto it = down.rbegin(); it != down.rend(); ++it) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *it;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(Keyboard, TabIntoTheThresholdBoxSelectsItsWholeText) {
  test::FormHarness h;
  TForm1& f = h.create();
  f.show();
  const HWND window = f.impl().hwnd;
  ::SetForegroundWindow(window);
  ASSERT_TRUE(pumpUntil([&] { return ::GetForegroundWindow() == window; })) << "the window never became active";
  const HWND edit = f.EditFILE_NAME_LENGTH_SETTING->impl().hwnd;
  struct Case {
    const char* name;
    HWND from;
    std::vector<WORD> keys;
  };
  const Case cases[] = {
      {"Tab from the grid", f.StringGrid1->impl().hwnd, {VK_TAB}},
      {"Shift+Tab from the drop-down", f.ComboBoxSELECT_SEARCH_DIR->impl().hwnd, {VK_SHIFT, VK_TAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.EditFILE_NAME_LENGTH_SETTING->setText(u"1234");
    ::SendMessageW(edit, EM_SETSEL, 1, 2);  // a caret left inside the text
    ::SetFocus(c.from);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == c.from || ::IsChild(c.from, ::GetFocus()); }));
    sendKeys(c.keys);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == edit; }));
    DWORD start = 0, end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u);
  }
  // Focus from a click keeps the caret where the click put it.
  f.EditFILE_NAME_LENGTH_SETTING->setText(u"1234");
  ::SetFocus(f.StringGrid1->impl().hwnd);
  RECT box{};
  ::GetClientRect(edit, &box);
  ::SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.right - 2, box.bottom / 2));
  ::SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(box.right - 2, box.bottom / 2));
  DWORD start = 0, end = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, end);
}

}  // namespace
}  // namespace spanwick
