// Appends 1,000,000 result rows to a shown Win32 grid window the way the
// walk does (row-count rule, order number, length, path, current cell),
// each followed by a message pump (PeekMessageW/DispatchMessageW until the
// queue is empty), with paths of about 200 characters whose rows share
// their directory's prefix. Prints the wall time, the append rate of the
// first and the last 100,000 rows, the longest gap between the starts of
// two pumps, the frames published and the bytes the cells hold.
//
// Targets (a sanity figure under Wine, which is not Windows): at most 3 s
// in all, no gap above 50 ms.
// Usage: win32_grid_append [ROWS] [pump-only]
// pump-only runs the same pumps without touching the grid: the floor that
// the message pump alone costs here.

#include "platform/widgets/win32/StringGrid.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using spanwick::widgets::win32::TStringGrid;

constexpr int kWindow = 100000;

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

HWND makeHost() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"SpanwickGridBench";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"SpanwickGridBench", L"Grid append", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                         820, 640, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  const bool pumpOnly = argc > 2 && std::string(argv[2]) == "pump-only";
  HWND host = makeHost();
  TStringGrid grid(host);
  grid.model().setColCount(3);
  grid.model().setRowCount(30);
  RECT client;
  GetClientRect(host, &client);
  MoveWindow(grid.hwnd(), 0, 73, client.right, client.bottom - 73, FALSE);
  RECT gridRect;
  GetWindowRect(grid.hwnd(), &gridRect);
  const int gridWidth = gridRect.right - gridRect.left;
  const int gridHeight = gridRect.bottom - gridRect.top;
  grid.model().setColWidth(0, 37);
  grid.model().setColWidth(1, 93);
  grid.model().setColWidth(2, gridWidth - 130);
  grid.model().setCell(0, 0, u"Order");
  grid.model().setCell(1, 0, u"File Name Length");
  grid.model().setCell(2, 0, u"Full File Name");
  int selectedRow = 0;
  grid.onSelectCell = [&](int col, int row, bool&) { selectedRow = col == 2 ? row : 0; };
  ShowWindow(host, SW_SHOW);
  pump();

  std::string prefix;
  std::uint64_t key = 0;
  const auto start = Clock::now();
  auto windowStart = start;
  double firstWindow = 0;
  double lastWindow = 0;
  double longestGap = 0;
  int longestGapRow = 0;
  auto lastPump = start;
  for (int row = 1; row <= rows; ++row) {
    if (row % 40 == 1) {
      // A new directory of the depth-first walk every 40 rows.
      ++key;
      char folder[200];
      std::snprintf(folder, sizeof folder,
                    "C:\\Users\\bench\\Documents\\Projects\\customer-%05llu\\deliverables\\"
                    "2026-quarterly-reporting\\drafts-and-reviews\\section-%03llu\\",
                    static_cast<unsigned long long>(key / 97), static_cast<unsigned long long>(key % 1000));
      prefix = folder;
    }
    char name[80];
    std::snprintf(name, sizeof name, "meeting-notes-and-attachments-revision-%07d.docx", row);
    const std::string nameText = name;
    if (!pumpOnly) {
    grid.model().setRowCount(std::max(gridHeight / 24, row + 1));
    grid.model().setCellNumber(0, row, row);
    grid.model().setCellNumber(1, row, static_cast<std::int64_t>(prefix.size() + nameText.size()));
    grid.model().setCellPath(2, row, prefix, key, nameText);
    grid.model().setCol(1);
    grid.model().setRow(row);
    }
    const auto pumpStart = Clock::now();
    longestGap = std::max(longestGap, secondsBetween(lastPump, pumpStart));
    if (secondsBetween(lastPump, pumpStart) >= longestGap) longestGapRow = row;
    lastPump = pumpStart;
    pump();
    if (row % kWindow == 0) {
      const auto now = Clock::now();
      const double seconds = secondsBetween(windowStart, now);
      if (row == kWindow) firstWindow = seconds;
      lastWindow = seconds;
      windowStart = now;
    }
  }
  const double total = secondsBetween(start, Clock::now());
  std::printf("rows                     %d%s\n", rows, pumpOnly ? " (pumps only)" : "");
  std::printf("wall time                %.2f s (target <= 3 s for 1,000,000)\n", total);
  if (rows >= kWindow) {
    std::printf("first 100,000 rows       %.0f rows/s\n", kWindow / firstWindow);
    std::printf("last 100,000 rows        %.0f rows/s\n", kWindow / lastWindow);
  }
  std::printf("longest gap between pumps %.1f ms at row %d (target <= 50 ms)\n", longestGap * 1000, longestGapRow);
  std::printf("frames                   %llu\n", static_cast<unsigned long long>(grid.frameCount()));
  std::printf("cell storage             %.1f MiB, %.0f B/row\n", grid.model().storageBytes() / 1048576.0,
              static_cast<double>(grid.model().storageBytes()) / rows);
  DestroyWindow(host);
  const bool met = (rows < 1000000 || total <= 3.0) && longestGap <= 0.050;
  return met ? 0 : 1;
}
