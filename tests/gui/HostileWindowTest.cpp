// The real window over the real file system and the hostile tree: every
// row matches the independent reference, and a path whose name is not valid
// UTF-8 is shown with U+FFFD but opened by its exact bytes.

#include <sys/stat.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "Unit1.h"
#include "platform/os/FileSystem.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/qt/Peers.h"
#include "platform/widgets/qt/StringGrid.h"
#include "support/Command.h"
#include "support/FakeVolumes.h"
#include "support/FormHarness.h"
#include "support/TempTree.h"

namespace spanwick {
namespace {

using test::RecordingSeam;
using test::TempTree;

std::string run(const std::string& command) { return test::runCommand(command); }

test::Listing reference(const std::string& root, int threshold) {
  return test::parseListing(run(std::string("python3 '") + SPANWICK_SCRIPTS +
                                "/hostile_reference.py' '" + root + "' " + std::to_string(threshold)));
}

// The window with the machine's file system and no drives.
struct RealWindow {
  test::FakeVolumes volumes;
  RecordingSeam seam;
  std::unique_ptr<TForm1> form;

  RealWindow() {
    resetSearchState();
    widgets::Application::setTitle(u"Spanwick");
    widgets::Application::setSeam(&seam);
    TForm1::setServices(&os::localFileSystem(), &volumes, u".");
    form = std::make_unique<TForm1>();
  }
  ~RealWindow() {
    form.reset();
    widgets::Application::setSeam(nullptr);
    TForm1::setServices(nullptr, nullptr, u".");
  }
};

TEST(HostileWindow, RowsMatchTheReferenceAndABadNameOpensItsExactFolder) {
  TempTree tree;
  ASSERT_EQ(std::system((std::string("python3 '") + SPANWICK_SCRIPTS + "/make_hostile_tree.py' '" +
                         tree.root() + "' > /dev/null").c_str()),
            0);
  RealWindow w;
  TForm1& f = *w.form;
  const int threshold = 1;
  f.EditFILE_NAME_LENGTH_SETTING->setText(test::u16(std::to_string(threshold)));
  f.ComboBoxSELECT_SEARCH_DIR->setText(test::u16(tree.root()));
  f.ButtonFIND_FILE_NAME_LENGTH->click();

  const auto expected = reference(tree.root(), threshold);
  ASSERT_GT(expected.size(), 150u);
  ASSERT_EQ(iRESULT_COUNT, static_cast<int>(expected.size()));
  std::map<std::string, std::int64_t> shown;
  int row = 0;
  for (int r = 1; r <= iRESULT_COUNT; ++r) {
    const std::string bytes = f.StringGrid1->cellBytes(2, r);
    shown.emplace(bytes, std::stoll(test::utf8(f.StringGrid1->cell(1, r))));
    if (bytes == tree.root() + "/names/dir-\xFE\xFE/inner \xFF\n") row = r;
  }
  EXPECT_EQ(shown, expected);

  // Shown with replacement characters, kept exact underneath.
  ASSERT_NE(row, 0);
  EXPECT_EQ(f.StringGrid1->cell(2, row), test::u16(tree.root()) + u"/names/dir-\uFFFD\uFFFD/inner \uFFFD\n");

  // The user double-clicks the path: the first click makes the cell
  // current, the second opens the folder that holds it.
  w.seam.log.clear();
  f.show();
  f.StringGrid1->setRow(row);  // scrolls the row into view
  auto& grid = widgets::qt::widgetOf<widgets::qt::TStringGrid>(*f.StringGrid1);
  const QPoint centre = grid.cellRect(2, row).center();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, centre);
  const std::string folder = tree.root() + "/names/dir-\xFE\xFE";
  ASSERT_EQ(w.seam.log.size(), 1u) << ::testing::PrintToString(w.seam.log);
  EXPECT_EQ(w.seam.log[0], "open: " + folder + " | " + folder + "/inner \xFF\n");
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
}  // namespace spanwick
