#pragma once
// Storage behind the results grid, sized for a million rows: what a cell
// holds and how high each row is. Every operation that an appended row uses
// costs the same at row 1,000,000 as at row 1, and storage grows in chunks,
// so growth never copies what is already stored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/MemoryBlocks.h"

namespace spanwick::widgets {

// Cell contents by column and row, in one of four forms:
// - empty (every cell never written);
// - a number, kept as a number and shown in decimal;
// - a path, kept as exact bytes: its directory prefix, stored once for every
//   row of that directory, and its name, in a byte arena. A prefix that is
//   the leading part of the one stored last, or extends it, shares its
//   bytes: a depth-first walk gives a tree's rows deepest first on the way
//   up and after their parent's on the way down, so a chain of directories
//   thousands deep costs its names once, not once a level;
// - any other text, in UTF-16.
// Rows are stored in chunks per column, allocated when a cell in them is
// first written. Writing a cell with the value it already shows changes
// nothing, and the setters say whether anything changed.
class GridCellStore {
 public:
  enum class Kind : std::uint8_t { Empty, Number, Path, Text };

  explicit GridCellStore(int columnCount);
  ~GridCellStore();
  GridCellStore(const GridCellStore&) = delete;
  GridCellStore& operator=(const GridCellStore&) = delete;

  // Dropping columns empties their cells.
  void setColumnCount(int columnCount);
  // Empties every cell in rows at or after `rowCount`.
  void truncateRows(int rowCount);

  Kind kind(int col, int row) const;
  bool clear(int col, int row);
  bool setNumber(int col, int row, std::int64_t value);
  // `directoryKey` names the directory whose prefix this is: rows that pass
  // the same key and the same prefix share one stored copy. The key is a
  // hint only; a key seen with other bytes stores the new prefix.
  bool setPath(int col, int row, std::string_view directoryPrefix, std::uint64_t directoryKey,
               std::string_view name);
  bool setText(int col, int row, std::u16string_view text);

  // The cell as shown: decimal for a number, the path's bytes decoded (U+FFFD
  // for what is not UTF-8), the text as written; empty for an empty cell.
  std::u16string text(int col, int row) const;
  // The cell's bytes: the exact bytes of a path, else UTF-8 of what is shown.
  std::string bytes(int col, int row) const;
  // The same bytes, appended to `out`: for reading many cells at once.
  void appendBytes(int col, int row, std::string& out) const;
  bool isEmpty(int col, int row) const { return kind(col, row) == Kind::Empty; }

  // Bytes held for cells, names, prefixes and texts, for measuring.
  std::size_t storageBytes() const;
  std::size_t prefixCount() const { return prefixes_.size(); }

 private:
  // 16 bytes: a result row's three cells cost 48 bytes besides its name.
  // Trivial, so that a chunk's cells stay untouched until rows reach them.
  struct Cell {
    std::uint64_t payload;  // the number, the name's arena position, or the text's slot
    std::uint32_t prefix;   // a path's prefix id
    std::uint32_t tag;      // the kind in the top two bits, a path name's length below
    Kind kind() const { return static_cast<Kind>(tag >> 30); }
    std::uint32_t length() const { return tag & kMaxNameLength; }
  };
  static constexpr std::uint32_t kMaxNameLength = (1u << 30) - 1;
  static constexpr int kChunkRows = 4096;
  // Cells from `initialized` on are empty and have never been written: a
  // new chunk's memory is touched row by row as rows are appended, not all
  // at once (zeroing 64 KiB at once costs milliseconds where page faults
  // are dear).
  struct Chunk {
    std::uint32_t used = 0;  // cells that are not empty; a chunk that has none is freed
    std::uint32_t initialized = 0;
    std::array<Cell, kChunkRows> cells;
  };

