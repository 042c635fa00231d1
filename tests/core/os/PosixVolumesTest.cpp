/*
 * Checks how drive roots, kinds, labels and sizes are derived from a mount table, mostly without
 * touching the real machine. Mount text goes through parseMountInfo into a PosixVolumes, which
 * also gets fake device queries, a size callback, a deadline and sometimes a scripted clock. Tests
 * then ask the volumes for answers and read the gate, the fake or the clock to see what was asked
 * and how long it took. The statvfsTotalBytes and localVolumes tests at the end use the running
 * system, so they check only properties that hold on different machines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "drives/DriveCatalogue.h"
#include "platform/os/NarrowText.h"
#include "platform/os/posix/PosixVolumes.h"
#include "support/FakeDeviceQueries.h"
#include "support/ScriptedQueries.h"

namespace spanwick::os::posix {
namespace {

using namespace std::chrono_literals;
using test::FakeDeviceQueries;
using test::Gate;
using test::readMountInfoFixture;
using test::ScriptedClock;

// Mounts under /mnt/dead never answer until the gate opens; the others
// answer at once with 2 GB.
PosixVolumes::SizeQuery hangingUnderDead(const std::shared_ptr<Gate>& gate) {
  // The closure shares ownership of the gate, so a query still blocked on it keeps it alive after
  // the test's own pointer is gone.
  return [gate](const std::string& root) -> std::optional<std::int64_t> {
    // Counted before the wait, so a query that is still blocked shows up in the count too.
    ++gate->calls;
    if (root.starts_with("/mnt/dead")) {
      gate->wait();
      return 42;
    }
    return 2'000'000'000;
  };
}

// Lets a test set up and inspect the fake after its ownership has moved into the volumes. The
// devices pointer dangles once volumes is destroyed or reset.
struct Machine {
  FakeDeviceQueries* devices;  // owned by volumes
  std::unique_ptr<PosixVolumes> volumes;
};

Machine machine(const std::string& mountInfo, PosixVolumes::SizeQuery sizeQuery,
                std::chrono::milliseconds deadline = 200ms,
                QueryClock& clock = steadyQueryClock()) {
  auto devices = std::make_unique<FakeDeviceQueries>(FakeDeviceQueries::fixtureMachines());
  // Taken before the move below, which leaves the unique_ptr null.
  FakeDeviceQueries* raw = devices.get();
  // The mount text is parsed once, when the closure is built, so each read of the table yields the
  // same entries.
  auto volumes = std::make_unique<PosixVolumes>(
      [mounts = parseMountInfo(mountInfo)] { return std::optional(mounts); },
      std::move(devices), std::move(sizeQuery), deadline, clock);
  return {raw, std::move(volumes)};
}

PosixVolumes::SizeQuery fixedSize(std::int64_t bytes) {
  return [bytes](const std::string&) { return std::optional<std::int64_t>(bytes); };
}

TEST(PosixVolumes, KindsComeFromTheMountTableWithoutAskingAnySize) {
  auto gate = std::make_shared<Gate>();
  Machine m = machine(readMountInfoFixture("desktop.txt"), hangingUnderDead(gate));
  const struct {
    const char* root;
    DriveKind kind;
  } cases[] = {
      {"/", DriveKind::Fixed},
      {"/media/ana/KINGSTON", DriveKind::Removable},
      {"/run/media/ana/KINGSTON", DriveKind::NoRootDir},  // the same stick, under its longer name
      {"/media/ana/Ubuntu 22.04.3 LTS amd64", DriveKind::CdRom},
      {"/tmp", DriveKind::RamDisk},
      {"/proc", DriveKind::NoRootDir},
      {"/snap/core22/1122", DriveKind::NoRootDir},
      {"/srv/projects", DriveKind::NoRootDir},
      {"/nowhere", DriveKind::NoRootDir},
  };
  for (const auto& c : cases) {  // before any drive list: the table is read on demand
    SCOPED_TRACE(c.root);
    EXPECT_EQ(m.volumes->driveType(c.root), c.kind);
  }
  // The list is shorter than the fixture's table because mounts of kind NoRootDir, such as /proc,
  // are no drives.
  EXPECT_EQ(m.volumes->logicalDriveRoots()->size(), 7u);
  EXPECT_EQ(gate->calls, 0);
}

TEST(PosixVolumes, ReadsTheMountTableAfreshForEachDriveList) {
  std::vector<std::optional<std::vector<MountEntry>>> tables = {
      parseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"),
      parseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "2 1 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"),
      std::nullopt,
  };
  // Each read of the table consumes one entry, which makes the reads countable. Were driveType to
  // read again after the first list, it would take the second table and find the stick as
  // Removable instead of NoRootDir. A fourth read would run past the end of the vector.
  std::size_t next = 0;
  PosixVolumes volumes([&] { return tables[next++]; },
                       std::make_unique<FakeDeviceQueries>(FakeDeviceQueries::fixtureMachines()),
                       fixedSize(1), 200ms);
  EXPECT_EQ(volumes.logicalDriveRoots(), (std::vector<std::string>{"/"}));
  EXPECT_EQ(volumes.driveType("/media/stick"), DriveKind::NoRootDir);
  EXPECT_EQ(volumes.logicalDriveRoots(), (std::vector<std::string>{"/", "/media/stick"}));
  EXPECT_EQ(volumes.driveType("/media/stick"), DriveKind::Removable);
  EXPECT_EQ(volumes.logicalDriveRoots(), std::nullopt);  // unreadable: no list
}

// With no table the list is nullopt rather than empty, while kind and label fall back to NoRootDir
// and an empty string.
TEST(PosixVolumes, NoMountTableMeansNoDrive) {
  PosixVolumes volumes([] { return std::optional<std::vector<MountEntry>>(); },
                       std::make_unique<FakeDeviceQueries>(), fixedSize(1), 200ms);
  EXPECT_EQ(volumes.logicalDriveRoots(), std::nullopt);
  EXPECT_EQ(volumes.driveType("/"), DriveKind::NoRootDir);
  EXPECT_EQ(volumes.volumeLabel("/"), u"");
}

TEST(PosixVolumes, LabelsAreThoseOfTheBlockDeviceUnderTheDrive) {
  Machine m = machine(
      readMountInfoFixture("btrfs.txt") + "200 65 0:70 / /mnt/nfs rw - nfs4 server:/export rw\n",
      fixedSize(1));
  // Keyed by major and minor device number. The entry for 0:70, the network mount added above, is
  // bait: asking for it would return a visible label.
  m.devices->labels = {{{259, 3}, "fedora"},
                       {{259, 1}, "EFI\xC3\x9C"},
                       {{253, 0}, "Vault"},
                       {{0, 70}, "SHOULD NOT SHOW"}};
  const struct {
    const char* root;
    std::u16string label;
  } cases[] = {
      {"/", u"fedora"},  // btrfs: through its device node
      {"/home", u"fedora"},
      {"/boot/efi", u"EFI\u00DC"},  // UTF-8 bytes decoded
      {"/run/media/ana/Vault", u"Vault"},
      {"/boot", u""},     // no label
      {"/tmp", u""},      // no block device
      {"/mnt/nfs", u""},  // network: never asked
      {"/nowhere", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(m.volumes->volumeLabel(c.root), c.label);
  }
  // An empty label alone could also come from an answer that was fetched and dropped; this shows
  // the question was never put.
  for (const DeviceNumber& asked : m.devices->labelsAsked) EXPECT_NE(asked, (DeviceNumber{0, 70}));
}

TEST(PosixVolumes, AMountThatNeverAnswersDoesNotHoldTheCatalogueBeyondOneDeadline) {
  // Ten dead mounts: asked one after another, they would cost ten deadlines.
  std::string mountInfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  for (int i = 0; i < 10; ++i) {
    // For i = 3 this gives "13 1 0:63 / /mnt/dead3 rw - nfs4 server:/export3 rw", so ids, device
    // numbers and roots are all distinct.
    mountInfo += std::to_string(10 + i) + " 1 0:" + std::to_string(60 + i) + " / /mnt/dead" +
                 std::to_string(i) + " rw - nfs4 server:/export" + std::to_string(i) + " rw\n";
  }
  auto gate = std::make_shared<Gate>();
  // "/" answers; then no dead mount answers before its deadline.
  std::vector<ScriptedClock::Step> script{ScriptedClock::Answered};
  // Grows the script from one step to eleven, filling in ten unanswered ones. The steps go by
  // order of waiting, so "/" has to be waited on first.
  script.resize(11, ScriptedClock::Unanswered);
  ScriptedClock clock(script);
  Machine m = machine(mountInfo, hangingUnderDead(gate), 200ms, clock);

  const auto entries = drives::buildDriveCatalogue(
      *m.volumes, u".", [](const std::string&) { return std::u16string(u"L"); });
  // Frees the blocked queries before the checks, because a failing ASSERT leaves the test at once
  // and would skip a later release.
  gate->release();

  EXPECT_EQ(clock.waits(), 11u);
  // Ten separate deadlines would add up to 2000 ms.
  EXPECT_EQ(clock.elapsed(), 200ms);  // one deadline for all ten
  EXPECT_EQ(clock.overdue, 0);
  // Mounts without a size are left out of the catalogue. Stops here on a mismatch, since the next
  // line indexes the first entry.
  ASSERT_EQ(entries.size(), 1u);
  // 2'000'000'000 bytes read as 2.0 GB, so the unit is 10^9; with 2^30 it would be about 1.9.
  EXPECT_EQ(entries[0].text, u"/: L,  Fixed Drive, 2.0 GB");
}

TEST(PosixVolumes, AFailedSizeIsNoSize) {
  Machine m = machine("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n",
                      [](const std::string&) { return std::optional<std::int64_t>(); });
  m.volumes->startTotalBytes({"/"});
  EXPECT_EQ(m.volumes->totalBytes("/"), std::nullopt);
}

// Each call returns the mode that was in force before it, so the second call both proves the first
// was stored and restores the default.
TEST(PosixVolumes, ErrorModeIsKeptAndGivenBack) {
  Machine m = machine("", fixedSize(1));
  EXPECT_EQ(m.volumes->setErrorMode(ErrorMode::FailCriticalErrors), ErrorMode::Default);
  EXPECT_EQ(m.volumes->setErrorMode(ErrorMode::Default), ErrorMode::FailCriticalErrors);
}

TEST(StatvfsTotalBytes, AnswersForAFileSystemAndFailsForNoPath) {
  const auto root = statvfsTotalBytes("/");
  ASSERT_TRUE(root);
  EXPECT_GT(*root, 0);
  EXPECT_EQ(statvfsTotalBytes("/nonexistent/spanwick"), std::nullopt);
}

// An empty list would pass; a missing one would not.
TEST(LocalVolumes, ListsThisMachinesDrivesOnceEachInRootOrder) {
  Volumes& volumes = localVolumes();
  const auto roots = volumes.logicalDriveRoots();
  ASSERT_TRUE(roots);
  EXPECT_TRUE(std::is_sorted(roots->begin(), roots->end()));
  // Comparing neighbours finds every duplicate only because the list is sorted, as checked just
  // above.
  EXPECT_EQ(std::adjacent_find(roots->begin(), roots->end()), roots->end());
  for (const std::string& root : *roots) {
    SCOPED_TRACE(root);
    const DriveKind kind = volumes.driveType(root);
    // NoRootDir is the kind ruled out here: a root that is listed must also be recognised as a
    // drive when asked about singly.
    EXPECT_TRUE(kind == DriveKind::Removable || kind == DriveKind::Fixed ||
                kind == DriveKind::Remote || kind == DriveKind::RamDisk ||
                kind == DriveKind::CdRom);
  }
}

}  // namespace
}  // namespace spanwick::os::posix
