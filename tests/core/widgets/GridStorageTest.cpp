#include "platform/widgets/GridStorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using spanwick::widgets::GridCellStore;
using spanwick::widgets::GridRowHeights;
using Kind = GridCellStore::Kind;

TEST(GridCellStoreTest, CellsNeverWrittenReadEmpty) {
  GridCellStore store(3);
  store.setNumber(0, 5, 7);
  for (const auto& [col, row] : {std::pair{0, 4}, {1, 5}, {2, 100000}, {3, 0}, {-1, 0}, {0, -1}}) {
    SCOPED_TRACE(testing::Message() << col << "," << row);
    EXPECT_EQ(store.kind(col, row), Kind::Empty);
    EXPECT_TRUE(store.text(col, row).empty());
    EXPECT_TRUE(store.bytes(col, row).empty());
  }
}

TEST(GridCellStoreTest, ShowsEachFormAndKeepsItsBytes) {
  GridCellStore store(3);
  store.setNumber(0, 1, 1234567);
  store.setNumber(0, 2, std::numeric_limits<std::int64_t>::min());
  store.setPath(2, 1, "/data/", 7, "a\xFF" "b");
  store.setText(1, 1, u"Gr\u00FC\u00DFe");

  EXPECT_EQ(store.text(0, 1), u"1234567");
  EXPECT_EQ(store.bytes(0, 2), "-9223372036854775808");
  // A path that is not UTF-8 shows U+FFFD, and keeps its bytes.
  EXPECT_EQ(store.text(2, 1), u"/data/a\uFFFDb");
  EXPECT_EQ(store.bytes(2, 1), "/data/a\xFF" "b");
  EXPECT_EQ(store.bytes(1, 1), "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST(GridCellStoreTest, WritingThePresentValueChangesNothing) {
  GridCellStore store(3);
  EXPECT_TRUE(store.setNumber(0, 1, 5));
  EXPECT_FALSE(store.setNumber(0, 1, 5));
  EXPECT_TRUE(store.setPath(2, 1, "/a/", 1, "b"));
  EXPECT_FALSE(store.setPath(2, 1, "/a/", 1, "b"));
  // The same bytes split elsewhere are the same path.
  EXPECT_FALSE(store.setPath(2, 1, "/a/b", 2, ""));
  EXPECT_TRUE(store.setPath(2, 1, "/a/", 1, "c"));
  EXPECT_TRUE(store.setText(1, 1, u"x"));
  EXPECT_FALSE(store.setText(1, 1, u"x"));
  EXPECT_FALSE(store.setText(1, 2, u""));
  EXPECT_FALSE(store.clear(1, 2));
  EXPECT_TRUE(store.setText(1, 1, u""));
  EXPECT_EQ(store.kind(1, 1), Kind::Empty);
}

TEST(GridCellStoreTest, RowsOfOneDirectoryShareItsPrefix) {
  GridCellStore store(3);
  const std::string parent = "/home/someone/projects/";
  const std::string child = parent + "sub/";
  // Depth first: rows of the child come between rows of its parent.
  int row = 1;
  for (int i = 0; i < 100; ++i) store.setPath(2, row++, parent, 10, "p" + std::to_string(i));
  for (int i = 0; i < 100; ++i) store.setPath(2, row++, child, 11, "c" + std::to_string(i));
  for (int i = 0; i < 100; ++i) store.setPath(2, row++, parent, 10, "q" + std::to_string(i));
  EXPECT_EQ(store.prefixCount(), 2u);
  EXPECT_EQ(store.bytes(2, 150), child + "c49");
  EXPECT_EQ(store.bytes(2, 300), parent + "q99");
}

TEST(GridCellStoreTest, AKeySeenWithOtherBytesIsOnlyAHint) {
  GridCellStore store(3);
  store.setPath(2, 1, "/one/", 5, "a");
  store.setPath(2, 2, "/two/", 5, "b");
  EXPECT_EQ(store.bytes(2, 1), "/one/a");
  EXPECT_EQ(store.bytes(2, 2), "/two/b");
}

TEST(GridCellStoreTest, OverwritingTheLastPathKeepsTheNewOne) {
  GridCellStore store(3);
  store.setPath(2, 1, "/old/", 1, "x");
  store.setPath(2, 1, "/new/", 1, "y");
  EXPECT_EQ(store.bytes(2, 1), "/new/y");
  store.setPath(2, 2, "/new/", 1, "z");
  EXPECT_EQ(store.bytes(2, 2), "/new/z");
}

TEST(GridCellStoreTest, EmptyingEveryPathGivesItsMemoryBack) {
  GridCellStore store(3);
  const std::size_t empty = store.storageBytes();
  for (int row = 1; row <= 20000; ++row) {
    store.setNumber(0, row, row);
    store.setPath(2, row, "/a/rather/long/directory/prefix/", row / 100, "name" + std::to_string(row));
  }
  EXPECT_GT(store.storageBytes(), empty + 20000 * 40);
  for (int row = 1; row <= 20000; ++row) {
    store.clear(0, row);
    store.clear(2, row);
  }
  EXPECT_EQ(store.prefixCount(), 0u);
  // Cells, names and prefixes are gone; only the tables of chunks remain.
  EXPECT_LT(store.storageBytes(), empty + 1024);
  store.setPath(2, 3, "/b/", 1, "c");
  EXPECT_EQ(store.bytes(2, 3), "/b/c");
}

// A chain of directories 20,000 deep, its rows in the walk's order, in
// three shapes: only the directories (their rows deepest first, on the way
// up), and a file at every level listed before or after the directory
// below it (rows on the way down, then up; or all on the way up). Each row
// names its directory's prefix, as the walk reports it, with a key of its
// own: the store keeps the names once, not the prefix once a level (40,000
// bytes deep down).
TEST(GridCellStoreTest, ADeepChainCostsItsNamesOnceNotOnceALevel) {
  constexpr int kLevels = 20000;
  const std::string root = "/srv/deep/";
  struct Row {
    int depth;  // of the directory the row is in, the start's rows at 0
    const char* name;
  };
  struct Shape {
    const char* name;
    std::vector<Row> rows;
  };
  std::vector<Shape> shapes{{"directories only", {}}, {"file first", {}}, {"file last", {}}};
  for (int depth = kLevels - 1; depth >= 0; --depth) shapes[0].rows.push_back({depth, "d"});
  for (int depth = 1; depth <= kLevels; ++depth) shapes[1].rows.push_back({depth, "f"});
  for (int depth = kLevels - 1; depth >= 0; --depth) shapes[1].rows.push_back({depth, "d"});
  shapes[2].rows.push_back({kLevels, "f"});
  for (int depth = kLevels - 1; depth >= 1; --depth) {
    shapes[2].rows.push_back({depth, "d"});
    shapes[2].rows.push_back({depth, "f"});
  }
  shapes[2].rows.push_back({0, "d"});

  std::string deepest = root;
  for (int depth = 0; depth < kLevels; ++depth) deepest += "d/";
  const auto prefixAt = [&](int depth) {
    return std::string_view(deepest).substr(0, root.size() + 2 * static_cast<std::size_t>(depth));
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    GridCellStore store(3);
    store.setPath(2, 0, "/", 1, "x");
    const std::size_t oneRow = store.storageBytes();
    int row = 1;
    for (const Row& r : shape.rows)
      store.setPath(2, row++, prefixAt(r.depth), static_cast<std::uint64_t>(r.depth) + 2, r.name);
    // Besides its cells (16 bytes each) a row costs its prefix's entry and
    // its name: a few dozen bytes, at any depth.
    const std::size_t perRow = (store.storageBytes() - oneRow) / shape.rows.size();
    EXPECT_LT(perRow, 100u);
    row = 1;
    std::string want;
    for (const Row& r : shape.rows) {
      want.assign(prefixAt(r.depth));
      want += r.name;
      if (store.bytes(2, row) != want) {
        ADD_FAILURE() << "row " << row << ": " << store.bytes(2, row).size() << " bytes, expected "
                      << want.size();
        break;
      }
      ++row;
    }
  }
}

// Prefixes that share their start with the last one stored, but neither
// contains the other, and a key met again after other prefixes: each row
// keeps its own bytes.
TEST(GridCellStoreTest, PrefixesThatPartWaysKeepTheirOwnBytes) {
  GridCellStore store(3);
  const struct {
    const char* prefix;
    std::uint64_t key;
    const char* name;
  } rows[] = {
      {"/a/b/c/", 1, "x"}, {"/a/b/", 2, "c"},   {"/a/b/d/", 3, "y"}, {"/a/b/d/e/", 4, "z"},
      {"/a/", 5, "b"},     {"/a/b/c/", 1, "w"}, {"", 6, "top"},      {"/a/b/d/e/f/", 7, "v"},
      {"/q/", 8, "r"},     {"/a/b/d/", 3, "u"},
  };
  int row = 0;
  for (const auto& r : rows) store.setPath(2, row++, r.prefix, r.key, r.name);
  row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(store.bytes(2, row++), std::string(r.prefix) + r.name);
  }
}

