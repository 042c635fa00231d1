/*
 * Mountinfo text goes through parseMountInfo to mount entries, and drivesOf turns those, with
 * answers about devices, into a sorted list of drives. The tests check each stage apart: literal
 * lines for the parser, then literal tables and fixture files for the drives, with a
 * FakeDeviceQueries in place of the system. That fake also records the paths it was asked about,
 * so tests that look at the questions make a fresh one and read it after drivesOf. The last tests
 * run SystemDeviceQueries on scratch trees of files and links, and readMountTable on real files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/os/posix/MountTable.h"
#include "support/FakeDeviceQueries.h"

namespace spanwick::os::posix {
namespace {

namespace fs = std::filesystem;

using test::FakeDeviceQueries;

std::string readFixture(const std::string& name) { return test::readMountInfoFixture(name); }

const char* kindName(DriveKind kind) {
  switch (kind) {
    case DriveKind::Unknown:
      return "Unknown";
    case DriveKind::NoRootDir:
      return "NoRootDir";
    case DriveKind::Removable:
      return "Removable";
    case DriveKind::Fixed:
      return "Fixed";
    case DriveKind::Remote:
      return "Remote";
    case DriveKind::CdRom:
      return "CdRom";
    case DriveKind::RamDisk:
      return "RamDisk";
  }
  // Reached only by a value outside the enumerators above. With no default label, a compiler that
  // checks enum switches can point out an enumerator added later.
  return "?";
}

// "root  Kind", one per drive, so that a failure shows the whole list.
std::vector<std::string> describe(const std::vector<MountedDrive>& drives) {
  std::vector<std::string> lines;
  // Two blanks part root from kind because a root may hold single blanks itself, as "/mnt/Ana
  // Documents" does; expected strings must be spelt the same way. The order of the drives is kept,
  // so comparing the lines checks the order too.
  for (const MountedDrive& d : drives) lines.push_back(d.root + "  " + kindName(d.kind));
  return lines;
}

// Returned by value, so a test can alter its own object, as the one that inserts 259:3 into
// removable does.
FakeDeviceQueries fixtureMachine() { return FakeDeviceQueries::fixtureMachines(); }

// --- mountinfo text -------------------------------------------------------

TEST(MountInfoText, UnescapesPaths) {
  // The kernel writes a blank, a tab, a newline and a backslash in a path as
  // octal escapes; anything else that looks like one is kept as it is.
  const struct {
    // The doubled backslash is C++ spelling: "\\040" is the four characters \040, octal for 32, a
    // blank. In the same way \134 is 64 + 24 + 4 = 92, a backslash, and \303\251 are the bytes C3
    // A9. \089 stays as it is, since 8 and 9 are not octal digits.
    const char* field;
    const char* decoded;
  } cases[] = {
      {"/media/ana/My\\040Stick", "/media/ana/My Stick"},
      {"/mnt/tab\\011and\\012newline", "/mnt/tab\tand\nnewline"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"},
      {"/mnt/\\303\\251t\\303\\251", "/mnt/\xC3\xA9t\xC3\xA9"},  // UTF-8 kept as bytes
      {"/mnt/short\\04", "/mnt/short\\04"},                      // not three digits
      {"/mnt/not\\089octal", "/mnt/not\\089octal"},
      {"C:\\134", "C:\\"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string field = c.field;
    // The same field stands as root, mount point and source, so each case checks the decoding in
    // all three places. The line has to be split at blanks before it is decoded, or the blank from
    // \040 would cut a field in two.
    const auto entries = parseMountInfo("1 0 8:1 " + field + " " + field + " rw - ext4 " + field +
                                        " rw\n");
    // Guards entries[0] below; a failure here ends the whole test, not just this case.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].root, c.decoded);
    EXPECT_EQ(entries[0].mountPoint, c.decoded);
    EXPECT_EQ(entries[0].source, c.decoded);
  }
}

// An escape is \x with two hex digits of either case: \x2f and \x2F both give a slash. One with
// too few digits, or with others, stays as written. The "\xC3\x9C" literal is cut before "ber"
// because a C++ hex escape runs on as long as hex digits follow and would swallow the b and the e.
TEST(MountInfoText, DecodesUdevHexEscapes) {
  const struct {
    const char* name;
    const char* decoded;
  } cases[] = {
      {"My\\x20Stick", "My Stick"},
      {"a\\x2fb", "a/b"},
      {"UPPER\\x2F", "UPPER/"},
      {"EFI", "EFI"},
      {"half\\x2", "half\\x2"},
      {"bad\\xzz", "bad\\xzz"},
      {"\xC3\x9C"
       "ber",
       "\xC3\x9C"
       "ber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeUdevName(c.name), c.decoded);
  }
}

// The first line has two optional fields and the others none, so type and source can only be found
// from the lone "-", not by counting from the start. In the tmpfs line two blanks enclose an empty
// source; merging them would make "rw,size=4k" the source. \0402 is the escape \040 followed by
// the digit 2, since an escape takes exactly three digits.
TEST(MountInfoText, ReadsEveryFieldPastTheOptionalOnes) {
  const auto entries = parseMountInfo(
      "36 35 98:0 /mnt1 /mnt\\0402 rw,noatime master:1 shared:7 - ext3 /dev/sdz9 "
      "rw,errors=continue\n"
      "40 1 0:45 / /mnt/nfs rw - nfs4 server:/export rw\n"
      "42 1 0:47 / /mnt/empty rw - tmpfs  rw,size=4k\n");  // empty source
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mountId, 36);
  EXPECT_EQ(entries[0].parentId, 35);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(entries[0].device, (DeviceNumber{98, 0}));
  EXPECT_EQ(entries[0].root, "/mnt1");
  EXPECT_EQ(entries[0].mountPoint, "/mnt 2");
  EXPECT_EQ(entries[0].fsType, "ext3");
  EXPECT_EQ(entries[0].source, "/dev/sdz9");
  EXPECT_EQ(entries[1].fsType, "nfs4");
  EXPECT_EQ(entries[1].source, "server:/export");
  EXPECT_EQ(entries[2].mountPoint, "/mnt/empty");
  EXPECT_EQ(entries[2].fsType, "tmpfs");
  EXPECT_EQ(entries[2].source, "");
}

// A line that ends right after the type has no source field at all and is dropped, unlike the
// tmpfs line of the test before, whose source field is there but empty.
TEST(MountInfoText, SkipsLinesWithoutItsShape) {
  const char* lines[] = {
      "36 35 98:0 /mnt1 /mnt2 rw,noatime ext3 /dev/root rw",  // no separator
      "36 35 98-0 /mnt1 /mnt2 rw - ext3 /dev/root rw",        // no colon
      "x 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",
      "36 x 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",
      "36 35 98:0 /mnt1 /mnt2 rw -",  // no type
      "36 35 98:0 /mnt1 /mnt2 rw - ext3",  // no source
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The malformed line stands between two good ones, so the test shows both that it gives no
    // entry and that parsing goes on with the next line. The last good line must count although
    // the text ends without a newline.
    const std::string text = std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n") + line +
                             "\n2 1 8:2 / /home rw - ext4 /dev/sda2 rw";  // no final newline
    const auto entries = parseMountInfo(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].mountPoint, "/home");
  }
  EXPECT_TRUE(parseMountInfo("").empty());
  EXPECT_TRUE(parseMountInfo("\n\n").empty());
  // Text of another shape altogether (an fstab) gives no mounts.
  EXPECT_TRUE(parseMountInfo("/dev/sda1 / ext4 defaults 0 1\n").empty());
}

// --- drives of real machine shapes ---------------------------------------

struct MachineCase {
  // Name of a mountinfo fixture file. The part before the dot becomes the test's name, so it must
  // be unique among the cases and made of letters, digits and underscores.
  const char* fixture;
  // Expected lines in the form describe() gives, in the order drivesOf returns them.
  std::vector<std::string> drives;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the namespace of
// MachineCase; otherwise a failure would show the object's raw bytes.
void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.fixture; }

class MachineShapes : public testing::TestWithParam<MachineCase> {};

TEST_P(MachineShapes, GiveTheirDrivesInRootOrder) {
  FakeDeviceQueries devices = fixtureMachine();
  const auto drives = drivesOf(parseMountInfo(readFixture(GetParam().fixture)), devices);
  EXPECT_EQ(describe(drives), GetParam().drives);
}

INSTANTIATE_TEST_SUITE_P(
    MountTable, MachineShapes,
    testing::Values(
        // USB stick under /media and again under /run/media (one drive, the
        // shorter name), a second stick only under /run/media, snaps, a DVD,
        // a bind of a directory of /home, many tmpfs under /run.
        MachineCase{"desktop.txt",
                    {"/  Fixed", "/boot/efi  Fixed", "/home  Fixed",
                     "/media/ana/KINGSTON  Removable", "/media/ana/Ubuntu 22.04.3 LTS amd64  CdRom",
                     "/run/media/ana/My Backup  Removable", "/tmp  RamDisk"}},
        // Overlay root, files bound from the host, a bound source tree with a
        // directory of it bound again beneath, a --tmpfs.
        MachineCase{"container.txt", {"/  Fixed", "/scratch  RamDisk", "/work  Fixed"}},
        // NFS (one export mounted twice), CIFS, smb3 with a blank in both
        // names, sshfs, rclone, s3fs, WSL's 9p; autofs, gvfs and an unknown
        // FUSE daemon are no drives.
        MachineCase{"network.txt",
                    {"/  Fixed", "/home/ana/GoogleDrive  Remote", "/home/ana/remote  Remote",
                     "/mnt/Ana Documents  Remote", "/mnt/archive  Remote", "/mnt/c  Remote",
                     "/mnt/nas  Remote", "/mnt/nfs  Remote", "/mnt/s3  Remote"}},
        // btrfs subvolumes at / and /home beside the whole pool, a subvolume
        // mounted twice under names of equal length, LUKS on a USB disk under
        // /run/media, a removable ext4 covered by a later mount on the same
        // mount point.
        MachineCase{"btrfs.txt",
                    {"/  Fixed", "/boot  Fixed", "/boot/efi  Fixed", "/home  Fixed",
                     "/mnt/pa  Fixed", "/mnt/pool  Fixed", "/mnt/usb  Fixed",
                     "/run/media/ana/Vault  Removable", "/tmp  RamDisk"}},
        // The build machine: a virtio disk and a small tmpfs.
        MachineCase{"thismachine.txt", {"/  Fixed", "/mnt/tools  RamDisk"}}),
    [](const testing::TestParamInfo<MachineCase>& info) {
      // GoogleTest does not allow a dot in a parameter's name, so "desktop.txt" is cut at index 7
      // to "desktop". A name without a dot would be kept whole, as find then gives npos.
      std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

TEST(MountTable, AsksNothingOfANetworkMount) {
  FakeDeviceQueries devices = fixtureMachine();
  // The drives are dropped; only the questions left in the fake matter. A stat on a network mount
  // can block while its server does not answer, so the kind has to come from the mount table
  // alone.
  drivesOf(parseMountInfo(readFixture("network.txt")), devices);
  EXPECT_TRUE(devices.pathsAsked.empty());
}

TEST(MountTable, AsksWhetherADirectoryOnlyOfPartsOfLocalFileSystems) {
  FakeDeviceQueries devices = fixtureMachine();
  drivesOf(parseMountInfo(readFixture("container.txt")), devices);
  // Order and number count: a question asked twice would fail too. The three files under /etc turn
  // out not to be directories and give no drive; /work is one and does. /work/data is asked about
  // as well, though the container case lists no drive for it. Neither / nor the tmpfs at /scratch
  // is asked about.
  EXPECT_EQ(devices.pathsAsked, (std::vector<std::string>{"/etc/resolv.conf", "/etc/hostname",
                                                          "/etc/hosts", "/work", "/work/data"}));
}

TEST(MountTable, FindsTheBlockDeviceUnderAFileSystemWithAnAnonymousNumber) {
  FakeDeviceQueries devices = fixtureMachine();
  const auto drives = drivesOf(parseMountInfo(readFixture("btrfs.txt")), devices);
  std::map<std::string, std::optional<DeviceNumber>> byRoot;
  // blockDevice is optional: a tmpfs such as /tmp has no device behind it.
  for (const MountedDrive& d : drives) byRoot[d.root] = d.blockDevice;
  EXPECT_EQ(byRoot["/"], (DeviceNumber{259, 3}));        // btrfs 0:34, source /dev/nvme0n1p3
  EXPECT_EQ(byRoot["/mnt/usb"], (DeviceNumber{8, 65}));  // the covering mount's
  EXPECT_EQ(byRoot["/tmp"], std::nullopt);
}

TEST(MountTable, RemovableComesFromTheDeviceNodeForAnAnonymousNumber) {
  FakeDeviceQueries devices = fixtureMachine();
  // The mount's own number is 0:34, so this entry can only take effect if the question is put for
  // the number of the source node, 259:3. Without it the same fixture gives / as Fixed.
  devices.removable.insert({259, 3});
  const auto drives = drivesOf(parseMountInfo(readFixture("btrfs.txt")), devices);
  // front() on an empty vector is undefined, hence the assertion. The root comes first because "/"
  // is a prefix of every other mount point.
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front().root, "/");
  EXPECT_EQ(drives.front().kind, DriveKind::Removable);
}

// A mount hides its parent when both have the same mount point: 3 hides 2, and 4 hides 3, so /mnt
// is left to mount 4 with device 8:4. Mount 1 names itself as parent and shares its own mount
// point, so without the exception it would hide itself and / would be missing.
TEST(MountTable, AMountOverAnotherHidesItButTheNamespaceRootHidesNothing) {
  FakeDeviceQueries devices;
  const auto drives = drivesOf(parseMountInfo("1 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                              "2 1 8:2 / /mnt rw - ext4 /dev/sda2 rw\n"
                                              "3 2 0:40 / /mnt rw - tmpfs tmpfs rw\n"
                                              "4 3 8:4 / /mnt rw - ext4 /dev/sda4 rw\n"),
                               devices);
  EXPECT_EQ(describe(drives), (std::vector<std::string>{"/  Fixed", "/mnt  Fixed"}));
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1].blockDevice, (DeviceNumber{8, 4}));
}

// The container fixture has the other half of the rule: there the overlay is mounted at / and is
// listed as Fixed.
TEST(MountTable, OverlayIsADriveOnlyAtTheRoot) {
  FakeDeviceQueries devices;
  const auto drives = drivesOf(
      parseMountInfo("1 0 0:52 / /var/lib/docker/overlay2/0f3c/merged rw - overlay overlay rw\n"
                     "2 0 0:53 / /mnt/union rw - overlay overlay rw\n"),
      devices);
  EXPECT_TRUE(drives.empty());
}

// Paths must be compared by whole components. /devices and /system merely begin with the letters
// of /dev and /sys and stay, while /run/mediathek begins like /run/media but is just another
// directory of /run and is dropped.
TEST(MountTable, MountPointsOfTheSystemAreNoDrives) {
  FakeDeviceQueries devices;
  const auto drives = drivesOf(parseMountInfo("1 0 8:1 / /run/mnt rw - ext4 /dev/sda1 rw\n"
                                              "2 0 8:2 / /devices rw - ext4 /dev/sda2 rw\n"
                                              "3 0 8:3 / /dev/disk2 rw - ext4 /dev/sda3 rw\n"
                                              "4 0 8:4 / /run/media rw - ext4 /dev/sda4 rw\n"
                                              "5 0 8:5 / /run/mediathek rw - ext4 /dev/sda5 rw\n"
                                              "6 0 8:6 / /system rw - ext4 /dev/sda6 rw\n"),
                               devices);
  EXPECT_EQ(describe(drives),
            (std::vector<std::string>{"/devices  Fixed", "/run/media  Fixed", "/system  Fixed"}));
}

// Z is 5A, a is 61 and the accented letter starts with C3, so the bytes must compare as unsigned:
// as signed chars C3 would be negative and come first. A language's collation could put a before
// Z.
TEST(MountTable, RootsAreInByteOrder) {
  FakeDeviceQueries devices;
  const auto drives = drivesOf(parseMountInfo("1 0 8:1 / /mnt/\xC3\xA9 rw - ext4 /dev/sda1 rw\n"
                                              "2 0 8:2 / /mnt/Z rw - ext4 /dev/sda2 rw\n"
                                              "3 0 8:3 / /mnt/a rw - ext4 /dev/sda3 rw\n"
                                              "4 0 8:4 / /mnt rw - ext4 /dev/sda4 rw\n"),
                               devices);
  EXPECT_EQ(describe(drives), (std::vector<std::string>{"/mnt  Fixed", "/mnt/Z  Fixed",
                                                        "/mnt/a  Fixed", "/mnt/\xC3\xA9  Fixed"}));
}

// --- the system's answers, on fixture trees --------------------------------

class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/spanwick-mounttable-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // remove_all deletes a symbolic link itself and not what it leads to, which matters where a test
  // links to a node in /dev.
  void TearDown() override { fs::remove_all(root_); }

  void file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before any query reads it.
    std::ofstream(root_ + "/" + path) << text;
  }
  void link(const std::string& path, const std::string& target) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    // The target is stored as given: a relative one is resolved from the link's own directory, not
    // from root_, and it need not exist.
    fs::create_symlink(target, root_ + "/" + path);
  }

  std::string root_;
};

using SysfsRemovable = ScratchDir;

TEST_F(SysfsRemovable, FollowsPartitionsAndMappedDevices) {
  // A USB stick with a partition, an NVMe disk with one, a LUKS device on
  // the stick's partition, a device-mapper device on the NVMe partition.
  file("devices/usb1/block/sdb/removable", "1\n");
  // The partition's directory has no removable file of its own, so the answer for 8:17 must come
  // from the disk's directory above it.
  file("devices/usb1/block/sdb/sdb1/partition", "1\n");
  file("devices/pci0/block/nvme0n1/removable", "0\n");
  file("devices/pci0/block/nvme0n1/nvme0n1p2/partition", "2\n");
  // dm-0 says 0 of itself, yet 253:0 is expected to be removable: the device under slaves decides.
  // The path is dm-0, slaves/sdb1, then its disk sdb, whose flag is 1. dm-1 leads to nvme0n1 in
  // the same way and stays fixed.
  file("devices/virtual/block/dm-0/removable", "0\n");
  // Four steps up from slaves pass dm-0, block and virtual and end in devices.
  link("devices/virtual/block/dm-0/slaves/sdb1", "../../../../usb1/block/sdb/sdb1");
  file("devices/virtual/block/dm-1/removable", "0\n");
  link("devices/virtual/block/dm-1/slaves/nvme0n1p2", "../../../../pci0/block/nvme0n1/nvme0n1p2");
  // These links are the way from a device number to its directory, as in the kernel's own sysfs.
  // 1:1 gets none, and must give false rather than an error.
  link("dev/block/8:16", "../../devices/usb1/block/sdb");
  link("dev/block/8:17", "../../devices/usb1/block/sdb/sdb1");
  link("dev/block/259:0", "../../devices/pci0/block/nvme0n1");
  link("dev/block/259:2", "../../devices/pci0/block/nvme0n1/nvme0n1p2");
  link("dev/block/253:0", "../../devices/virtual/block/dm-0");
  link("dev/block/253:1", "../../devices/virtual/block/dm-1");

  SystemDeviceQueries queries(root_);
  const struct {
    DeviceNumber device;
    bool removable;
  } cases[] = {
      {{8, 16}, true},  {{8, 17}, true},   {{259, 0}, false}, {{259, 2}, false},
      {{253, 0}, true}, {{253, 1}, false}, {{1, 1}, false},  // no such device
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.device.major) + ":" + std::to_string(c.device.minor));
    EXPECT_EQ(queries.isRemovable(c.device), c.removable);
  }
}

using ByLabel = ScratchDir;

TEST_F(ByLabel, NamesTheDeviceTheLinkLeadsTo) {
  // Any block device of this machine will do as the link's target.
  std::string node;
  for (const auto& entry :
       fs::directory_iterator("/dev", fs::directory_options::skip_permission_denied)) {
    struct stat st;
    // stat follows links, so an entry that links to a block device serves as well.
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      node = entry.path();
      break;
    }
  }
  if (node.empty()) GTEST_SKIP() << "no block device in /dev";
  // The link's name carries the blank as \x20, the way udev writes it; labelOf must give it back
  // decoded.
  link("by-label/My\\x20Stick", node);
  link("by-label/Dangling", root_ + "/nothing");
  // This plain file and the dangling link lie beside the good link, so the search for a label has
  // to get past entries that lead to no device.
  file("by-label/NotANode", "");

  SystemDeviceQueries queries("/sys", root_ + "/by-label");
  const auto device = queries.deviceOfNode(node);
  ASSERT_TRUE(device);
  EXPECT_EQ(queries.labelOf(*device), "My Stick");
  // A device that no link leads to has an empty label, and so has any device when the label
  // directory does not exist, as the last check shows.
  EXPECT_EQ(queries.labelOf({device->major, device->minor + 100000}), "");
  EXPECT_EQ(queries.deviceOfNode(root_ + "/by-label/NotANode"), std::nullopt);
  EXPECT_EQ(SystemDeviceQueries("/sys", root_ + "/none").labelOf(*device), "");
}

TEST(MountInfoOfThisProcess, HoldsTheRootMount) {
  const auto entries = readMountTable();
  ASSERT_TRUE(entries);
  EXPECT_TRUE(std::any_of(entries->begin(), entries->end(),
                          [](const MountEntry& e) { return e.mountPoint == "/"; }));
}

TEST(MountInfoFile, ReadsAFixtureAsTheSameMountsAsItsText) {
  for (const char* name : {"desktop.txt", "container.txt", "network.txt", "btrfs.txt"}) {
    SCOPED_TRACE(name);
    const auto fromFile =
        readMountTable((std::string(SPANWICK_TEST_DATA) + "/mountinfo/" + name).c_str());
    ASSERT_TRUE(fromFile);
    const auto fromText = parseMountInfo(readFixture(name));
    // The loop indexes both lists by one counter, so their sizes must agree first.
    ASSERT_EQ(fromFile->size(), fromText.size());
    // Keeps the comparison from passing on two empty or nearly empty lists.
    EXPECT_GT(fromText.size(), 10u);
    for (std::size_t i = 0; i < fromText.size(); ++i) {
      EXPECT_EQ((*fromFile)[i].mountId, fromText[i].mountId);
      EXPECT_EQ((*fromFile)[i].mountPoint, fromText[i].mountPoint);
      EXPECT_EQ((*fromFile)[i].source, fromText[i].source);
    }
  }
  // A file that cannot be opened gives no value at all, which a caller can tell from a table
  // without mounts.
  EXPECT_FALSE(readMountTable("/nonexistent/spanwick/mountinfo"));
}

}  // namespace
}  // namespace spanwick::os::posix
