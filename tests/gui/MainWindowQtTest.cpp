// The main window through Qt's own input: clicks and keys that reach the
// components as the user's would, and a close that the event loop delivers.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include "platform/widgets/qt/Peers.h"
#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::utf8;
using Log = std::vector<std::string>;

std::string found(int count, int threshold) {
  return "message: Found " + std::to_string(count) + " Full File Names Greater than " +
         std::to_string(threshold) +
         " Characters.\rDouble Click File to Open Directory and Shorten File Name.";
}

template <class Widget>
Widget& qtWidget(const widgets::TControl& control) {
  return widgets::qt::widgetOf<Widget>(control);
}

// A pasted text longer than a line edit's default length is read whole.
TEST(MainWindow, AThresholdOfAnyLengthIsQuotedWhole) {
  const QString digits(40000, u'7');
  const QString withLetter = QString(33000, u'1') + u'x';
  struct Case {
    QString typed;
    std::vector<std::string> shown;
    QString editAfter;
  };
  const Case cases[] = {
      {withLetter, {("message: \"" + withLetter + "\" is not a valid number").toStdString()},
       "Try again"},
      {digits, {("error: ''" + digits + "'' is not a valid integer value.").toStdString()}, digits},
  };
  for (const Case& c : cases) {
    FormHarness h;
    h.fs.mount("/t", dir("t", {file("a")}));
    TForm1& f = h.create();
    iFILE_NAME_LENGTH = 7;
    auto& edit = qtWidget<QLineEdit>(*f.EditFILE_NAME_LENGTH_SETTING);
    edit.clear();
    edit.insert(c.typed);  // as a paste puts it in
    f.ComboBoxSELECT_SEARCH_DIR->setText(u"/t");
    f.ButtonFIND_FILE_NAME_LENGTH->click();
    EXPECT_TRUE(h.seam.log == c.shown) << "typed " << c.typed.size() << " characters";
    EXPECT_EQ(edit.text(), c.editAfter);
  }
}

TEST(MainWindow, ClickIntoTheBoxEmptiesOnlyTryAgain) {
  FormHarness h;
  TForm1& f = h.create();
  f.EditFILE_NAME_LENGTH_SETTING->setText(u"Try again");
  QTest::mouseClick(&qtWidget<QWidget>(*f.EditFILE_NAME_LENGTH_SETTING), Qt::LeftButton);
  EXPECT_TRUE(f.EditFILE_NAME_LENGTH_SETTING->text().empty());
  f.EditFILE_NAME_LENGTH_SETTING->setText(u"Try again ");
  QTest::mouseClick(&qtWidget<QWidget>(*f.EditFILE_NAME_LENGTH_SETTING), Qt::LeftButton);
  EXPECT_EQ(utf8(f.EditFILE_NAME_LENGTH_SETTING->text()), "Try again ");
}


TEST(MainWindow, ClosingDuringASearchWaitsForTheSearchToEnd) {
  FormHarness h;
  h.fs.mount("/t", dir("t", {file("a"), file("b")}));
  TForm1& f = h.create();
  f.show();
  bool closedDuringWalk = false;
  h.seam.atPump[3] = [&] {
    f.close();
    closedDuringWalk = !f.visible();
  };
  h.search("1", "/t");
  EXPECT_FALSE(closedDuringWalk);
  EXPECT_EQ(h.paths().size(), 2u);
  EXPECT_TRUE(f.visible());
  QApplication::processEvents();  // the close comes once the command has returned
  EXPECT_FALSE(f.visible());
}

// Typing key by key into the drop-down: completion selects an entry only
// while an entry begins with the text.
TEST(MainWindow, TypingAFolderEndsWithNoEntrySelected) {
  FormHarness h;
  h.volumes.drives = {{"/", os::DriveKind::Fixed, 1000, u""},
                      {"/home", os::DriveKind::Fixed, 1000, u""}};
  h.fs.mount("/home/ana", dir("ana", {file("x")}));
  TForm1& f = h.create();
  auto* edit = qtWidget<QComboBox>(*f.ComboBoxSELECT_SEARCH_DIR).lineEdit();
  edit->setFocus();
  edit->selectAll();
  struct Step {
    const char* key;
    int index;
    const char* text;
  };
  const Step steps[] = {
      {"/", 0, "/: ,  Fixed Drive, 1000 bytes"},
      {"h", 1, "/home: ,  Fixed Drive, 1000 bytes"},
      {"o", 1, "/home: ,  Fixed Drive, 1000 bytes"},
      {"m", 1, "/home: ,  Fixed Drive, 1000 bytes"},
      {"e", 1, "/home: ,  Fixed Drive, 1000 bytes"},
      {"/", -1, "/home/"},
      {"a", -1, "/home/a"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    QTest::keyClicks(edit, s.key);
    EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), s.index);
    EXPECT_EQ(edit->text().toStdString(), s.text);
  }
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text().toStdString(), "/home/");
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), -1);
  QTest::keyClicks(edit, "ana");
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), -1);
  f.EditFILE_NAME_LENGTH_SETTING->setText(u"1");
  f.ButtonFIND_FILE_NAME_LENGTH->click();
  EXPECT_EQ(h.paths(), std::vector<std::string>{"/home/ana/x"});
}

