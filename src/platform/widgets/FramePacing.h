#pragma once
// When a grid's next frame is due: the same rule in every backend.
//
// A frame that answers the user (a key, a click, a drag, the wheel, the
// scroll bars, the focus, a resize) comes at most kIntervalNs after the
// last one, as quickly as the eye wants it. A frame that only shows what
// the program changed (rows pouring in during a search) waits kPaintShare
// times as long as the last frame took to paint (its cells and its scroll
// bars, each painted apart in some backends), within [kIntervalNs,
// kLongestIntervalNs]: where text is dear to draw (long paths, a slow
// machine, a window system that draws text slowly), painting keeps to a
// small share of the time and the rest goes to the work; where painting is
// quick, the grid still moves at the full rate. Each wait runs from the end
// of the last frame, so a slow frame never makes the next one come sooner.
//
// Times are nanoseconds on one monotonic clock, which the backend reads.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace spanwick::widgets {

class FramePacing {
 public:
  static constexpr std::int64_t kIntervalNs = 16'000'000;
  static constexpr std::int64_t kLongestIntervalNs = 100'000'000;
  static constexpr std::int64_t kPaintShare = 40;

  // Held while the backend handles the user's input: what changes meanwhile
  // is shown at the user's pace.
  class UserInput {
   public:
    explicit UserInput(FramePacing& pacing, bool byUser = true) : pacing_(byUser ? &pacing : nullptr) {
      if (pacing_) ++pacing_->userInput_;
    }
    ~UserInput() {
      if (pacing_) --pacing_->userInput_;
    }
    UserInput(const UserInput&) = delete;
    UserInput& operator=(const UserInput&) = delete;

   private:
    FramePacing* pacing_;
  };

  // A change asks for a frame. Returns the delay to arm the backend's
  // timer with, or nothing when the frame already pending comes soon
  // enough: only the user's input can bring it forward, so `now` (the
  // clock, read only when needed) is not called for the many changes of
  // appended rows that find a frame pending.
  template <class Now>
  std::optional<std::int64_t> request(Now now) {
    if (pending_ && !answeringUser()) return std::nullopt;
    const std::int64_t nowNs = now();
    const std::int64_t delay = delayNs(nowNs);
    if (pending_ && dueNs_ <= nowNs + delay) return std::nullopt;
    pending_ = true;
    dueNs_ = nowNs + delay;
    return delay;
  }
  // Whether a change waits for its frame.
  bool pending() const { return pending_; }

  // A frame was published at `nowNs`, with every change so far; its
  // paints, if any, follow.
  void published(std::int64_t nowNs) {
    pending_ = false;
    framed_ = true;
    lastEndNs_ = nowNs;
    frameCostNs_ = 0;
  }
  // One paint of the frame ended at `endNs` and took `paintNs`: the frame
  // costs what its paints took together.
  void painted(std::int64_t endNs, std::int64_t paintNs) {
    framed_ = true;
    lastEndNs_ = std::max(lastEndNs_, endNs);
    frameCostNs_ += std::max<std::int64_t>(paintNs, 0);
    paceCostNs_ = frameCostNs_;
  }

  // Whether the user's input is being handled (UserInput is held).
  bool answeringUser() const { return userInput_ > 0; }

  // The wait after the last frame before the next one.
  std::int64_t intervalNs() const {
    if (answeringUser()) return kIntervalNs;
    return std::clamp(paceCostNs_ * kPaintShare, kIntervalNs, kLongestIntervalNs);
  }
  // How long from `nowNs` until a frame for a change is due; 0 when it is
  // due now (the first frame, or after a quiet spell).
  std::int64_t delayNs(std::int64_t nowNs) const {
    if (!framed_) return 0;
    return std::max<std::int64_t>(0, lastEndNs_ + intervalNs() - nowNs);
  }

 private:
  bool framed_ = false;
  bool pending_ = false;
  std::int64_t dueNs_ = 0;  // while a frame is pending
  std::int64_t lastEndNs_ = 0;
  std::int64_t frameCostNs_ = 0;  // the paints of the frame last published
  std::int64_t paceCostNs_ = 0;   // of the last frame that painted
  int userInput_ = 0;
};

}  // namespace spanwick::widgets
