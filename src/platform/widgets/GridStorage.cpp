#include "platform/widgets/GridStorage.h"

#include <charconv>

#include "platform/os/NarrowText.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace spanwick::widgets {

namespace {

std::u16string asciiToUtf16(std::string_view text) { return {text.begin(), text.end()}; }

std::string decimal(std::int64_t value) { return std::to_string(value); }

std::size_t slotOf(std::uint64_t key, std::size_t slots) {
  // Fibonacci hashing spreads consecutive keys over the slots.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54) % slots;
}

}  // namespace

// --- Arena ---

std::uint64_t GridCellStore::Arena::append(std::string_view bytes) {
  if (bytes.size() > blockBytes_ / 4) {
    // A large item gets a block of its own, so small ones keep filling theirs.
    auto block = os::allocateBlock(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    blocks_.push_back(std::move(block));
    capacity_ += bytes.size();
    return static_cast<std::uint64_t>(blocks_.size() - 1) << 32;
  }
  if (used_ + bytes.size() > blockBytes_) {
    blocks_.push_back(os::allocateBlock(blockBytes_));
    capacity_ += blockBytes_;
    current_ = blocks_.size() - 1;
    used_ = 0;
  }
  if (!bytes.empty()) std::memcpy(blocks_[current_].get() + used_, bytes.data(), bytes.size());
  const std::uint64_t position = (static_cast<std::uint64_t>(current_) << 32) | used_;
  used_ += bytes.size();
  return position;
}

bool GridCellStore::Arena::extend(std::uint64_t position, std::size_t length,
                                   std::string_view more) {
  // A large item's block holds it alone and exactly: it is never current_
  // with room after it.
  if (blocks_.empty() || (position >> 32) != current_ || (position & 0xFFFFFFFFu) + length != used_ ||
      used_ + more.size() > blockBytes_) {
    return false;
  }
  std::memcpy(blocks_[current_].get() + used_, more.data(), more.size());
  used_ += more.size();
  return true;
}

std::string_view GridCellStore::Arena::view(std::uint64_t position, std::size_t length) const {
  if (length == 0) return {};
  return {blocks_[position >> 32].get() + (position & 0xFFFFFFFFu), length};
}

void GridCellStore::Arena::reset() {
  blocks_.clear();
  current_ = 0;
  used_ = blockBytes_;
  capacity_ = 0;
}

// --- GridCellStore ---

GridCellStore::GridCellStore(int columnCount) { setColumnCount(columnCount); }

GridCellStore::~GridCellStore() = default;

void GridCellStore::setColumnCount(int columnCount) {
  const auto count = static_cast<std::size_t>(std::max(columnCount, 0));
  while (columns_.size() > count) {
    for (auto& chunk : columns_.back()) {
      if (!chunk) continue;
      releaseFrom(*chunk, 0);
      --chunkCount_;
    }
    columns_.pop_back();
  }
  columns_.resize(count);
}

void GridCellStore::truncateRows(int rowCount) {
  const auto first = static_cast<std::size_t>(std::max(rowCount, 0));
  const std::size_t firstWholeChunk = (first + kChunkRows - 1) / kChunkRows;
  for (auto& chunks : columns_) {
    if (first % kChunkRows != 0 && first / kChunkRows < chunks.size()) {
      auto& chunk = chunks[first / kChunkRows];
      if (chunk) {
        releaseFrom(*chunk, first % kChunkRows);
        if (chunk->used == 0) {
          chunk.reset();
          --chunkCount_;
        }
      }
    }
    for (std::size_t c = firstWholeChunk; c < chunks.size(); ++c) {
      if (!chunks[c]) continue;
      releaseFrom(*chunks[c], 0);
      --chunkCount_;
    }
    if (chunks.size() > firstWholeChunk) chunks.resize(firstWholeChunk);
  }
}

void GridCellStore::releaseFrom(Chunk& chunk, std::size_t first) {
  for (std::size_t i = first; i < chunk.initialized && chunk.used > 0; ++i) {
    Cell& cell = chunk.cells[i];
    if (cell.kind() == Kind::Empty) continue;
    release(cell);
    --chunk.used;
  }
}

const GridCellStore::Cell* GridCellStore::find(int col, int row) const {
  if (col < 0 || row < 0 || static_cast<std::size_t>(col) >= columns_.size()) return nullptr;
  const auto& chunks = columns_[static_cast<std::size_t>(col)];
  const auto index = static_cast<std::size_t>(row) / kChunkRows;
  if (index >= chunks.size() || !chunks[index]) return nullptr;
  const Chunk& chunk = *chunks[index];
  const auto offset = static_cast<std::size_t>(row) % kChunkRows;
  return offset < chunk.initialized ? &chunk.cells[offset] : nullptr;
}

GridCellStore::Cell& GridCellStore::claim(int col, int row) {
  auto& chunks = columns_[static_cast<std::size_t>(col)];
  const auto index = static_cast<std::size_t>(row) / kChunkRows;
  // Only the table of chunk pointers grows by copying: a few kilobytes at a
  // million rows.
  if (index >= chunks.size()) chunks.resize(index + 1);
  if (!chunks[index]) {
    chunks[index] = std::make_unique_for_overwrite<Chunk>();
    ++chunkCount_;
  }
  Chunk& chunk = *chunks[index];
  const auto offset = static_cast<std::size_t>(row) % kChunkRows;
  if (offset >= chunk.initialized) {
    std::fill(chunk.cells.begin() + chunk.initialized, chunk.cells.begin() + offset + 1, Cell{});
    chunk.initialized = static_cast<std::uint32_t>(offset + 1);
  }
  Cell& cell = chunk.cells[offset];
  if (cell.kind() == Kind::Empty) {
    ++chunk.used;
  } else {
    release(cell);
  }
  return cell;
}

void GridCellStore::release(Cell& cell) {
  switch (cell.kind()) {
    case Kind::Path:
      // The bytes stay in the arena until no path is left to refer to it.
      if (--livePaths_ == 0) {
        arena_.reset();
        prefixArena_.reset();
        prefixes_.clear();
        lastPrefix_ = Prefix{0, 0};
        keySlots_.fill(KeySlot{});
      }
      break;
    case Kind::Text:
      texts_[cell.payload].clear();
      texts_[cell.payload].shrink_to_fit();
      freeTexts_.push_back(cell.payload);
      break;
    case Kind::Empty:
    case Kind::Number:
      break;
  }
  cell = Cell{};
}

GridCellStore::Kind GridCellStore::kind(int col, int row) const {
  const Cell* cell = find(col, row);
  return cell != nullptr ? cell->kind() : Kind::Empty;
}

bool GridCellStore::clear(int col, int row) {
  const Cell* cell = find(col, row);
  if (cell == nullptr || cell->kind() == Kind::Empty) return false;
  auto& chunk = columns_[static_cast<std::size_t>(col)][static_cast<std::size_t>(row) / kChunkRows];
  release(chunk->cells[static_cast<std::size_t>(row) % kChunkRows]);
  // Clear All empties every row: their memory goes back at once.
  if (--chunk->used == 0) {
    chunk.reset();
    --chunkCount_;
  }
  return true;
}

bool GridCellStore::setNumber(int col, int row, std::int64_t value) {
  const Cell* present = find(col, row);
  if (present != nullptr && present->kind() == Kind::Number &&
      std::bit_cast<std::int64_t>(present->payload) == value) {
    return false;
  }
  if (present != nullptr && present->kind() == Kind::Text && bytes(col, row) == decimal(value)) {
    return false;
  }
  if (col < 0 || row < 0 || static_cast<std::size_t>(col) >= columns_.size()) return false;
  Cell& cell = claim(col, row);
  cell.payload = std::bit_cast<std::uint64_t>(value);
  cell.tag = static_cast<std::uint32_t>(Kind::Number) << 30;
  return true;
}

bool GridCellStore::showsBytes(int col, int row, std::string_view prefix,
                               std::string_view name) const {
  const Cell* cell = find(col, row);
  if (cell == nullptr || cell->kind() == Kind::Empty) return prefix.empty() && name.empty();
  if (cell->kind() != Kind::Path) {
    std::string joined(prefix);
    joined.append(name);
    return bytes(col, row) == joined;
  }
  // The same bytes may be split elsewhere between prefix and name.
  const std::string_view storedPrefix = prefixBytes(cell->prefix);
  const std::string_view storedName = nameBytes(*cell);
  const std::size_t size = prefix.size() + name.size();
  if (storedPrefix.size() + storedName.size() != size) return false;
  const auto at = [](std::string_view head, std::string_view tail, std::size_t i) {
    return i < head.size() ? head[i] : tail[i - head.size()];
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (at(storedPrefix, storedName, i) != at(prefix, name, i)) return false;
  }
  return true;
}

bool GridCellStore::setPath(int col, int row, std::string_view directoryPrefix,
                            std::uint64_t directoryKey, std::string_view name) {
  if (col < 0 || row < 0 || static_cast<std::size_t>(col) >= columns_.size()) return false;
  if (directoryPrefix.empty() && name.empty()) return clear(col, row);
  if (showsBytes(col, row, directoryPrefix, name)) return false;
  // Claimed first: releasing the last path empties the arena.
  Cell& cell = claim(col, row);
  std::uint32_t prefix = 0;
  std::string_view storedName = name;
  if (name.size() > kMaxNameLength) {
    std::string whole(directoryPrefix);
    whole.append(name);
    prefix = storePrefix(whole);
    storedName = {};
  } else {
    prefix = prefixFor(directoryPrefix, directoryKey);
  }
  cell.payload = arena_.append(storedName);
  cell.prefix = prefix;
  cell.tag = (static_cast<std::uint32_t>(Kind::Path) << 30) |
             static_cast<std::uint32_t>(storedName.size());
  ++livePaths_;
  return true;
}

bool GridCellStore::setText(int col, int row, std::u16string_view text) {
  if (col < 0 || row < 0 || static_cast<std::size_t>(col) >= columns_.size()) return false;
  if (text.empty()) return clear(col, row);
  const Cell* present = find(col, row);
  if (present != nullptr && present->kind() != Kind::Empty && this->text(col, row) == text) {
    return false;
  }
  Cell& cell = claim(col, row);
  std::uint64_t index = 0;
  if (!freeTexts_.empty()) {
    index = freeTexts_.back();
    freeTexts_.pop_back();
    texts_[index] = text;
  } else {
    index = texts_.size();
    texts_.emplace_back(text);
  }
  cell.payload = index;
  cell.tag = static_cast<std::uint32_t>(Kind::Text) << 30;
  return true;
}

std::uint32_t GridCellStore::prefixFor(std::string_view bytes, std::uint64_t key) {
  KeySlot& seen = keySlots_[slotOf(key, kKeySlots)];
  if (seen.used && seen.key == key && prefixBytes(seen.prefix) == bytes) return seen.prefix;
  seen = KeySlot{key, storePrefix(bytes), true};
  return seen.prefix;
}

std::uint32_t GridCellStore::storePrefix(std::string_view bytes) {
  const std::string_view last = prefixArena_.view(lastPrefix_.position, lastPrefix_.length);
  const std::size_t shorter = std::min(bytes.size(), last.size());
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(shorter), last.begin()).first -
      bytes.begin());
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (common == bytes.size()) {
    // Going up: the parent's prefix lies at the start of its child's.
  } else if (common == last.size() &&
             prefixArena_.extend(lastPrefix_.position, last.size(), bytes.substr(common))) {
    // Going down: only the child's part is new.
    lastPrefix_.length = length;
  } else {
    lastPrefix_ = Prefix{prefixArena_.append(bytes), length};
  }
  prefixes_.push_back(Prefix{lastPrefix_.position, length});
  return static_cast<std::uint32_t>(prefixes_.size() - 1);
}

