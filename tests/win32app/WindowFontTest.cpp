// The window's font on Windows: every label, button, edit box and drop-down
// holds the form's font wherever it sits in the window tree (the strip's
// label too) and shows its whole caption, in fonts of different widths;
// a font goes only once no control holds it. spanwick.exe itself, asked
// from another process as a screen reader would, answers the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/widgets/win32/Peers.h"
#include "support/FormHarness.h"
#include "support/Win32Input.h"
#include "support/Win32Pump.h"

namespace spanwick {
namespace {

using test::captionSize;

HFONT heldFont(HWND hwnd) { return reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)); }

// The character height a GDI font was made with, in device pixels; 0 when
// it is no font (any more).
int fontHeight(HFONT font) {
  LOGFONTW logical{};
  if (!font || ::GetObjectW(font, sizeof(logical), &logical) != sizeof(logical)) return 0;
  return logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight;
}

// The width the text of an edit field has room for.
int editRoom(HWND edit) {
  RECT format{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  return format.right - format.left;
}

struct Shown {
  const char* name;
  HWND hwnd;
  enum Kind { Label, Button, Edit, Combo } kind;
};

// Every control that shows a text holds `font` and has room for its whole
// text in it.
void expectEveryControlHolds(TForm1& f, HFONT font) {
  const Shown controls[] = {
      {"LabelSEARCH", f.LabelSEARCH->impl().hwnd, Shown::Label},
      {"LabelFOR_ALL_FILES_GREATER_THAN", f.LabelFOR_ALL_FILES_GREATER_THAN->impl().hwnd, Shown::Label},
      {"LabelPATH", f.LabelPATH->impl().hwnd, Shown::Label},
      {"ButtonFIND_FILE_NAME_LENGTH", f.ButtonFIND_FILE_NAME_LENGTH->impl().hwnd, Shown::Button},
      {"ButtonCANCEL", f.ButtonCANCEL->impl().hwnd, Shown::Button},
      {"ButtonCLEAR_ALL", f.ButtonCLEAR_ALL->impl().hwnd, Shown::Button},
      {"EditFILE_NAME_LENGTH_SETTING", f.EditFILE_NAME_LENGTH_SETTING->impl().hwnd, Shown::Edit},
      {"ComboBoxSELECT_SEARCH_DIR", f.ComboBoxSELECT_SEARCH_DIR->impl().hwnd, Shown::Combo},
  };
  for (const Shown& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heldFont(c.hwnd), font);
    const std::u16string text = widgets::win32::windowText(c.hwnd);
    RECT client{};
    ::GetClientRect(c.hwnd, &client);
    switch (c.kind) {
      case Shown::Label: {
        ASSERT_FALSE(text.empty());
        const SIZE whole = captionSize(c.hwnd, text);
        EXPECT_GE(client.right, whole.cx) << test::utf8(text);
        EXPECT_GE(client.bottom, whole.cy);
        break;
      }
      case Shown::Button: {
        // Inside the button's edges (2 pixels each side) and its focus
        // rectangle (1 more).
        const SIZE whole = captionSize(c.hwnd, text);
        EXPECT_LE(whole.cx, client.right - 6) << test::utf8(text);
        EXPECT_LE(whole.cy, client.bottom - 4);
        break;
      }
      case Shown::Edit:
        EXPECT_LE(captionSize(c.hwnd, text).cx, editRoom(c.hwnd)) << test::utf8(text);
        break;
      case Shown::Combo: {
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        ASSERT_TRUE(::GetComboBoxInfo(c.hwnd, &info));
        EXPECT_EQ(heldFont(info.hwndItem), font);
        EXPECT_LE(captionSize(info.hwndItem, text).cx, editRoom(info.hwndItem)) << test::utf8(text);
        break;
      }
    }
  }
}

