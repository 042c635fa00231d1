#pragma once
// A question to the file system that may never be answered (the stat of a
// folder on a share whose server is gone), asked on a thread of its own so
// that the thread that asks keeps its events and its signals: the window's
// check of a typed folder, the terminal program's of its FOLDERs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace spanwick {

// Asks `question` on a thread of its own and waits for its answer, calling
// `whileWaiting` (when given) once every `period` that passes without one;
// it returns true to stop waiting. Nothing when the answer has not come
// `timeoutNs` after the question (0: waited for for ever) or the wait was
// stopped. Where no thread can be started, asked on this one. A thread left
// in its question is never waited for: the question owns, or outlives,
// what it uses.
std::optional<bool> answerInTime(std::function<bool()> question, const std::function<bool()>& whileWaiting,
                                 std::int64_t timeoutNs,
                                 std::chrono::nanoseconds period = std::chrono::milliseconds(100));

}  // namespace spanwick