std::string_view GridCellStore::prefixBytes(std::uint32_t id) const {
  const Prefix& prefix = prefixes_[id];
  return prefixArena_.view(prefix.position, prefix.length);
}

std::string_view GridCellStore::nameBytes(const Cell& cell) const {
  return arena_.view(cell.payload, cell.length());
}

std::u16string GridCellStore::text(int col, int row) const {
  const Cell* cell = find(col, row);
  if (cell == nullptr) return {};
  switch (cell->kind()) {
    case Kind::Empty:
      return {};
    case Kind::Number:
      return asciiToUtf16(decimal(std::bit_cast<std::int64_t>(cell->payload)));
    case Kind::Path:
      return os::decodeNarrow(bytes(col, row));
    case Kind::Text:
      return texts_[cell->payload];
  }
  return {};
}

std::string GridCellStore::bytes(int col, int row) const {
  std::string out;
  appendBytes(col, row, out);
  return out;
}

void GridCellStore::appendBytes(int col, int row, std::string& out) const {
  const Cell* cell = find(col, row);
  if (cell == nullptr) return;
  switch (cell->kind()) {
    case Kind::Empty:
      return;
    case Kind::Number: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits,
                                     std::bit_cast<std::int64_t>(cell->payload));
      out.append(digits, end.ptr);
      return;
    }
    case Kind::Path: {
      const std::string_view prefix = prefixBytes(cell->prefix);
      const std::string_view name = nameBytes(*cell);
      out.reserve(out.size() + prefix.size() + name.size());
      out.append(prefix);
      out.append(name);
      return;
    }
    case Kind::Text:
      out.append(os::encodeNarrow(texts_[cell->payload]));
      return;
  }
}

