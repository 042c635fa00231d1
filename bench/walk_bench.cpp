// The real window searching a real tree, and the real start-up to a shown
// window.
//
//   walk_bench search ROOT THRESHOLD [EXPECTED_ROWS]
//     Shows TForm1 on the platform Qt is given (offscreen unless set), types
//     the threshold and ROOT as a folder, presses "Do Search" and waits for
//     it to return; the summary box is answered at once. The real file
//     system, the real event pump: only the message boxes go through the
//     seam. Prints one line of key=value figures.
//
//     With --walk=one-at-a-time or --walk=read-ahead (before the mode), the
//     walk reads one directory at a time, or reads ahead, whatever the
//     file system; --walk=measured leaves it to the switch and prints on
//     stderr where it turned (directories entered); rows_digest sums up the rows in their order, to tell two
//     searches' rows equal.
//
//   walk_bench search-gaps ROOT THRESHOLD [EXPECTED_ROWS]
//     The same, and lists the longest stretches between two consecutive
//     pumps with the CPU time the thread had in them (two more clock reads
//     per pump), and what reached the window system, with the time it took:
//     the window's frames (each one a flush of its backing store) and the
//     paints of each class of widget. Not for timing the search.
//
//   walk_bench screenshot FILE PUMP ROOT THRESHOLD
//     The same search; at that pump, the screen as the window system shows
//     it is saved to FILE (run it on a real display, Xvfb for one).
//
//   walk_bench startup [--dead-mount] [RUNS]
//     Starts the program's own start-up sequence (runSpanwick, as main does)
//     in a fresh process RUNS times (default 5) and prints the median time
//     from the spawn to the window exposed and to its first frame painted.
//     --dead-mount adds a network mount to the real mount table whose size
//     query never answers, as a dead server's statvfs would.

#include "search/Search.h"
#include "search/readahead/ReadAhead.h"
#include "Memory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "platform/os/Locale.h"
#include "platform/os/NarrowText.h"
#include "platform/os/posix/MountTable.h"
#include "platform/os/posix/PosixVolumes.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/qt/Peers.h"

extern char** environ;

namespace {

using spanwick::widgets::Application;
namespace posix = spanwick::os::posix;

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void useOffscreenUnlessSet() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Answers the boxes at once and keeps the last message. With `traceGaps`,
// it also keeps the longest stretches between two consecutive pumps, with
// the CPU time the thread had in them: a stretch with little CPU time was
// spent waiting for the processor, not working.
class AnsweringSeam final : public spanwick::widgets::UiSeam {
 public:
  struct Gap {
    double wallMs;
    double cpuMs;
    std::uint64_t pump;
  };

  explicit AnsweringSeam(bool traceGaps) : traceGaps_(traceGaps) {}
  void onMessage(const std::u16string& text) override { lastMessage = text; }
  void onErrorReport(const std::u16string& text) override { lastMessage = u"error: " + text; }
  void onPump(std::uint64_t n) override {
    if (n == shootAtPump && shoot) shoot();
    if (!traceGaps_) return;
    const double wall = static_cast<double>(monotonicNs()) * 1e-6;
    const double cpu = threadCpuMs();
    if (lastWallMs_ > 0 && wall - lastWallMs_ > 2.0) {
      gaps.push_back({wall - lastWallMs_, cpu - lastCpuMs_, n});
      std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.wallMs > b.wallMs; });
      if (gaps.size() > 8) gaps.pop_back();
    }
    // Measured from here, so the dispatch that follows counts too.
    lastWallMs_ = wall;
    lastCpuMs_ = cpu;
  }
  std::u16string lastMessage;
  std::vector<Gap> gaps;
  std::uint64_t shootAtPump = 0;
  std::function<void()> shoot;

 private:
  bool traceGaps_;
  double lastWallMs_ = 0;
  double lastCpuMs_ = 0;
};

// With `counting`, counts and times what reaches the window system: the
// update requests of top-level widgets (each one a frame: the paints below
// it, then a flush of the backing store) and the paint events of each class
// of widget. Times are exclusive: a paint inside a frame counts for the
// paint, and the frame keeps the rest (composing and flushing).
class CountingApplication final : public QApplication {
 public:
  struct Tally {
    std::uint64_t count = 0;
    double ms = 0;
  };

  CountingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    if (!counting) return QApplication::notify(receiver, event);
    const QEvent::Type type = event->type();
    if (!receiver->isWidgetType() || (type != QEvent::UpdateRequest && type != QEvent::Paint))
      return QApplication::notify(receiver, event);
    const std::string kind =
        type == QEvent::UpdateRequest ? "frame" : paintKind(*receiver, *static_cast<QPaintEvent*>(event));
    nested_.push_back(0);
    const std::int64_t start = monotonicNs();
    const bool result = QApplication::notify(receiver, event);
    const double ms = static_cast<double>(monotonicNs() - start) * 1e-6;
    const double inner = nested_.back();
    nested_.pop_back();
    if (!nested_.empty()) nested_.back() += ms;
    Tally& tally = tallies[kind];
    ++tally.count;
    tally.ms += ms - inner;
    return result;
  }

  bool counting = false;
  std::map<std::string, Tally> tallies;

 private:
  // "paint QScrollBar in QWidget 876x14": the class, its parent's, and the
  // size of what was painted, which tells two scroll bars apart.
  static std::string paintKind(const QObject& widget, const QPaintEvent& paint) {
    std::string kind = std::string("paint ") + widget.metaObject()->className();
    if (widget.parent()) kind += std::string(" in ") + widget.parent()->metaObject()->className();
    return kind + " " + std::to_string(paint.rect().width()) + "x" + std::to_string(paint.rect().height());
  }

  std::vector<double> nested_;
};

// Lets the event loop run until the window is on screen and idle.
QWidget& windowOf(spanwick::widgets::TForm& form) { return spanwick::widgets::qt::widgetOf<QWidget>(form); }

void settle(spanwick::widgets::TForm& form) {
  QWidget& window = windowOf(form);
  const std::int64_t until = monotonicNs() + 300 * 1000000LL;
  while (monotonicNs() < until || !(window.windowHandle() && window.windowHandle()->isExposed())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    usleep(2000);
    if (monotonicNs() > until + 5000 * 1000000LL) break;
  }
}

struct Screenshot {
  const char* file = nullptr;
  std::uint64_t atPump = 0;
};

// The local file system, saying it is slow to list or not as it is told.
class ChosenWalk final : public spanwick::os::FileSystem {
 public:
  explicit ChosenWalk(bool readAhead) : readAhead_(readAhead) {}
  std::unique_ptr<spanwick::os::DirectoryStream> openDirectory(const std::string& path,
                                                               int& error) override {
    return fs_.openDirectory(path, error);
  }
  std::unique_ptr<spanwick::os::DirectoryStream> openSubdirectory(
      spanwick::os::DirectoryStream& parent, std::string_view name, int& error) override {
    return fs_.openSubdirectory(parent, name, error);
  }
  std::unique_ptr<spanwick::os::DirectoryStream> openSubdirectoryInPlace(
      spanwick::os::DirectoryStream& parent, std::string_view name, int& error) override {
    return fs_.openSubdirectoryInPlace(parent, name, error);
  }
  bool isDirectory(const std::string& path) override { return fs_.isDirectory(path); }
  bool isSlowToList(const std::string&) override { return readAhead_; }

 private:
  spanwick::os::FileSystem& fs_ = spanwick::os::localFileSystem();
  bool readAhead_;
};

std::unique_ptr<ChosenWalk> g_chosenWalk;
// The window's options, as --walk chose them.
spanwick::SearchOptions g_searchOptions;

// FNV-1a over the rows' cells, in the grid's order.
std::uint64_t rowsDigest(spanwick::widgets::TStringGrid& grid, long rows) {
  std::uint64_t h = 1469598103934665603ull;
  for (long r = 1; r <= rows; ++r)
    for (int c = 0; c < 3; ++c) {
      for (const char16_t ch : grid.cell(c, static_cast<int>(r))) {
        h ^= static_cast<std::uint64_t>(ch);
        h *= 1099511628211ull;
      }
      h ^= 0xFFFF;
      h *= 1099511628211ull;
    }
  return h;
}

