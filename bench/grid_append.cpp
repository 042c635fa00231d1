// Appends 1,000,000 result rows to a shown grid the way the walk does (row
// count rule, order number, length, path, current cell, then the event
// pump), with paths of about 200 characters from a depth-first tree, so
// that the rows of one directory share its prefix. Prints the append rate
// of the first and the last 100,000 rows, the longest single append with its
// pump, the frames painted, and the memory the rows cost.
//
// Targets: the last 100,000 no slower than 1.2x the first; at most 150 bytes
// of memory per row.

#include "platform/widgets/Application.h"
#include "platform/widgets/qt/StringGrid.h"
#include "ui/ResultsGridLayout.h"

#include "Memory.h"

#include <QApplication>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr int kWindow = 100000;
constexpr int kSlice = 1000;

double medianOf(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// CPU time of this thread: unlike the wall clock, not lengthened by other
// processes on a busy machine.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct PendingRow {
  std::string prefix;
  std::uint64_t key;
  std::string name;
};

// A depth-first walk over a generated tree: each directory lists some files,
// and enters some subdirectories between them.
class TreeRows {
 public:
  explicit TreeRows(std::uint32_t seed) : random_(seed) { enterRoot(); }

  PendingRow next() {
    for (;;) {
      Directory& here = stack_.back();
      const bool descend = here.subdirectories > 0 && stack_.size() < 12 &&
                           std::uniform_int_distribution<int>(0, 3)(random_) == 0;
      if (descend) {
        --here.subdirectories;
        enter(here.prefix + word(6, 16) + "/");
        continue;
      }
      if (here.files > 0) {
        --here.files;
        // Paths of about 200 characters in all.
        const int room = std::max(12, 196 - static_cast<int>(here.prefix.size()));
        return PendingRow{here.prefix, here.key, word(room / 2, room + room / 2) + ".dat"};
      }
      stack_.pop_back();
      if (stack_.empty()) enterRoot();
    }
  }

  std::uint64_t directories() const { return nextKey_; }

 private:
  struct Directory {
    std::string prefix;
    std::uint64_t key;
    int files;
    int subdirectories;
  };

