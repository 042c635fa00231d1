// How long the window stands still while the context menu copies a large
// result list: fills the real main window's grid with ROWS result rows
// (paths of about 200 characters, 50 to a folder), then times, each on
// its own, the menu's "Copy as Table" with one cell selected (every row),
// and "Select All" followed by "Copy Paths", the two largest copies. The
// handler runs on the user-interface thread, so its time is the freeze.
//
// Target: at most 1 s for each with 1,000,000 rows.
// Usage: copy_table [ROWS]

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Unit1.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Menus.h"
#include "ui/ResultsGridLayout.h"
#include "ui/ResultsText.h"

namespace w = spanwick::widgets;

namespace {

double threadCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

// Wall seconds, and the user-interface thread's CPU seconds (which a busy
// machine does not inflate as much).
struct Took {
  double wall;
  double cpu;
};

template <class Action>
Took secondsOf(Action action) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  action();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          threadCpuSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int toolkitArgc = 1;
  w::Application::initialize(toolkitArgc, argv, "spanwick", "MAINICON");
  w::Application::setTitle(u"Spanwick");
  resetSearchState();
  {
    TForm1 form;
    form.show();
    w::TStringGrid& grid = *form.StringGrid1;
    const std::string base = std::string(1, 'C') + ":\\Users\\someone\\Documents\\" +
                             std::string(150, 'd') + "\\";
    std::string prefix;
    std::uint64_t key = 1000;
    grid.setRowCount(spanwick::ui::gridRowCount(grid.height(), rows));
    for (int row = 1; row <= rows; ++row) {
      if (row % 50 == 1) prefix = base + "folder" + std::to_string(++key) + "\\";
      const std::string name = "file-" + std::to_string(row) + ".txt";
      grid.setCellNumber(0, row, row);
      grid.setCellNumber(1, row, static_cast<std::int64_t>(prefix.size() + name.size()));
      grid.setCellPath(2, row, prefix, key, name);
    }
    iRESULT_COUNT = rows;
    w::Application::processMessages();

    if (std::getenv("COPY_TABLE_PARTS")) {
      std::string text;
      const auto cell = [&](int col, int row, std::string& out) { grid.appendCellBytes(col, row, out); };
      const Took build = secondsOf([&] { text = spanwick::ui::resultsTable(cell, 1, rows, "\n"); });
      const Took place = secondsOf([&] { w::Clipboard::setText(std::move(text)); });
      std::printf("building the table %.2f s (cpu %.2f s), placing it %.2f s (cpu %.2f s)\n", build.wall,
                  build.cpu, place.wall, place.cpu);
    }
    const Took table = secondsOf([&] { form.MenuItemCOPY_AS_TABLE->click(); });
    const std::size_t tableUnits = w::Clipboard::text().size();  // a paste's reading, not timed
    form.MenuItemSELECT_ALL->click();
    const Took paths = secondsOf([&] { form.MenuItemCOPY_PATHS->click(); });
    const std::size_t pathUnits = w::Clipboard::text().size();
    std::printf("rows %d: Copy as Table %.2f s (cpu %.2f s, %zu UTF-16 units), Select All + Copy Paths "
                "%.2f s (cpu %.2f s, %zu units); target <= 1 s each\n",
                rows, table.wall, table.cpu, tableUnits, paths.wall, paths.cpu, pathUnits);
  }
  w::Application::finalize();
  return 0;
}