std::size_t GridCellStore::storageBytes() const {
  std::size_t total = chunkCount_ * sizeof(Chunk) + arena_.capacityBytes() +
                      prefixArena_.capacityBytes() + prefixes_.size() * sizeof(Prefix) +
                      sizeof(keySlots_);
  for (const auto& chunks : columns_) total += chunks.capacity() * sizeof(chunks[0]);
  for (const auto& text : texts_) total += sizeof(text) + text.capacity() * sizeof(char16_t);
  return total;
}

// --- GridRowHeights ---

GridRowHeights::GridRowHeights(int defaultHeight, int lineWidth)
    : defaultHeight_(defaultHeight), lineWidth_(lineWidth), cumulative_{0} {}

int GridRowHeights::height(int row) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), std::pair{row, INT32_MIN});
  return it != rows_.end() && it->first == row ? defaultHeight_ + it->second : defaultHeight_;
}

bool GridRowHeights::set(int row, int height) {
  const int difference = std::max(height, 0) - defaultHeight_;
  auto it = std::lower_bound(rows_.begin(), rows_.end(), std::pair{row, INT32_MIN});
  const bool stored = it != rows_.end() && it->first == row;
  if ((stored ? it->second : 0) == difference) return false;
  auto index = static_cast<std::size_t>(it - rows_.begin());
  if (difference == 0) {
    rows_.erase(it);
  } else if (stored) {
    it->second = difference;
  } else {
    rows_.insert(it, {row, difference});
  }
  // Rows set apart from the default are few (a row grows when the user
  // selects it), so the running sums are rebuilt from the change on.
  cumulative_.resize(rows_.size() + 1);
  for (; index < rows_.size(); ++index) cumulative_[index + 1] = cumulative_[index] + rows_[index].second;
  return true;
}

