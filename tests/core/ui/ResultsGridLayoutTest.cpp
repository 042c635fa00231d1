#include "ui/ResultsGridLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using spanwick::ui::containingDirectory;
using spanwick::ui::gridRowCount;
using spanwick::ui::pathColumnWidthAfterResize;
using spanwick::ui::pathColumnWidthAtCreation;

TEST(GridRowCountTest, FillsTheGridAndKeepsEveryResultRow) {
  struct Case {
    const char* what;
    int height;
    int count;
    int rows;
  };
  const Case cases[] = {
      {"no results: 489 / 24", 489, 0, 20},
      {"19 results still fit", 489, 19, 20},
      {"the 20th result adds a row", 489, 20, 21},
      {"25 results", 489, 25, 26},
      {"exactly two rows high", 48, 0, 2},
      {"under 48 px: the heading row alone", 47, 0, 1},
      {"no height at all", 0, 0, 1},
      {"Clear All with 100 results keeps them", 489, 100, 101},
      {"the first row after Clear All", 489, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gridRowCount(c.height, c.count), c.rows);
  }
}

TEST(GridColumnWidthTest, PathColumnTakesTheRestLessItsMargin) {
  EXPECT_EQ(pathColumnWidthAtCreation(800), 670);
  struct Case {
    const char* what;
    int gridWidth;
    int widestFitting;  // beside the vertical scroll bar the system draws
    int width;
  };
  const Case cases[] = {
      {"the margin covers the bar", 800, 654, 643},
      {"a bar wider than the margin leaves room for", 800, 631, 631},
      {"a grid of 157 px leaves the column no width", 157, 10, 0},
      {"nor does a narrower one", 100, 40, -57},
      {"nor a bar the other columns alone do not fit beside", 170, -5, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pathColumnWidthAfterResize(c.gridWidth, c.widestFitting), c.width);
  }
  EXPECT_EQ(spanwick::ui::kOrderColumnWidth, 37);
  EXPECT_EQ(spanwick::ui::kLengthColumnWidth, 93);
}

TEST(ContainingDirectoryTest, IsTheParentOfFilesAndDirectoriesAlike) {
  struct Case {
    std::string_view path;
    std::string_view directory;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\Data\\Sub\\report.txt", "C:\\Data\\Sub"},
      {"C:\\Data\\Sub", "C:\\Data"},
      {"C:\\report.txt", "C:\\"},
      {"C:\\Data\\Sub\\", "C:\\Data\\Sub"},
      {"C:report.txt", "C:"},
      {"report.txt", ""},
      {"", ""},
      {"\\\\server\\share\\f", "\\\\server\\share"},
      {"/Data/report.txt", ""},  // a forward slash is no delimiter here
#else
      {"/Data/Sub/report.txt", "/Data/Sub"},
      {"/Data/Sub", "/Data"},
      {"/report.txt", "/"},
      {"/Data/Sub/", "/Data/Sub"},
      {"/", "/"},
      {"report.txt", ""},
      {"", ""},
      {"//server", "//"},
      {std::string_view("/D\xFF/n\0x", 8), "/D\xFF"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(containingDirectory(c.path), c.directory);
  }
}

}  // namespace
