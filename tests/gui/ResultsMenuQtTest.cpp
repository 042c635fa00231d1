// The results grid's context menu as Qt shows it: opened from the keyboard
// and the mouse, chosen with keys, read through the accessibility interface.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/widgets/Menus.h"
#include "platform/widgets/qt/Peers.h"
#include "platform/widgets/qt/StringGrid.h"
#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::u16;

// Runs the event loop until `done` holds or 60 seconds have passed. The condition is asked once
// more at the end, so one that comes true during the last round of events still counts.
template <class Done>
bool pumpUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Null when no popup is open or the open one is not a QMenu. The tests ask again before each key
// instead of keeping the pointer, since handling a key can close the menu.
QMenu* shownMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// A form with a finished search and the keyboard focus on its grid. The set-up sits in open()
// rather than a constructor because ASSERT_TRUE returns from its function, which a constructor
// does not allow; `f` and `grid` stay null until open() has run.
struct MenuWindow : FormHarness {
  TForm1* f = nullptr;
  widgets::qt::TStringGrid* grid = nullptr;

  void open() {
    mountTyped("/t", dir("t", {file("one.txt"), file("two.txt")}));
    f = &create();
    f->show();
    search("1", "/t");
    grid = &widgets::qt::widgetOf<widgets::qt::TStringGrid>(*f->StringGrid1);
    // Activation and focus arrive through events, so the focus is waited for before a test sends
    // its first key.
    QApplication::setActiveWindow(grid->window());
    grid->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return grid->hasFocus(); }));
  }
  ~MenuWindow() {
    // A test that stops at a failed assertion may leave its menu open. Closing it here, before the
    // harness goes, keeps it from being the popup that shownMenu() finds in the next test.
    if (QMenu* menu = shownMenu()) menu->close();
  }
};

TEST(ResultsMenuQt, TheMenuKeyOpensItAndKeysChooseAnEntry) {
  MenuWindow w;
  w.open();
  QTest::keyClick(w.grid, Qt::Key_Menu);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  // Down from the top: "Open Containing Folder", then "Copy Path" (the
  // separator is passed over), then Enter.
  QTest::keyClick(shownMenu(), Qt::Key_Down);
  QTest::keyClick(shownMenu(), Qt::Key_Down);
  QTest::keyClick(shownMenu(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return !w.seam.clipboard.empty(); }));
  // No test step picks a row: the entry acts on the one the search left current, that of two.txt.
  EXPECT_EQ(w.seam.clipboard, (std::vector<std::u16string>{u16(test::typedPath("/t/two.txt"))}));
  EXPECT_EQ(shownMenu(), nullptr);
}

