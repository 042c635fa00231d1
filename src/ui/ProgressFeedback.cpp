/*
 * Steps the search spinner through its numbered frames and shortens long path labels in the
 * middle. The spinner functions hold no state: the caller keeps the counter and frame number.
 * Labels are cut as UTF-16 at character starts, so no cut splits a surrogate pair.
 */
#include "ui/ProgressFeedback.h"

#include "platform/os/NarrowText.h"

#include <vector>

namespace spanwick::ui {
namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Offsets in `text` at which a character starts, plus text.size() at the end.
std::vector<std::size_t> characterStarts(std::u16string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    starts.push_back(i);
    // An unpaired surrogate counts as a character of its own; the bounds check covers a high one
    // at the end.
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

bool spinnerStep(std::int32_t& stepCount) {
  if (stepCount >= kStepsBetweenFrames) {
    stepCount = 0;
    return true;
  }
  ++stepCount;
  return false;
}

std::int32_t nextFrameNumber(std::int32_t number) {
  return number >= kProgressFrameCount ? 1 : number + 1;
}

std::string frameResourceName(std::int32_t number) {
  return "progress" + std::to_string(number);
}

std::string shortenPathLabel(std::string_view ansi) {
  if (ansi.size() <= kPathLabelMaxBytes) return std::string(ansi);
  const std::u16string wide = os::decodeAnsi(ansi);
  const std::u16string_view text = wide;
  const std::vector<std::size_t> starts = characterStarts(text);
  const std::size_t chars = starts.size() - 1;
  const std::size_t piece = chars < kPathLabelPieceChars ? chars : kPathLabelPieceChars;
  // With 30 three-byte UTF-8 characters (90 bytes) piece is 30: starts[30] is the end offset and
  // starts[0] is 0, so both pieces are the whole text.
  std::u16string joined(text.substr(0, starts[piece]));
  for (const char c : kPathLabelEllipsis) joined.push_back(static_cast<char16_t>(c));
  joined.append(text.substr(starts[chars - piece]));
  return os::encodeAnsi(joined);
}

}  // namespace spanwick::ui
