#pragma once
// The results grid's layout, which needs no window: how many rows it holds,
// how wide its columns are, and which directory holds a listed path (the
// folder its row opens). How any string grid behaves (the current cell,
// scrolling, keys and clicks) is GridModel's, under platform/widgets/.

#include <string_view>

namespace spanwick::ui {

// Height of a row when it is added, and the pitch the row-count rule counts.
inline constexpr int kGridRowHeight = 24;

inline constexpr int kOrderColumn = 0;
inline constexpr int kLengthColumn = 1;
inline constexpr int kPathColumn = 2;

inline constexpr int kOrderColumnWidth = 37;
inline constexpr int kLengthColumnWidth = 93;

// The row-count rule: enough rows to fill the grid down to its bottom edge
// (its full height, border included, divided by 24), and never fewer than
// the heading row plus `count` result rows.
int gridRowCount(int gridHeightPixels, int count);

// The path column takes what the other two leave of the grid's full width,
// less a margin that differs between the window's creation and its resizes.
// The result may be zero or negative for a very narrow grid; such a column
// is not shown.
int pathColumnWidthAtCreation(int gridWidthPixels);
// After a resize the margin leaves room for the vertical scroll bar at the
// layout's scale; where the bar the system draws is wider than that (a
// window opened at a smaller scale than its monitor's), the column is no
// wider than `widestFitting`, the most that fits beside the real bar, so
// that no horizontal scroll bar appears.
int pathColumnWidthAfterResize(int gridWidthPixels, int widestFitting);

// The directory that holds `path`: everything before its last "/", or the
// root "/" itself when that is the only one; empty when the text has no "/".
// A trailing "/" is dropped, so "/Data/Sub/" gives "/Data/Sub". On Windows
// the delimiters are the backslash and the drive colon: C:\Data gives C:\ (the
// root), C:report.txt gives C:. Works on the path's bytes, so a name that
// is not valid UTF-8 is kept exactly.
std::string_view containingDirectory(std::string_view path);

}  // namespace spanwick::ui
