// The Win32 drop-down's completion, driven by the characters a user types
// into its edit field (WM_CHAR, as TranslateMessage makes them).

#include <gtest/gtest.h>

#include <string>

#include "platform/widgets/Components.h"
#include "platform/widgets/win32/Peers.h"

#include <commctrl.h>

namespace spanwick::widgets {
namespace {

// Gives each test a fresh form with a drop-down of three entries and the handle of its inner edit
// field. Tests type by sending characters straight to that field, then compare the entry index,
// the text and the selected part. The form is declared first because the drop-down is constructed
// from it.
class DropDown : public ::testing::Test {
 protected:
  TForm form;
  TComboBox* combo = new TComboBox(form);
  HWND edit = nullptr;

  void SetUp() override {
    form.setFont(TFont{u"", 11});  // the font the widths below are measured in
    combo->setBounds(10, 10, 300, 21);
    // The order matters: the tests refer to these entries by index 0, 1 and 2.
    for (const char16_t* entry : {u"C:\\: System,  Fixed Drive, 256.0 GB", u"D:\\: Data,  Fixed Drive, 1.0 TB",
                                  u"All Fixed Drives"})
      combo->addItem(entry);
    COMBOBOXINFO info{};
    // The call below fails unless the structure's size is filled in first.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetComboBoxInfo(combo->impl().hwnd, &info));
    edit = info.hwndItem;
    ASSERT_NE(edit, nullptr);
  }

  void type(const std::u16string& keys) {
    // SendMessageW returns only once the key is handled, so each completion is in place before the
    // next character arrives.
    for (char16_t key : keys) ::SendMessageW(edit, WM_CHAR, key, 0);
  }
  std::u16string selectedText() {
    DWORD start = 0, end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The selection's offsets count UTF-16 units, as the text's own indexes do.
    return combo->text().substr(start, end - start);
  }
};

// Matching ignores case and keeps the typed letters as they are. For "ALL F", the A brings up "All
// Fixed Drives" with all but the A selected; each further key replaces that selection and
// completes again, ending in "ALL Fixed Drives" with "ixed Drives" selected. "C:\Users" matches
// entry 0 up to the backslash, then loses it at the U.
TEST_F(DropDown, TypingCompletesToTheFirstEntryThatBeginsWithTheText) {
  struct Case {
    std::u16string typed;
    int index;
    std::u16string text;
    std::u16string selected;
  };
  const Case cases[] = {
      {u"d", 1, u"d:\\: Data,  Fixed Drive, 1.0 TB", u":\\: Data,  Fixed Drive, 1.0 TB"},
      {u"a", 2, u"all Fixed Drives", u"ll Fixed Drives"},
      {u"ALL F", 2, u"ALL Fixed Drives", u"ixed Drives"},
      {u"C:\\: System,  Fixed Drive, 256.0 GB", 0, u"C:\\: System,  Fixed Drive, 256.0 GB", u""},
      {u"x", -1, u"x", u""},
      {u"C:\\Users", -1, u"C:\\Users", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    // The cases share one drop-down, so each starts from an empty field.
    combo->setText(u"");
    type(c.typed);
    EXPECT_EQ(combo->itemIndex(), c.index);
    EXPECT_EQ(combo->text(), c.text);
    EXPECT_EQ(selectedText(), c.selected);
  }
}

// The D has completed to entry 1 with the rest selected, so Backspace removes only that rest.
// Completing again at this point would bring it straight back.
TEST_F(DropDown, BackspaceDeletesTheCompletedRestAndLeavesNoEntrySelected) {
  combo->setText(u"");
  type(u"D");
  ASSERT_EQ(combo->itemIndex(), 1);
  ::SendMessageW(edit, WM_CHAR, VK_BACK, 0);
  EXPECT_EQ(combo->text(), u"D");
  EXPECT_EQ(combo->itemIndex(), -1);
}

TEST_F(DropDown, SetTextSelectsOnlyTheEntryWithExactlyThatText) {
  combo->setText(u"All Fixed Drives");
  EXPECT_EQ(combo->itemIndex(), 2);
  // Unlike typing, setting the text compares case, so this selects nothing and stays as given.
  combo->setText(u"all fixed drives");
  EXPECT_EQ(combo->itemIndex(), -1);
  EXPECT_EQ(combo->text(), u"all fixed drives");
  combo->setItemIndex(0);
  EXPECT_EQ(combo->text(), u"C:\\: System,  Fixed Drive, 256.0 GB");
}

TEST_F(DropDown, TheListOpensAsWideAsItsLongestEntry) {
  combo->addItem(u"E:\\: A very long volume label indeed, with more,  Network Drive, 12.0 TB");
  // The system answers in device pixels, hence the conversion of the measured text width below.
  const int dropped = static_cast<int>(::SendMessageW(combo->impl().hwnd, CB_GETDROPPEDWIDTH, 0, 0));
  EXPECT_GT(dropped, win32::toDevice(textWidth(TFont{u"", 11},
                                              u"E:\\: A very long volume label indeed, with more,  Network Drive, 12.0 TB")));
}

}  // namespace
}  // namespace spanwick::widgets
