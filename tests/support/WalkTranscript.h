#pragma once
// An observer of the walk that writes down every call, in order, one line a
// call, with the paths written with "/".

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "search/Search.h"
#include "support/Paths.h"

namespace spanwick::test {

class Transcript : public WalkObserver {
 public:
  std::vector<std::string> events;
  std::int64_t limit = 3;
  int cancelAtPump = 0;  // 0: never
  int throwAtPump = 0;   // 0: never
  // Off: the cancel checks are answered but not written down.
  bool notesCancelChecks = true;
  std::function<void(int)> atPump;
  // Called after each close, with the number of closes so far.
  std::function<void(int)> atClose;
  // Called while the walk waits for a file system slow to list; true: stop
  // waiting. Not written down: how often it comes depends on the threads.
  std::function<bool()> atWait;
  // Called at each "enter", with the path as written down.
  std::function<void(const std::string&)> atEnter;
  int closes = 0;
  int pumps = 0;
  bool cancelled = false;

  void pump() override {
    ++pumps;
    events.push_back("pump");
    if (pumps == cancelAtPump) cancelled = true;
    if (pumps == throwAtPump) throw std::runtime_error("error in a handler");
    if (atPump) atPump(pumps);
  }
  bool cancelRequested() override {
    if (notesCancelChecks) events.push_back(cancelled ? "cancelled" : "go on");
    return cancelled;
  }
  void cancelSeen() override { events.push_back("beep"); }
  std::int64_t threshold() override { return limit; }
  void enteringDirectory(std::string_view path) override {
    events.push_back("enter " + portablePath(path));
    if (atEnter) atEnter(portablePath(path));
  }
  void directoryDidNotAnswer(std::string_view path) override {
    events.push_back("did not answer " + portablePath(path));
  }
  bool waitingForAnswer() override { return atWait && atWait(); }
  void report(std::string_view prefix, std::uint64_t, std::string_view name,
              std::int64_t length) override {
    events.push_back("report " + portablePath(prefix) + std::string(name) + " " +
                     std::to_string(length));
  }
  void enumerationClosed() override {
    events.push_back("close");
    ++closes;
    if (atClose) atClose(closes);
  }
  void directoryNotRead(std::string_view path) override {
    events.push_back("not read " + portablePath(path));
  }
  void listingBrokeOff(std::string_view path, int error) override {
    events.push_back("broke off " + portablePath(path) + " " + std::to_string(error));
  }
  void mountNotEntered(std::string_view path, NotEntered why) override {
    events.push_back("not entered " + portablePath(path) +
                     (why == NotEntered::FileSystemLoop ? " (loop)" : " (other)"));
  }

  // The lines that begin with `word`.
  std::vector<std::string> only(const std::string& word) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind(word, 0) == 0) out.push_back(e);
    return out;
  }
};

}  // namespace spanwick::test