TEST(MainWindow, CompletionKeepsTheTypedCaseAndSelectsTheRest) {
  FormHarness h;
  h.volumes.drives = {{"/media/ana/KINGSTON", os::DriveKind::Removable, 1000, u"KINGSTON"}};
  TForm1& f = h.create();
  auto* edit = qtWidget<QComboBox>(*f.ComboBoxSELECT_SEARCH_DIR).lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "/MEDIA");
  EXPECT_EQ(edit->text().toStdString(), "/MEDIA/ana/KINGSTON: KINGSTON,  Removable Drive, 1000 bytes");
  EXPECT_EQ(edit->selectedText().toStdString(), "/ana/KINGSTON: KINGSTON,  Removable Drive, 1000 bytes");
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), 0);
}


// A screen reader or voice input sets the whole text at once; the drive
// entry that was selected must not be searched in place of the folder.
TEST(MainWindow, TextSetFromOutsideLeavesNoEntrySelected) {
  FormHarness h;
  h.volumes.drives = {{"/", os::DriveKind::Fixed, 1000, u""}};
  h.fs.mount("/", dir("", {file("root-file")}));
  h.fs.mount("/home/ana", dir("ana", {file("x")}));
  TForm1& f = h.create();
  ASSERT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), 0);
  qtWidget<QComboBox>(*f.ComboBoxSELECT_SEARCH_DIR).lineEdit()->setText("/home/ana");
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), -1);
  f.EditFILE_NAME_LENGTH_SETTING->setText(u"1");
  f.ButtonFIND_FILE_NAME_LENGTH->click();
  EXPECT_EQ(h.paths(), std::vector<std::string>{"/home/ana/x"});
}

using Input = QWindowSystemInterface;

// A click at the centre of `widget`, queued as the window system queues a
// user's click: nothing of it is delivered until the event loop runs.
void queueClick(QWidget* widget) {
  QWindow* window = widget->window()->windowHandle();
  const QPointF at = widget->mapTo(widget->window(), QRectF(widget->rect()).center());
  const QPointF global = widget->mapToGlobal(QRectF(widget->rect()).center());
  Input::handleMouseEvent<Input::AsynchronousDelivery>(window, at, global, Qt::LeftButton,
                                                       Qt::LeftButton, QEvent::MouseButtonPress);
  Input::handleMouseEvent<Input::AsynchronousDelivery>(window, at, global, Qt::NoButton,
                                                       Qt::LeftButton, QEvent::MouseButtonRelease);
}

void queueKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QWindow* handle = window->windowHandle();
  Input::handleKeyEvent<Input::AsynchronousDelivery>(handle, QEvent::KeyPress, key, modifiers, text);
  Input::handleKeyEvent<Input::AsynchronousDelivery>(handle, QEvent::KeyRelease, key, modifiers, text);
}

// Input that only the event loop delivers: a mouse click on "Clear All",
// then Shift+Tab to "Cancel" and the space key on it, wait in the window
// system's queue until the walk's own pump, past its throttle, dispatches
// them.
TEST(MainWindow, QueuedInputReachesClearAllAndCancelThroughTheWalksPump) {
  test::FormHarness h;
  std::vector<test::FakeNode> folders;
  for (int d = 0; d < 100; ++d) {
    std::vector<test::FakeNode> files;
    for (int i = 0; i < 100; ++i) files.push_back(test::file("file" + std::to_string(i)));
    folders.push_back(test::dir("d" + std::to_string(d), files));
  }
  h.fs.mount("/t", test::dir("t", folders));
  TForm1& f = h.create();
  f.show();
  QWidget& window = qtWidget<QWidget>(f);
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  bool queued = false;
  bool deliveredAtOnce = false;
  std::int32_t rowsWhenQueued = 0;
  std::uint64_t dispatchesWhenQueued = 0;
  h.seam.atPump[500] = [&] {
    rowsWhenQueued = iRESULT_COUNT;
    dispatchesWhenQueued = widgets::Application::dispatchCount();
    queueClick(&qtWidget<QWidget>(*f.ButtonCLEAR_ALL));
    queueKey(&window, Qt::Key_Backtab, Qt::ShiftModifier, QString());
    queueKey(&window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    queued = true;
    deliveredAtOnce = bCANCEL_SEARCH || iRESULT_COUNT != rowsWhenQueued;
  };
  // From then on every pump takes a moment, so that the pump's throttle
  // lets it through to the event loop within a few entries.
  h.seam.everyPump = [&](std::uint64_t) {
    if (queued) QThread::usleep(500);
  };
  h.search("1", "/t");

  ASSERT_TRUE(queued);
  EXPECT_FALSE(deliveredAtOnce);
  EXPECT_GT(widgets::Application::dispatchCount(), dispatchesWhenQueued);
  constexpr int kEntries = 100 * 101;
  EXPECT_GT(rowsWhenQueued, 0);
  EXPECT_LT(iFOUND_COUNT, kEntries);  // cancelled part way
  // Clear All came first: the rows left are those appended after it.
  EXPECT_LT(iRESULT_COUNT, iFOUND_COUNT);
  EXPECT_EQ(h.seam.messages(), Log{found(iFOUND_COUNT, 1)});
  EXPECT_EQ(QApplication::focusWidget(), &qtWidget<QWidget>(*f.ButtonCANCEL));
}

}  // namespace
}  // namespace spanwick
