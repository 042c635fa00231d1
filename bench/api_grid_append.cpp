// Appends 1,000,000 result rows through the component API the way the
// window does (row-count rule, order number, length, path, current cell),
// each followed by the event pump (Application::processMessages, with its
// cheap check), on a shown form; the same source runs over the Qt backend
// and over the Win32 backend (under Wine, a sanity figure only: Wine is not
// Windows). Prints the wall time, the pumps that reached the window system,
// the longest gap between two of them, and the frames the grid published.
//
// Targets: at most 3 s in all, no gap above 50 ms.
// Usage: api_grid_append [ROWS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/widgets/Application.h"
#include "platform/widgets/Grid.h"
#include "ui/ResultsGridLayout.h"

namespace w = spanwick::widgets;

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int toolkitArgc = 1;
  w::Application::initialize(toolkitArgc, argv, "spanwick", "MAINICON");
  {
    w::TForm form;
    form.setClientSize(892, 562);
    auto* grid = new w::TStringGrid(form);
    grid->setColCount(3);
    grid->setAlign(w::TAlign::Client);
    grid->setColWidth(2, 762);
    form.show();
    w::Application::resetPumpStatistics();

    // Paths of about 200 characters; 50 rows share each directory.
    const std::string base = "C:\\Users\\someone\\Documents\\" + std::string(150, 'd') + "\\";
    std::string prefix;
    std::uint64_t key = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int row = 1; row <= rows; ++row) {
      if (row % 50 == 1) prefix = base + "folder" + std::to_string(++key) + "\\";
      const std::string name = "file-" + std::to_string(row) + ".txt";
      grid->setRowCount(spanwick::ui::gridRowCount(grid->height(), row));
      grid->setCellNumber(0, row, row);
      grid->setCellNumber(1, row, static_cast<std::int64_t>(prefix.size() + name.size()));
      grid->setCellPath(2, row, prefix, key, name);
      grid->setCol(1);
      grid->setRow(row);
      w::Application::processMessages();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows %d: %.2f s (target <= 3 s), %llu pumps reached the window system, longest gap %.1f ms "
                "(target <= 50 ms), %llu frames, %zu bytes of cells\n",
                rows, seconds, static_cast<unsigned long long>(w::Application::dispatchCount()),
                static_cast<double>(w::Application::longestDispatchGapNs()) / 1e6,
                static_cast<unsigned long long>(grid->frameCount()), grid->storageBytes());
  }
  w::Application::finalize();
  return 0;
}
