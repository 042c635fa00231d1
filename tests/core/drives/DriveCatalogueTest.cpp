/*
 * Checks buildDriveCatalogue against a scripted drive list: which drives become entries, how each
 * entry's text reads, and which queries are made in which order. Each test fills a FakeVolumes,
 * passes it to build(), and compares the resulting pairs of text and root, the fake's log, or
 * both. The label callback in build() writes to that same log, so drive queries and label requests
 * form one sequence. The log is never cleared, so a test that checks it needs a fresh fake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drives/DriveCatalogue.h"
#include "platform/os/NarrowText.h"

namespace spanwick::drives {
namespace {

using os::DriveKind;

// One scripted drive. A size of nullopt makes the size query fail, which is not the same as a
// drive of 0 bytes. The label is handed out for any kind of drive, so leaving it out of an entry
// is up to the catalogue.
struct FakeDrive {
  std::string root;
  DriveKind kind;
  std::optional<std::int64_t> size;
  std::u16string label;
};

// A drive list as given, with a log of every query in the order made.
class FakeVolumes : public os::Volumes {
 public:
  explicit FakeVolumes(std::optional<std::vector<FakeDrive>> drives) : drives_(std::move(drives)) {}

  std::vector<std::string> log;

  // nullopt stands for a drive list that could not be read, an empty vector for a list with no
  // drives in it. The query is logged first, so a failed read still leaves "roots" in the log.
  std::optional<std::vector<std::string>> logicalDriveRoots() override {
    log.push_back("roots");
    if (!drives_) return std::nullopt;
    std::vector<std::string> roots;
    for (const FakeDrive& d : *drives_) roots.push_back(d.root);
    return roots;
  }
  DriveKind driveType(const std::string& root) override {
    log.push_back("kind " + root);
    const FakeDrive* d = find(root);
    return d ? d->kind : DriveKind::NoRootDir;
  }
  std::optional<std::int64_t> totalBytes(const std::string& root) override {
    log.push_back("size " + root);
    const FakeDrive* d = find(root);
    return d ? d->size : std::nullopt;
  }
  // Logs only how many roots were passed, and starts nothing: totalBytes answers straight from the
  // scripted list.
  void startTotalBytes(const std::vector<std::string>& roots) override {
    log.push_back("start " + std::to_string(roots.size()));
  }
  std::u16string volumeLabel(const std::string& root) override {
    log.push_back("volume label " + root);
    const FakeDrive* d = find(root);
    return d ? d->label : u"";
  }
  // Not logged, so the expected logs say nothing about changes of error mode.
  os::ErrorMode setErrorMode(os::ErrorMode mode) override { return mode; }

 private:
  // Dereferences drives_ without a check, so it must not be reached when the drive list is
  // nullopt. The pointer returned leads into drives_ and holds only while that vector is
  // unchanged.
  const FakeDrive* find(const std::string& root) const {
    const auto it = std::find_if(drives_->begin(), drives_->end(),
                                 [&](const FakeDrive& d) { return d.root == root; });
    return it == drives_->end() ? nullptr : &*it;
  }

  std::optional<std::vector<FakeDrive>> drives_;
};

struct Entry {
  std::string text;  // as UTF-8, for readable failures
  std::string root;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as Entry.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{\"" << e.text << "\", " << e.root << "}";
}

// Builds the catalogue with labels that the window would read through
// GetVolumeName (the volume's own label), logging each ask.
std::vector<Entry> build(FakeVolumes& volumes, std::u16string_view separator = u".") {
  // Each label request leaves two log lines, "label /" from here and then "volume label /" from
  // the fake.
  const auto entries = buildDriveCatalogue(volumes, separator, [&](const std::string& root) {
    volumes.log.push_back("label " + root);
    return volumes.volumeLabel(root);
  });
  std::vector<Entry> out;
  for (const DriveEntry& e : entries) out.push_back({os::encodeNarrow(e.text), e.root});
  return out;
}

const std::vector<FakeDrive> kFourDrives = {
    {"/", DriveKind::Fixed, 255'953'203'200, u"System"},
    {"/media/ana/KINGSTON", DriveKind::Removable, 7'998'537'728, u""},
    {"/mnt/ramdisk", DriveKind::RamDisk, 536'870'912, u"RAMDISK"},
    {"/mnt/share", DriveKind::Remote, 1'099'511'627'776, u"SHARE"},
};

// The text is root, colon, label, comma, two spaces, kind and size. An empty label leaves ": ," in
// place, and so does the network drive, although the fake has "SHARE" for it. Sizes use powers of
// 1000: 536'870'912 bytes is 536.87 MB, shown as 536.9 MB.
TEST(DriveCatalogue, FourDrivesGiveTheirEntriesAndRootsInListOrder) {
  FakeVolumes volumes(kFourDrives);
  EXPECT_EQ(build(volumes),
            (std::vector<Entry>{
                {"/: System,  Fixed Drive, 256.0 GB", "/"},
                {"/media/ana/KINGSTON: ,  Removable Drive, 8.0 GB", "/media/ana/KINGSTON"},
                {"/mnt/ramdisk: RAMDISK,  RAM Drive, 536.9 MB", "/mnt/ramdisk"},
                {"/mnt/share: ,  Network Drive, 1099.5 GB", "/mnt/share"},
            }));
}

// Drive letters show as the letter alone, whatever the platform building
// the entry.
TEST(DriveCatalogue, DriveLetterRootsShowTheirLetter) {
  // The root "C:\" loses its colon and backslash in the text, which then adds its own colon as for
  // other roots, while the entry's root stays "C:\".
  FakeVolumes volumes(std::vector<FakeDrive>{
      {"C:\\", DriveKind::Fixed, 255'953'203'200, u"System"},
      {"E:\\", DriveKind::Removable, 7'998'537'728, u""},
      {"R:\\", DriveKind::RamDisk, 536'870'912, u"RAMDISK"},
      {"Z:\\", DriveKind::Remote, 1'099'511'627'776, u"SHARE"},
  });
  EXPECT_EQ(build(volumes), (std::vector<Entry>{
                                {"C: System,  Fixed Drive, 256.0 GB", "C:\\"},
                                {"E: ,  Removable Drive, 8.0 GB", "E:\\"},
                                {"R: RAMDISK,  RAM Drive, 536.9 MB", "R:\\"},
                                {"Z: ,  Network Drive, 1099.5 GB", "Z:\\"},
                            }));
}

TEST(DriveCatalogue, StartsAllSizesThenAsksSizeKindAndLabelOfEachDriveInTurn) {
  FakeVolumes volumes(kFourDrives);
  build(volumes);
  EXPECT_EQ(volumes.log,
            (std::vector<std::string>{
                "roots", "start 4", "size /", "kind /", "label /", "volume label /",
                "size /media/ana/KINGSTON", "kind /media/ana/KINGSTON", "label /media/ana/KINGSTON",
                "volume label /media/ana/KINGSTON", "size /mnt/ramdisk", "kind /mnt/ramdisk",
                "label /mnt/ramdisk", "volume label /mnt/ramdisk", "size /mnt/share",
                "kind /mnt/share",  // a network drive's label is not asked
            }));
}

// The exact log shows that a failed size ends the work on that drive: no kind or label query
// follows.
TEST(DriveCatalogue, ADriveWhoseSizeFailsIsAskedNothingElse) {
  FakeVolumes volumes(
      std::vector<FakeDrive>{{"/media/cdrom", DriveKind::Removable, std::nullopt, u"X"}});
  EXPECT_TRUE(build(volumes).empty());
  EXPECT_EQ(volumes.log, (std::vector<std::string>{"roots", "start 1", "size /media/cdrom"}));
}

// A size of 0 still gives an entry, while a negative one counts as failed. For a name that is not
// UTF-8, the byte FF shows as U+FFFD (EF BF BD) in the text only. The literals with \xC3\x9C are
// split before "bung" because a hex escape takes in every hex digit after it, and b is one.
TEST(DriveCatalogue, OneDriveCases) {
  const struct {
    const char* what;
    FakeDrive drive;
    std::optional<std::string> text;  // nothing: no entry
  } cases[] = {
      {"no label",
       {"/data", DriveKind::Fixed, 2'000'000'000'000, u""},
       "/data: ,  Fixed Drive, 2000.0 GB"},
      {"network label not shown",
       {"/mnt/nfs", DriveKind::Remote, 5'000, u"EXPORT"},
       "/mnt/nfs: ,  Network Drive, 5.0 KB"},
      {"size 0", {"/mnt/empty", DriveKind::RamDisk, 0, u"R"}, "/mnt/empty: R,  RAM Drive, 0 bytes"},
      {"failed size", {"/mnt/gone", DriveKind::Fixed, std::nullopt, u"G"}, std::nullopt},
      {"negative size", {"/mnt/odd", DriveKind::Fixed, -5, u"G"}, std::nullopt},
      {"optical", {"/media/dvd", DriveKind::CdRom, 4'700'000'000, u"DVD"}, std::nullopt},
      {"unknown kind", {"/mnt/x", DriveKind::Unknown, 1, u""}, std::nullopt},
      {"gone before its kind", {"/mnt/y", DriveKind::NoRootDir, 1, u""}, std::nullopt},
      {"name outside ASCII",
       {"/media/ana/\xC3\x9C"
        "bung",
        DriveKind::Removable, 1'474'560, u"\u00DCbung"},
       "/media/ana/\xC3\x9C"
       "bung: \xC3\x9C"
       "bung,  Removable Drive, 1.5 MB"},
      {"name not UTF-8",
       {"/mnt/\xFF", DriveKind::Fixed, 512, u""},
       "/mnt/\xEF\xBF\xBD: ,  Fixed Drive, 512 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeVolumes volumes(std::vector<FakeDrive>{c.drive});
    const auto entries = build(volumes);
    if (c.text) {
      EXPECT_EQ(entries,
                (std::vector<Entry>{{*c.text, c.drive.root}}));  // the root keeps its bytes
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

// Both cases give no entries, but for the unreadable list the log must also stop at "roots", with
// no "start 0" after it.
TEST(DriveCatalogue, NoDriveOrNoDriveListGivesNoEntry) {
  FakeVolumes none(std::vector<FakeDrive>{});
  EXPECT_TRUE(build(none).empty());
  FakeVolumes unreadable(std::nullopt);
  EXPECT_TRUE(build(unreadable).empty());
  EXPECT_EQ(unreadable.log, (std::vector<std::string>{"roots"}));
}

// "/a" is dropped for its kind and "/c" for its failed size, so "/d" must come right after "/b"
// and still carry its own root.
TEST(DriveCatalogue, SkippedDrivesLeaveNoGapBetweenEntriesAndRoots) {
  FakeVolumes volumes(std::vector<FakeDrive>{
      {"/a", DriveKind::CdRom, 1, u""},
      {"/b", DriveKind::Fixed, 1, u""},
      {"/c", DriveKind::Fixed, std::nullopt, u""},
      {"/d", DriveKind::Remote, 1, u""},
  });
  EXPECT_EQ(build(volumes), (std::vector<Entry>{{"/b: ,  Fixed Drive, 1 bytes", "/b"},
                                                {"/d: ,  Network Drive, 1 bytes", "/d"}}));
}

TEST(DriveCatalogue, WritesSizesWithTheLocalesSeparator) {
  FakeVolumes volumes(std::vector<FakeDrive>{
      {"/media/ana/KINGSTON", DriveKind::Removable, 7'998'537'728, u"KINGSTON"}});
  EXPECT_EQ(build(volumes, u","),
            (std::vector<Entry>{{"/media/ana/KINGSTON: KINGSTON,  Removable Drive, 8,0 GB",
                                 "/media/ana/KINGSTON"}}));
}

}  // namespace
}  // namespace spanwick::drives