int search(int argc, char** argv, const char* root, const char* threshold, long expectedRows,
           bool traceGaps, Screenshot screenshot = {}) {
  useOffscreenUnlessSet();
  CountingApplication app(argc, argv);
  Application::setTitle(u"Spanwick");
  AnsweringSeam seam(traceGaps);
  Application::setSeam(&seam);
  TForm1::setServices(g_chosenWalk.get(), nullptr, u".");
  resetSearchState();

  auto form = std::make_unique<TForm1>();
  form->searchOptions = g_searchOptions;
  form->show();
  settle(*form);
  if (screenshot.file) {
    // What the window system shows at that pump, from the screen itself.
    seam.shootAtPump = screenshot.atPump;
    seam.shoot = [&] {
      const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
      if (!shot.save(QString::fromLocal8Bit(screenshot.file)))
        std::fprintf(stderr, "walk_bench: cannot write %s\n", screenshot.file);
    };
  }
  form->EditFILE_NAME_LENGTH_SETTING->setText(spanwick::os::decodeNarrow(threshold));
  form->ComboBoxSELECT_SEARCH_DIR->setText(spanwick::os::decodeNarrow(root));
  if (form->ComboBoxSELECT_SEARCH_DIR->itemIndex() != -1) {
    std::fprintf(stderr, "walk_bench: %s selects a drive entry, not a typed folder\n", root);
    return 1;
  }

  app.counting = traceGaps;
  const long residentBefore = residentBytes();
  const std::uint64_t framesBefore = form->StringGrid1->frameCount();
  const std::uint64_t pumpsBefore = Application::pumpCount();
  Application::resetPumpStatistics();
  const double cpuBefore = cpuSeconds();
  const std::int64_t start = monotonicNs();
  form->ButtonFIND_FILE_NAME_LENGTH->click();
  const std::int64_t end = monotonicNs();
  const double cpu = cpuSeconds() - cpuBefore;
  app.counting = false;
  const long residentAfter = residentBytes();

  const double seconds = static_cast<double>(end - start) * 1e-9;
  const long rows = iFOUND_COUNT;
  std::printf(
      "search rows=%ld seconds=%.4f cpu_seconds=%.4f pumps=%llu dispatches=%llu "
      "longest_gap_ms=%.2f frames=%llu peak_rss_mb=%.1f rss_growth_mb=%.1f "
      "rss_per_row=%.1f grid_bytes_per_row=%.1f rows_digest=%llu\n",
      rows, seconds, cpu, static_cast<unsigned long long>(Application::pumpCount() - pumpsBefore),
      static_cast<unsigned long long>(Application::dispatchCount()),
      static_cast<double>(Application::longestDispatchGapNs()) * 1e-6,
      static_cast<unsigned long long>(form->StringGrid1->frameCount() - framesBefore),
      static_cast<double>(peakResidentBytes()) / 1048576.0,
      static_cast<double>(residentAfter - residentBefore) / 1048576.0,
      rows > 0 ? static_cast<double>(residentAfter - residentBefore) / static_cast<double>(rows) : 0.0,
      rows > 0 ? static_cast<double>(form->StringGrid1->storageBytes()) / static_cast<double>(rows) : 0.0,
      static_cast<unsigned long long>(rowsDigest(*form->StringGrid1, rows)));
  std::fprintf(stderr, "walk_bench: %s\n", spanwick::os::encodeNarrow(seam.lastMessage).c_str());
  for (const auto& [kind, tally] : app.tallies)
    std::printf("%s count=%llu ms=%.1f\n", kind.c_str(), static_cast<unsigned long long>(tally.count), tally.ms);
  for (const auto& gap : seam.gaps)
    std::printf("gap wall_ms=%.2f cpu_ms=%.2f before_pump=%llu\n", gap.wallMs, gap.cpuMs,
                static_cast<unsigned long long>(gap.pump));
  if (expectedRows >= 0 && rows != expectedRows) {
    std::fprintf(stderr, "walk_bench: %ld rows, expected %ld\n", rows, expectedRows);
    return 1;
  }
  return 0;
}

// --- start-up -------------------------------------------------------------

std::int64_t g_spawnedAt = 0;
std::int64_t g_applicationAt = 0;
std::int64_t g_exposedAt = 0;

