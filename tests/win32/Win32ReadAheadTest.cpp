// The walk over the Win32 layer with directories read ahead by worker
// threads: the same calls in the same order as reading one directory at a
// time, on a real tree with a chain past every path limit and a link loop,
// and no handle left once the walk is over.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/os/NarrowText.h"
#include "platform/os/win32/WideText.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"
#include "support/WalkTranscript.h"
#include "win32/Win32Tree.h"

namespace spanwick {
namespace {

using os::win32::narrowOf;
using test::Handle;
using test::TempTree;

TEST(Win32ReadAhead, SameCallsAsOneAtATimeAndNoHandleLeft) {
  TempTree tree(L"ahead");
  for (int a = 0; a < 5; ++a) {
    const std::wstring da = L"a" + std::to_wstring(a);
    tree.mkdir(da);
    tree.touch(da + L"\\file.txt");
    for (int b = 0; b < 10; ++b) {
      tree.mkdir(da + L"\\b" + std::to_wstring(b));
      tree.touch(da + L"\\b" + std::to_wstring(b) + L"\\inner.txt");
    }
  }
  {
    // A chain past MAX_PATH, made relative to each parent's handle.
    std::vector<Handle> levels;
    levels.push_back(test::ntDirectory(nullptr, L"\\??\\" + tree.path(), false));
    for (int i = 0; i < 12; ++i) {
      levels.push_back(test::ntDirectory(levels.back().get(), std::wstring(40, L'c'), true));
      ASSERT_TRUE(levels.back());
    }
  }
  const bool loop = test::makeDirectoryLink(tree / L"a0\\loop", tree.path());
  const std::string root = narrowOf(tree.path());

  DWORD handlesBefore = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handlesBefore));
  for (int at : {0, 3, 20, 60}) {
    SCOPED_TRACE("cancel at pump " + std::to_string(at));
    test::Transcript one, ahead, switched, governed;
    one.limit = ahead.limit = switched.limit = governed.limit = 0;  // every entry reported
    one.cancelAtPump = ahead.cancelAtPump = switched.cancelAtPump = governed.cancelAtPump = at;
    searchTree(os::localFileSystem(), root, one, {SearchOptions::ReadAheadMode::Never});
    {
      ReadAhead readAhead(os::localFileSystem(), {4, 128, 16 * 1024 * 1024, 1024 * 1024});
      walkTree(readAhead, root, ahead);
    }
    // The workers changed by hand: two, four, none, four again.
    SearchOptions options;
    options.readAhead = SearchOptions::ReadAheadMode::Measured;
    options.governor.maxWorkers = 4;
    options.governor.seekHint = true;                     // reading alone first
    options.governor.windowDirectories = 1'000'000'000;  // never by itself
    ReadAhead* readAhead = nullptr;
    options.started = [&](ReadAhead& a) { readAhead = &a; };
    switched.atPump = [&](int n) {
      if (n == 5) readAhead->setWorkers(2);
      if (n == 15 || n == 60) readAhead->setReadingAhead(true);
      if (n == 30) readAhead->setReadingAhead(false);
    };
    searchTree(os::localFileSystem(), root, switched, options);
    // As the program searches, the governor judging stretches of a few
    // directories on a clock where each entry costs more than the last
    // but one in three: it changes the workers as it goes.
    SearchOptions governing;
    governing.governor.maxWorkers = 4;
    governing.governor.windowNs = 0;
    governing.governor.windowDirectories = 4;
    governing.governor.settleDirectories = 2;
    std::int64_t now = 0;
    int ticks = 0;
    governing.clock = [&] { return now += (++ticks % 3 == 0 ? 1 : 50) * 1000; };
    std::size_t changes = 0;
    governing.finished = [&](ReadAhead& a) { changes = a.switches().size(); };
    searchTree(os::localFileSystem(), root, governed, governing);
    // Each worker ends after the call it was in; then its handles are gone.
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(one.events, ahead.events);
    EXPECT_EQ(one.events, switched.events);
    EXPECT_EQ(one.events, governed.events);
    if (at == 0) EXPECT_GE(changes, 2u) << "the governor changed the workers";
    if (at == 0) EXPECT_GT(one.events.size(), 100u);
  }
  DWORD handlesAfter = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter));
  EXPECT_EQ(handlesAfter, handlesBefore);
  if (!loop) std::cout << "[ NOTE     ] no directory link could be made here\n";
}

// A share named by its UNC path is read ahead, whether or not it can be
// reached; a local folder, and a local one named through a device path,
// are not.
TEST(Win32ReadAhead, NetworkPathsAreSlowToList) {
  TempTree tree(L"local");
  const std::string local = narrowOf(tree.path());
  struct Path {
    std::string path;
    bool slow;
  };
  const Path paths[] = {
      {"\\\\server\\share", true},
      {"\\\\server\\share\\folder\\below", true},
      {local, false},
      {"\\\\?\\" + local, false},
      {"C:\\", false},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.path);
    EXPECT_EQ(os::localFileSystem().isSlowToList(p.path), p.slow);
  }
}

}  // namespace
}  // namespace spanwick
