#pragma once
// The rules of the search progress feedback that need no window: when a
// spinner step shows a frame, which frame comes next and under what resource
// name, and how the path label shortens a long path.

#include <cstdint>
#include <string>
#include <string_view>

namespace spanwick::ui {

// A start sets the step counter here, so the first close shows a frame.
inline constexpr std::int32_t kProgressStepCountAtStart = 100;
// From then on every (kStepsBetweenFrames + 1)th close shows one.
inline constexpr std::int32_t kStepsBetweenFrames = 10;
inline constexpr std::int32_t kProgressFrameCount = 8;

// The path-label timer: first tick after a start, then between ticks.
inline constexpr int kPathLabelFirstTickMs = 10;
inline constexpr int kPathLabelTickMs = 400;

// A label text of more bytes than this is shortened in the middle.
inline constexpr std::size_t kPathLabelMaxBytes = 80;
// Characters kept from each end of a shortened label text.
inline constexpr std::size_t kPathLabelPieceChars = 40;
inline constexpr std::string_view kPathLabelEllipsis = ".....";

// One spinner step, made after a directory enumeration is closed. Returns
// true when this step shows a frame: the counter was 10 or more and is now 0.
// Otherwise the counter goes up by one.
bool spinnerStep(std::int32_t& stepCount);

// The frame number after `number`: 8 or more gives 1, anything else goes up
// by one, so 1..8 cycle.
std::int32_t nextFrameNumber(std::int32_t number);

// "progress" followed by the number in decimal: "progress1" .. "progress8".
// Resource names are matched without regard to case.
std::string frameResourceName(std::int32_t number);

// The text the path label keeps for `ansi` (ANSI text, os/NarrowText.h:
// UTF-8 here and where Windows honours the program's UTF-8 code page). Up
// to kPathLabelMaxBytes bytes it is returned unchanged. A longer text is
// decoded and cut by characters, a surrogate pair counting as one: its
// first 40 characters, "....." and its last 40, encoded again. A text of
// fewer than 40 characters gives the whole text for either piece, so the
// pieces of a text of many multi-byte characters overlap. Bytes that do not
// decode come back as U+FFFD.
//
// The result of an ASCII text is a fixed point: 85 bytes shorten to
// themselves. A multi-byte text may change on a second pass before it
// settles, as the overlap is cut again.
std::string shortenPathLabel(std::string_view ansi);

}  // namespace spanwick::ui