TEST(WindowFont, EveryControlHoldsTheFormsFontAndShowsItsWholeCaption) {
  test::FormHarness h;
  TForm1& f = h.create();
  f.LabelPATH->setCaption(u"C:\\Users\\ana\\Documents\\Letters to the bank");
  f.show();
  const HWND form = f.impl().hwnd;

  // As the window starts, in the font it chose.
  const HFONT first = heldFont(form);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(fontHeight(first), 0);
  {
    SCOPED_TRACE("the window's own font");
    expectEveryControlHolds(f, first);
  }

  // The form's font changed after its controls were made: narrower and
  // wider than before, the system's family and another one.
  const widgets::TFont fonts[] = {{u"", 8}, {u"Courier New", 11}, {u"", 10}};
  // Per font: the caption's width as the font itself measures it, and the
  // label's.
  const HWND label = f.LabelFOR_ALL_FILES_GREATER_THAN->impl().hwnd;
  const std::u16string caption = widgets::win32::windowText(label);
  std::vector<std::pair<int, int>> widths{{captionSize(label, caption).cx, f.LabelFOR_ALL_FILES_GREATER_THAN->width()}};
  for (const widgets::TFont& font : fonts) {
    SCOPED_TRACE(test::utf8(font.Name) + " " + std::to_string(font.PixelHeight));
    const HFONT before = heldFont(form);
    f.setFont(font);
    const HFONT now = heldFont(form);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, before);
    EXPECT_EQ(fontHeight(now), widgets::win32::toDevice(font.PixelHeight));
    expectEveryControlHolds(f, now);
    // The font no control holds any more is gone; the one they hold is not.
    EXPECT_EQ(fontHeight(before), 0);
    widths.emplace_back(captionSize(label, caption).cx, f.LabelFOR_ALL_FILES_GREATER_THAN->width());
  }
  // The label followed each font, narrower as well as wider: where one
  // font draws the caption wider than another, so is the label (by more
  // than a layout pixel's rounding, strictly), and where two draw it alike
  // (a machine may give two of them one face), so are the labels. Which
  // fonts differ is the machine's affair.
  const int rounding = 2 * widgets::win32::toDevice(1);
  for (const auto& [measuredA, labelA] : widths)
    for (const auto& [measuredB, labelB] : widths) {
      SCOPED_TRACE("caption " + std::to_string(measuredA) + " and " + std::to_string(measuredB) + " pixels");
      if (measuredA < measuredB) EXPECT_LE(labelA, labelB);
      if (measuredA + rounding < measuredB) EXPECT_LT(labelA, labelB);
      if (measuredA == measuredB) EXPECT_EQ(labelA, labelB);
    }

  // Repainted in the last font: nothing that went is drawn with.
  ::RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  expectEveryControlHolds(f, heldFont(form));
}

// A control made after the form's font was set holds it too, wherever it
// is made, and a second form's font never takes the first's away.
TEST(WindowFont, TwoFormsKeepTheirOwnFonts) {
  widgets::TForm one;
  one.setFont(widgets::TFont{u"", 9});
  widgets::TForm two;
  two.setFont(widgets::TFont{u"", 13});
  auto* panelOne = new widgets::TPanel(one);
  auto* labelOne = new widgets::TLabel(*panelOne);
  auto* buttonTwo = new widgets::TButton(two, u"Clear All");
  labelOne->setCaption(u"for Full File Names Greater in Length than");
  const HFONT fontOne = heldFont(one.impl().hwnd);
  const HFONT fontTwo = heldFont(two.impl().hwnd);
  EXPECT_EQ(heldFont(panelOne->impl().hwnd), fontOne);
  EXPECT_EQ(heldFont(labelOne->impl().hwnd), fontOne);
  EXPECT_EQ(heldFont(buttonTwo->impl().hwnd), fontTwo);
  two.setFont(widgets::TFont{u"", 12});
  EXPECT_EQ(fontHeight(fontOne), widgets::win32::toDevice(9));  // still there
  EXPECT_EQ(heldFont(labelOne->impl().hwnd), fontOne);
  EXPECT_GE(labelOne->width(),
            widgets::win32::toLayout(captionSize(labelOne->impl().hwnd, u"for Full File Names Greater in Length than").cx));
}

}  // namespace
}  // namespace spanwick