bool GridRowHeights::setDefaultHeight(int height) {
  height = std::max(height, 0);
  if (height == defaultHeight_) return false;
  std::vector<std::pair<int, int>> rows;
  rows.reserve(rows_.size());
  for (const auto& [row, difference] : rows_) {
    const int absolute = defaultHeight_ + difference;
    if (absolute != height) rows.emplace_back(row, absolute - height);
  }
  defaultHeight_ = height;
  rows_ = std::move(rows);
  cumulative_.assign(rows_.size() + 1, 0);
  for (std::size_t i = 0; i < rows_.size(); ++i) cumulative_[i + 1] = cumulative_[i] + rows_[i].second;
  return true;
}

void GridRowHeights::truncate(int rowCount) {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), std::pair{rowCount, INT32_MIN});
  rows_.erase(it, rows_.end());
  cumulative_.resize(rows_.size() + 1);
}

std::int64_t GridRowHeights::extraBefore(int row) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), std::pair{row, INT32_MIN});
  return cumulative_[static_cast<std::size_t>(it - rows_.begin())];
}

std::int64_t GridRowHeights::position(int row) const {
  return static_cast<std::int64_t>(row) * (defaultHeight_ + lineWidth_) + extraBefore(row);
}

int GridRowHeights::rowAtOffset(std::int64_t offset, int first, int last) const {
  // position() is monotonic: find the first row whose next row starts beyond offset.
  int low = first;
  int high = last + 1;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (position(mid + 1) > offset) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

int GridRowHeights::firstRowFitting(int first, int last, std::int64_t span) const {
  // Where every row from `first` on has the default height (as while rows
  // are appended, each made the current one), it is a division.
  const std::int64_t pitch = std::int64_t{defaultHeight_} + lineWidth_;
  if ((rows_.empty() || rows_.back().first < first) && pitch > 0 && span >= 0) {
    const std::int64_t fitting = span / pitch;
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{last} + 1 - fitting, first, last));
  }
  const std::int64_t end = position(last + 1);
  int low = first;
  int high = last;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (end - position(mid) <= span) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

}  // namespace spanwick::widgets