// Watches the whole application for the main window's first expose and
// first paint; after that paint (a zero timer runs once the frame is done)
// it reports and ends the event loop.
class ShownProbe final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !g_exposedAt && Form1 && watched == windowOf(*Form1).windowHandle()) {
      g_exposedAt = monotonicNs();
    } else if (event->type() == QEvent::Paint && !painted_ && Form1 && watched == &windowOf(*Form1)) {
      painted_ = true;
      QTimer::singleShot(0, [] {
        const std::int64_t shown = monotonicNs();
        std::printf("startup application_ms=%.1f exposed_ms=%.1f shown_ms=%.1f\n",
                    static_cast<double>(g_applicationAt - g_spawnedAt) * 1e-6,
                    static_cast<double>(g_exposedAt - g_spawnedAt) * 1e-6,
                    static_cast<double>(shown - g_spawnedAt) * 1e-6);
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return false;
  }

 private:
  bool painted_ = false;
};

void installShownProbe() {
  g_applicationAt = monotonicNs();
  QCoreApplication::instance()->installEventFilter(new ShownProbe);
}

constexpr const char* kDeadRoot = "/mnt/spanwick-bench-dead";

std::optional<std::vector<posix::MountEntry>> mountTableWithDeadServer() {
  auto mounts = posix::readMountTable();
  if (mounts)
    mounts->push_back({999, 1, {0, 999}, "/", kDeadRoot, "nfs4", "deadserver:/export"});
  return mounts;
}

std::optional<std::int64_t> sizeOrHang(const std::string& root) {
  if (root == kDeadRoot) {
    // A hard NFS mount whose server is gone: statvfs never returns.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  return posix::statvfsTotalBytes(root);
}

int startupChild(int argc, char** argv, bool deadMount) {
  g_spawnedAt = std::strtoll(std::getenv("SPANWICK_BENCH_SPAWNED_AT"), nullptr, 10);
  useOffscreenUnlessSet();
  qAddPreRoutine(installShownProbe);
  static posix::PosixVolumes deadVolumes(mountTableWithDeadServer,
                                         std::make_unique<posix::SystemDeviceQueries>(), sizeOrHang,
                                         spanwick::os::kSizeDeadline);
  if (deadMount) TForm1::setServices(nullptr, &deadVolumes, spanwick::os::userDecimalSeparator());
  const int result = runSpanwick(argc, argv);
  std::fflush(stdout);
  // A query of the dead server still holds its thread.
  _exit(result);
}

bool spawnChild(bool deadMount, std::string& output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "SPANWICK_BENCH_SPAWNED_AT=", 26) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  std::string self = "/proc/self/exe";
  char mode[] = "startup-child";
  char dead[] = "--dead-mount";
  char* args[] = {self.data(), mode, deadMount ? dead : nullptr, nullptr};
  const std::int64_t at = monotonicNs();
  env.push_back("SPANWICK_BENCH_SPAWNED_AT=" + std::to_string(at));
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double field(const std::string& line, const char* key) {
  const std::string k = std::string(key) + "=";
  const auto at = line.find(k);
  return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + k.size(), nullptr);
}

int startup(bool deadMount, int runs) {
  std::vector<double> application, exposed, shown;
  for (int i = 0; i < runs; ++i) {
    std::string out;
    if (!spawnChild(deadMount, out) || out.find("startup ") == std::string::npos) {
      std::fprintf(stderr, "walk_bench: start-up run failed: %s\n", out.c_str());
      return 1;
    }
    application.push_back(field(out, "application_ms"));
    exposed.push_back(field(out, "exposed_ms"));
    shown.push_back(field(out, "shown_ms"));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("startup dead_mount=%d runs=%d application_ms=%.1f exposed_ms=%.1f shown_ms=%.1f max_shown_ms=%.1f\n",
              deadMount ? 1 : 0, runs, median(application), median(exposed), median(shown),
              *std::max_element(shown.begin(), shown.end()));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: walk_bench [--walk=one-at-a-time|read-ahead] search|search-gaps ROOT THRESHOLD [EXPECTED_ROWS]\n"
               "       walk_bench screenshot FILE PUMP ROOT THRESHOLD\n"
               "       walk_bench startup [--dead-mount] [RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--walk=", 7) == 0) {
    const std::string walk = argv[1] + 7;
    if (walk != "one-at-a-time" && walk != "read-ahead" && walk != "measured") return usage();
    spanwick::SearchOptions options;
    using Mode = spanwick::SearchOptions::ReadAheadMode;
    options.readAhead = walk == "read-ahead" ? Mode::Always : walk == "measured" ? Mode::Measured : Mode::Never;
    options.finished = [](spanwick::ReadAhead& ahead) {
      std::string turns;
      for (const auto& s : ahead.switches())
        turns += " " + std::to_string(s.workers) + "@" + std::to_string(s.directories);
      std::fprintf(stderr, "workers:%s\n", turns.empty() ? " never changed" : turns.c_str());
    };
    g_searchOptions = options;
    if (walk != "measured") g_chosenWalk = std::make_unique<ChosenWalk>(walk == "read-ahead");
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  int qtArgc = 1;
  if (mode == "screenshot" && argc >= 6)
    return search(qtArgc, argv, argv[4], argv[5], -1, false,
                  Screenshot{argv[2], std::strtoull(argv[3], nullptr, 10)});
  if ((mode == "search" || mode == "search-gaps") && argc >= 4)
    return search(qtArgc, argv, argv[2], argv[3], argc >= 5 ? std::atol(argv[4]) : -1, mode == "search-gaps");
  if (mode == "startup") {
    bool dead = false;
    int runs = 5;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--dead-mount") == 0)
        dead = true;
      else
        runs = std::max(1, std::atoi(argv[i]));
    }
    return startup(dead, runs);
  }
  if (mode == "startup-child") return startupChild(qtArgc, argv, argc > 2 && std::strcmp(argv[2], "--dead-mount") == 0);
  return usage();
}