TEST(ResultsMenuQt, ShiftF10OpensItAMnemonicChoosesAndEscapeCloses) {
  MenuWindow w;
  w.open();
  QTest::keyClick(w.grid, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  QTest::keyClick(shownMenu(), Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() == nullptr; }));
  EXPECT_TRUE(w.seam.clipboard.empty());

  QTest::keyClick(w.grid, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  QTest::keyClick(shownMenu(), Qt::Key_T);  // Copy as &Table
  ASSERT_TRUE(pumpUntil([&] { return !w.seam.clipboard.empty(); }));
  EXPECT_EQ(w.seam.clipboard[0].substr(0, 37), u"Order\tFile Name Length\tFull File Name");

  QTest::keyClick(w.grid, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  QTest::keyClick(shownMenu(), Qt::Key_P);  // Copy Renaming &Plan
  ASSERT_TRUE(pumpUntil([&] { return w.seam.clipboard.size() == 2; }));
  EXPECT_EQ(w.seam.clipboard[1].substr(0, 57), u"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name");
}

TEST(ResultsMenuQt, CopyRenamingPlanCountsRowsListedTwiceOnce) {
  // The same folder searched again without Clear All: its two rows are in
  // the grid twice. Their names are too short to cut: each is left over,
  // once.
  MenuWindow w;
  w.open();
  w.search("1", "/t");
  ASSERT_EQ(iRESULT_COUNT, 4);
  w.f->EditFILE_NAME_LENGTH_SETTING->setText(u16(std::to_string(test::typedThreshold(4))));
  w.grid->setFocus();
  QTest::keyClick(w.grid, Qt::Key_Menu);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  QTest::keyClick(shownMenu(), Qt::Key_P);  // Copy Renaming &Plan
  ASSERT_TRUE(pumpUntil([&] { return !w.seam.clipboard.empty(); }));
  const std::u16string& plan = w.seam.clipboard[0];
  const std::u16string leftovers = plan.substr(plan.find(u"Over By\tFull File Name"));
  std::size_t lines = 0;
  for (const char16_t c : leftovers) lines += c == u'\n';
  EXPECT_EQ(lines, 3u) << test::utf8(plan);
}

TEST(ResultsMenuQt, AssistiveTechnologyReadsEveryEntryAndItsState) {
  MenuWindow w;
  w.open();
  QTest::keyClick(w.grid, Qt::Key_Menu);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  // Qt's accessibility cache owns this interface, so the test does not delete it.
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(shownMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
  std::vector<std::string> read;
  for (int i = 0; i < menu->childCount(); ++i) {
    QAccessibleInterface* entry = menu->child(i);
    if (entry->role() == QAccessible::Separator) continue;
    // Builds one string for each entry, the name first, then the state, then the key: a disabled
    // entry with Alt+F ends in " (off) [Alt+F]".
    read.push_back(entry->text(QAccessible::Name).toStdString() + (entry->state().disabled ? " (off)" : "") +
                   (entry->text(QAccessible::Accelerator).isEmpty()
                        ? ""
                        : " [" + entry->text(QAccessible::Accelerator).toStdString() + "]"));
  }
  // The mnemonics are read as Alt+letter, where the entry has no shortcut.
  EXPECT_EQ(read, (std::vector<std::string>{"Open Containing Folder [Alt+O]", "Copy Path [Ctrl+C]",
                                            "Copy as Table [Alt+T]", "Copy Renaming Plan [Alt+P]",
                                            "Select All [Ctrl+A]",
                                            "Copy Folders Not Read (off) [Alt+F]"}));
}

TEST(ResultsMenuQt, ARightClickOpensItWhereThePointerIs) {
  MenuWindow w;
  w.open();
  const QRect cell = w.grid->cellRect(2, 1);
  QTest::mousePress(w.grid->viewport(), Qt::RightButton, {}, cell.center());
  // QTest::mousePress sends the press alone, so the context-menu event that a window system would
  // add is built by hand, with the same point in viewport and in screen coordinates.
  QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), w.grid->viewport()->mapToGlobal(cell.center()));
  QCoreApplication::sendEvent(w.grid->viewport(), &event);
  ASSERT_TRUE(pumpUntil([] { return shownMenu() != nullptr; }));
  EXPECT_EQ(w.grid->model().row(), 1);
  EXPECT_EQ(shownMenu()->pos(), w.grid->viewport()->mapToGlobal(cell.center()));
  EXPECT_EQ(iSELECTED_ROW, 1);
}

// Without a seam the text reaches the desktop's clipboard, read back as a
// paste reads it: bytes that are not UTF-8 as U+FFFD.
TEST(ResultsMenuQt, TheClipboardHoldsTheTextExactly) {
  ASSERT_TRUE(widgets::Clipboard::setText("a\tb\r\n\"q\"\n\xf0\x9f\x93\x81 \xc3\xa9 \xff."));
  const std::u16string expected = u"a\tb\r\n\"q\"\n\U0001F4C1 \u00e9 \uFFFD.";
  // Read once through Qt and once through the program's own text(), so that both sides agree. The
  // four bytes f0 9f 93 81 become one character, U+1F4C1, and the lone ff becomes U+FFFD; tab, CR
  // LF, the single LF and the quotes stay as they are.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(), expected);
  EXPECT_EQ(widgets::Clipboard::text(), expected);
}

}  // namespace
}  // namespace spanwick