TEST(GridCellStoreTest, TruncatedRowsAreEmptyWhenTheyComeBack) {
  GridCellStore store(2);
  // Around the chunk boundary of 4096 rows.
  for (int row : {4094, 4095, 4096, 4097, 9000}) {
    store.setNumber(0, row, row);
    store.setText(1, row, u"t");
  }
  store.truncateRows(4096);
  EXPECT_EQ(store.text(0, 4095), u"4095");
  for (int row : {4096, 4097, 9000}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(store.kind(0, row), Kind::Empty);
    EXPECT_EQ(store.kind(1, row), Kind::Empty);
  }
  store.truncateRows(4095);
  EXPECT_EQ(store.kind(0, 4095), Kind::Empty);
  EXPECT_EQ(store.text(0, 4094), u"4094");
}

TEST(GridCellStoreTest, DroppedColumnsLoseTheirCells) {
  GridCellStore store(3);
  store.setText(2, 1, u"x");
  store.setColumnCount(2);
  EXPECT_FALSE(store.setText(2, 1, u"y"));
  store.setColumnCount(3);
  EXPECT_EQ(store.kind(2, 1), Kind::Empty);
}

TEST(GridRowHeightsTest, PositionsCountHeightsAndGridLines) {
  GridRowHeights heights(24, 1);
  heights.set(3, 60);
  heights.set(10, 10);
  struct Case {
    int row;
    std::int64_t position;
  };
  const Case cases[] = {{0, 0}, {3, 75}, {4, 75 + 61}, {10, 250 + 36}, {11, 275 + 36 - 14},
                        {1000000, 25000000 + 36 - 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(heights.position(c.row), c.position);
  }
  EXPECT_EQ(heights.height(3), 60);
  EXPECT_EQ(heights.height(4), 24);
}

TEST(GridRowHeightsTest, OnlyRowsApartFromTheDefaultAreKept) {
  GridRowHeights heights(24, 1);
  EXPECT_FALSE(heights.set(5, 24));
  EXPECT_TRUE(heights.set(5, 40));
  EXPECT_TRUE(heights.set(7, -3));
  EXPECT_EQ(heights.height(7), 0);
  EXPECT_EQ(heights.grownRowCount(), 2u);
  EXPECT_TRUE(heights.set(5, 24));
  EXPECT_EQ(heights.grownRowCount(), 1u);
  EXPECT_EQ(heights.position(8), 8 * 25 - 24);
  heights.truncate(7);
  EXPECT_EQ(heights.grownRowCount(), 0u);
  EXPECT_EQ(heights.height(7), 24);
}

TEST(GridRowHeightsTest, ANewDefaultMovesEveryRowButThoseSetApart) {
  GridRowHeights heights(24, 1);
  heights.set(2, 60);
  heights.set(4, 36);
  EXPECT_TRUE(heights.setDefaultHeight(36));
  EXPECT_FALSE(heights.setDefaultHeight(36));
  EXPECT_EQ(heights.height(1), 36);
  EXPECT_EQ(heights.height(2), 60);
  EXPECT_EQ(heights.height(4), 36);
  // Row 4 now has the default height: it is no longer kept apart.
  EXPECT_EQ(heights.grownRowCount(), 1u);
  EXPECT_EQ(heights.position(5), 4 * 37 + 61);
  EXPECT_EQ(heights.position(100), 99 * 37 + 61);
}

TEST(GridRowHeightsTest, FindsRowsByOffset) {
  GridRowHeights heights(24, 1);
  heights.set(2, 74);  // rows: 0 [0,25) 1 [25,50) 2 [50,125) 3 [125,150) ...
  struct Case {
    std::int64_t offset;
    int row;
  };
  const Case cases[] = {{0, 0}, {24, 0}, {25, 1}, {50, 2}, {124, 2}, {125, 3}, {100000, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(heights.rowAtOffset(c.offset, 0, 9), c.row);
  }
  // Rows 3..9 take 175 px; with row 2 they need 250.
  EXPECT_EQ(heights.firstRowFitting(1, 9, 175), 3);
  EXPECT_EQ(heights.firstRowFitting(1, 9, 249), 3);
  EXPECT_EQ(heights.firstRowFitting(1, 9, 250), 2);
  EXPECT_EQ(heights.firstRowFitting(1, 9, 10000), 1);
  EXPECT_EQ(heights.firstRowFitting(1, 2, 50), 2);  // a row too high alone
  // From row 3 on every row has the default height.
  EXPECT_EQ(heights.firstRowFitting(3, 9, 175), 3);
  EXPECT_EQ(heights.firstRowFitting(3, 9, 174), 4);
  EXPECT_EQ(heights.firstRowFitting(3, 9, 25), 9);
  EXPECT_EQ(heights.firstRowFitting(3, 9, 24), 9);  // too high alone
  EXPECT_EQ(heights.firstRowFitting(3, 9, 10000), 3);
  GridRowHeights plain(24, 1);
  EXPECT_EQ(plain.firstRowFitting(1, 1000000, 473), 999983);  // 18 rows of 25 px
}

}  // namespace