  std::string word(int shortest, int longest) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string text(static_cast<std::size_t>(std::uniform_int_distribution<int>(shortest, longest)(random_)), 'x');
    for (char& c : text) c = kLetters[std::uniform_int_distribution<int>(0, sizeof(kLetters) - 2)(random_)];
    return text;
  }

  void enter(std::string prefix) {
    const int depth = static_cast<int>(stack_.size());
    stack_.push_back(Directory{std::move(prefix), nextKey_++,
                               std::uniform_int_distribution<int>(2, 60)(random_),
                               depth < 11 ? std::uniform_int_distribution<int>(0, 6)(random_) : 0});
  }

  void enterRoot() { enter("/srv/archive/" + word(10, 20) + "/" + word(10, 20) + "/"); }

  std::mt19937 random_;
  std::vector<Directory> stack_;
  std::uint64_t nextKey_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using spanwick::widgets::Application;

  spanwick::widgets::qt::TStringGrid grid;
  grid.model().setColCount(3);
  grid.model().setRowCount(30);
  grid.resize(800, 527);
  grid.model().setColWidth(0, spanwick::ui::kOrderColumnWidth);
  grid.model().setColWidth(1, spanwick::ui::kLengthColumnWidth);
  grid.model().setColWidth(2, spanwick::ui::pathColumnWidthAtCreation(grid.width()));
  grid.model().setCell(0, 0, u"Order");
  grid.model().setCell(1, 0, u"File Name Length");
  grid.model().setCell(2, 0, u"Full File Name");
  int selectedRow = 0;
  grid.onSelectCell = [&](int col, int row, bool&) { selectedRow = col == 2 ? row : 0; };
  grid.show();
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    usleep(5000);
  }

  TreeRows tree(20240601);
  std::uint64_t pathBytes = 0;
  const long residentBefore = residentBytes();
  const std::uint64_t framesBefore = grid.frameCount();
  Application::resetPumpStatistics();

  // Rows are made a slice at a time before the slice is timed, so that only
  // the appends and their pumps are measured. Each slice is timed on its own:
  // the median slice of a window is not moved by other processes taking the
  // processor for a while, as the window's sum is.
  struct Slice {
    double seconds;
    double cpuSeconds;
  };
  std::vector<Slice> slices;
  std::vector<PendingRow> batch;
  Clock::duration longest{};
  int longestRow = 0;
  int over1ms = 0;
  int over5ms = 0;
  double totalSeconds = 0;
  const Clock::time_point loopStart = Clock::now();
  for (int base = 0; base < kRows; base += kSlice) {
    batch.clear();
    for (int i = 0; i < kSlice; ++i) batch.push_back(tree.next());
    const double cpuStart = threadCpuSeconds();
    const Clock::time_point sliceStart = Clock::now();
    for (int i = 0; i < kSlice; ++i) {
      const int row = base + i + 1;
      const PendingRow& next = batch[static_cast<std::size_t>(i)];
      const auto length = static_cast<qint64>(next.prefix.size() + next.name.size());
      const Clock::time_point before = Clock::now();
      grid.model().setRowCount(spanwick::ui::gridRowCount(grid.height(), row));
      grid.model().setCellNumber(0, row, row);
      grid.model().setCellNumber(1, row, length);
      grid.model().setCellPath(2, row, next.prefix, next.key, next.name);
      grid.model().setCol(1);
      grid.model().setRow(row);
      Application::processMessages();
      const Clock::duration took = Clock::now() - before;
      pathBytes += static_cast<std::uint64_t>(length);
      over1ms += took > std::chrono::milliseconds(1);
      over5ms += took > std::chrono::milliseconds(5);
      if (took > longest) {
        longest = took;
        longestRow = row;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - sliceStart).count();
    slices.push_back(Slice{seconds, threadCpuSeconds() - cpuStart});
    totalSeconds += seconds;
  }
  const double loopSeconds = std::chrono::duration<double>(Clock::now() - loopStart).count();
  const long residentAfter = residentBytes();

  constexpr std::size_t kSlicesPerWindow = kWindow / kSlice;
  struct Window {
    Slice sum{0, 0};
    double median = 0;   // seconds per window at the median slice's pace
    double fastest = 0;  // at the fastest slice's pace
  };
  const auto window = [&](std::size_t first) {
    Window w;
    std::vector<double> times;
    for (std::size_t i = first; i < first + kSlicesPerWindow; ++i) {
      w.sum.seconds += slices[i].seconds;
      w.sum.cpuSeconds += slices[i].cpuSeconds;
      times.push_back(slices[i].seconds);
    }
    w.median = medianOf(times) * kSlicesPerWindow;
    w.fastest = *std::min_element(times.begin(), times.end()) * kSlicesPerWindow;
    return w;
  };
  const Window firstWindow = window(0);
  const Window lastWindow = window(slices.size() - kSlicesPerWindow);
  const Slice& first = firstWindow.sum;
  const Slice& last = lastWindow.sum;
  const double firstMedian = firstWindow.median;
  const double lastMedian = lastWindow.median;
  const std::uint64_t frames = grid.frameCount() - framesBefore;

  std::printf("grid_append: %d rows, paths of %.1f characters on average, %llu directories\n", kRows,
              static_cast<double>(pathBytes) / kRows, static_cast<unsigned long long>(tree.directories()));
  std::printf("  first %d rows: %9.0f rows/s, %9.0f per CPU second, %9.0f by the median slice of %d\n", kWindow,
              kWindow / first.seconds, kWindow / first.cpuSeconds, kWindow / firstMedian, kSlice);
  std::printf("  last %d rows:  %9.0f rows/s, %9.0f per CPU second, %9.0f by the median slice of %d\n", kWindow,
              kWindow / last.seconds, kWindow / last.cpuSeconds, kWindow / lastMedian, kSlice);
  std::printf("  time of last / first: %.2f wall, %.2f CPU, %.2f median slice, %.2f fastest slice (target <= 1.20)\n",
              last.seconds / first.seconds, last.cpuSeconds / first.cpuSeconds, lastMedian / firstMedian,
              lastWindow.fastest / firstWindow.fastest);
  std::printf("  all rows: %.2f s, %.2f us per append with its pump\n", totalSeconds, totalSeconds * 1e6 / kRows);
  std::printf("  longest append with its pump: %.2f ms (row %d); appends over 1 ms: %d, over 5 ms: %d\n",
              std::chrono::duration<double, std::milli>(longest).count(), longestRow, over1ms, over5ms);
  // Frames follow the clock, which runs on while the rows are made.
  std::printf("  frames painted: %llu (%.1f per second); pumps that reached the window system: %llu\n",
              static_cast<unsigned long long>(frames), frames / loopSeconds,
              static_cast<unsigned long long>(Application::dispatchCount()));
  std::printf("  memory: resident %.1f MiB before, %.1f MiB after, peak %.1f MiB\n", residentBefore / 1048576.0,
              residentAfter / 1048576.0, peakResidentBytes() / 1048576.0);
  std::printf("  growth per row: %.1f bytes (target <= 150); grid storage per row: %.1f bytes\n",
              static_cast<double>(residentAfter - residentBefore) / kRows,
              static_cast<double>(grid.model().storageBytes()) / kRows);

  // One frame of the full view, painted alone.
  constexpr int kFrames = 50;
  const Clock::time_point paintStart = Clock::now();
  for (int i = 0; i < kFrames; ++i) grid.viewport()->repaint();
  std::printf("  one frame of %d visible rows: %.2f ms\n", grid.model().visibleRowCount(),
              std::chrono::duration<double, std::milli>(Clock::now() - paintStart).count() / kFrames);

  // Clear All as the window does it, then the first row of the next search,
  // which brings the row count back down.
  const Clock::time_point clearStart = Clock::now();
  const int rows = grid.model().rowCount();
  for (int row = 1; row < rows; ++row) {
    for (int col = 0; col < 3; ++col) grid.model().setCell(col, row, u"");
    grid.model().setRowHeight(row, spanwick::ui::kGridRowHeight);
  }
  const Clock::time_point clearEnd = Clock::now();
  grid.model().setRowCount(spanwick::ui::gridRowCount(grid.height(), 1));
  grid.model().setCellNumber(0, 1, 1);
  grid.model().setCol(1);
  grid.model().setRow(1);
  const Clock::time_point appendEnd = Clock::now();
  std::printf("  Clear All of %d rows, cell by cell: %.1f ms; the next append: %.1f ms; storage left: %.1f KiB\n",
              rows - 1, std::chrono::duration<double, std::milli>(clearEnd - clearStart).count(),
              std::chrono::duration<double, std::milli>(appendEnd - clearEnd).count(),
              grid.model().storageBytes() / 1024.0);

  // The same with clearRows, after filling the grid again.
  for (int row = 1; row <= kRows; ++row) {
    const PendingRow next = tree.next();
    grid.model().setRowCount(spanwick::ui::gridRowCount(grid.height(), row));
    grid.model().setCellNumber(0, row, row);
    grid.model().setCellNumber(1, row, static_cast<qint64>(next.prefix.size() + next.name.size()));
    grid.model().setCellPath(2, row, next.prefix, next.key, next.name);
  }
  const Clock::time_point bulkStart = Clock::now();
  grid.model().clearRows(1);
  std::printf("  Clear All of %d rows with clearRows: %.1f ms\n", kRows,
              std::chrono::duration<double, std::milli>(Clock::now() - bulkStart).count());
  return 0;
}