  // Bytes appended and never moved: blocks are never reallocated, only added.
  class Arena {
   public:
    explicit Arena(std::size_t blockBytes) : blockBytes_(blockBytes), used_(blockBytes) {}
    std::uint64_t append(std::string_view bytes);
    // Appends `more` right after the `length` bytes at `position`, when
    // those were the last appended and `more` fits in their block.
    bool extend(std::uint64_t position, std::size_t length, std::string_view more);
    std::string_view view(std::uint64_t position, std::size_t length) const;
    void reset();
    std::size_t capacityBytes() const { return capacity_; }

   private:
    std::size_t blockBytes_;
    std::vector<os::MemoryBlock> blocks_;
    std::size_t current_ = 0;  // the block that small appends fill
    std::size_t used_;         // bytes used in it; full before the first block
    std::size_t capacity_ = 0;
  };

  struct Prefix {
    std::uint64_t position;
    std::uint32_t length;
  };
  // Recently seen directory keys, direct-mapped: a depth-first walk writes
  // the rows of only a few directories at a time (those on its path).
  struct KeySlot {
    std::uint64_t key = 0;
    std::uint32_t prefix = 0;
    bool used = false;
  };
  static constexpr std::size_t kKeySlots = 1024;

  const Cell* find(int col, int row) const;
  // The cell at (col, row), emptied and counted as used, for the caller to fill.
  Cell& claim(int col, int row);
  // Empties every cell of the chunk from `first` on.
  void releaseFrom(Chunk& chunk, std::size_t first);
  void release(Cell& cell);
  std::uint32_t prefixFor(std::string_view bytes, std::uint64_t key);
  std::string_view prefixBytes(std::uint32_t id) const;
  std::string_view nameBytes(const Cell& cell) const;
  bool showsBytes(int col, int row, std::string_view prefix, std::string_view name) const;
  std::uint32_t storePrefix(std::string_view bytes);

  std::vector<std::vector<std::unique_ptr<Chunk>>> columns_;
  std::size_t chunkCount_ = 0;
  Arena arena_{os::kHugeBlockBytes};  // names
  // Prefixes, apart from the names so that one can extend the last. Far
  // fewer than names (one a directory with rows): smaller blocks.
  Arena prefixArena_{256 * 1024};
  std::deque<Prefix> prefixes_;
  Prefix lastPrefix_{0, 0};  // the prefix appended last to prefixArena_
  std::array<KeySlot, kKeySlots> keySlots_{};
  std::deque<std::u16string> texts_;
  std::vector<std::uint64_t> freeTexts_;
  std::size_t livePaths_ = 0;
};

// Row heights and row positions. Rows keep a default height unless set
// otherwise; only the few rows set otherwise are stored, sorted, with the
// running sum of their differences, so the position of any row is found in
// logarithmic time of that small number and never by walking the rows.
class GridRowHeights {
 public:
  GridRowHeights(int defaultHeight, int lineWidth);

  int defaultHeight() const { return defaultHeight_; }
  // A new height for every row not set apart; rows that were keep theirs.
  // Returns whether anything changed.
  bool setDefaultHeight(int height);
  int height(int row) const;
  // Returns whether the height changed; a negative height is taken as 0.
  bool set(int row, int height);
  // Forgets the heights of rows at or after `rowCount`.
  void truncate(int rowCount);
  std::size_t grownRowCount() const { return rows_.size(); }

  // Distance from the top of row 0 to the top of `row`, each row taking its
  // height plus one grid line.
  std::int64_t position(int row) const;
  // The first row in [first, last] whose bottom line lies beyond `offset`
  // (a position), or last + 1 when none does.
  int rowAtOffset(std::int64_t offset, int first, int last) const;
  // The smallest row t in [first, last] such that rows t..last fit in
  // `span` pixels; last when even that row alone does not fit.
  int firstRowFitting(int first, int last, std::int64_t span) const;

 private:
  // Sum of the height differences of the stored rows before `row`.
  std::int64_t extraBefore(int row) const;

  int defaultHeight_;
  int lineWidth_;
  std::vector<std::pair<int, int>> rows_;  // (row, height - default), by row
  std::vector<std::int64_t> cumulative_;   // cumulative_[i]: sum of the first i differences
};

}  // namespace spanwick::widgets
