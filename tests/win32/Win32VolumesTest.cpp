// Drives as the Win32 layer reads them. The size queries' deadlines are
// SizeQueries' own (tests/core/os/SizeQueriesTest.cpp).

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "drives/DriveCatalogue.h"
#include "platform/os/NarrowText.h"
#include "platform/os/win32/Win32Volumes.h"

namespace spanwick {
namespace {

using os::DriveKind;
using os::win32::parseDriveStrings;

// The list is given an explicit length because it holds embedded NULs, which would otherwise end
// it after C:\. Three roots of four units each make the 12 passed as the count; the thirteenth
// unit is the NUL that closes the list.
TEST(Win32DriveList, ReadsTheRootsTheSystemWrote) {
  const std::u16string list(u"C:\\\0E:\\\0Z:\\\0\0", 13);
  EXPECT_EQ(parseDriveStrings(list, 12, 129), (std::vector<std::string>{"C:\\", "E:\\", "Z:\\"}));
  // A count of zero has to give no value at all, so that a caller can tell a failure from a
  // machine without drives.
  EXPECT_EQ(parseDriveStrings(std::u16string_view(u"\0", 1), 0, 129), std::nullopt)
      << "a failed call lists nothing";
  EXPECT_EQ(parseDriveStrings(u"", 0, 129), std::nullopt);
}

// The count of 200 exceeds the 129 given as the buffer's size, so it is read as the size needed,
// not as text written, and the empty list is never parsed.
TEST(Win32DriveList, AListLongerThanTheBufferRaisesTheSystemsText) {
  try {
    parseDriveStrings(u"", 200, 129);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message, os::encodeNarrow(os::win32::systemMessage(ERROR_NOT_ENOUGH_MEMORY)));
    EXPECT_FALSE(message.empty());
    // System messages normally end in a full stop and a line break; the text raised must carry
    // neither.
    EXPECT_NE(message.back(), '.');
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST(Win32Volumes, DrivesAsTheSystemReportsThem) {
  os::Volumes& volumes = os::localVolumes();
  const auto roots = volumes.logicalDriveRoots();
  ASSERT_TRUE(roots);
  ASSERT_FALSE(roots->empty());
  char previous = 0;
  for (const std::string& root : *roots) {
    SCOPED_TRACE(root);
    // Asserted, not expected, because the lines below index into the root.
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root.substr(1), ":\\");
    // Strictly greater, so a repeated letter fails as well as one out of order.
    EXPECT_GT(root[0], previous) << "ascending letters";
    previous = root[0];
  }
  // Windows and Wine both have the system drive C:, a fixed disk.
  ASSERT_NE(std::find(roots->begin(), roots->end(), "C:\\"), roots->end());
  EXPECT_EQ(volumes.driveType("C:\\"), DriveKind::Fixed);
  const auto size = volumes.totalBytes("C:\\");
  ASSERT_TRUE(size);
  EXPECT_GT(*size, 0);

  // A letter with no drive: no root, no size.
  char unused = 'Z';
  // Steps down from Z past the letters in use: with C:, D: and Z: present it stops at Y.
  while (unused > 'A' && std::find(roots->begin(), roots->end(), std::string{unused, ':', '\\'}) !=
                             roots->end())
    --unused;
  const std::string none{unused, ':', '\\'};
  EXPECT_EQ(volumes.driveType(none), DriveKind::NoRootDir);
  EXPECT_EQ(volumes.totalBytes(none), std::nullopt);
  EXPECT_EQ(volumes.volumeLabel(none), u"");

  // The catalogue over this machine's drives: C: with its label as read.
  const auto entries = drives::buildDriveCatalogue(volumes, u".", [&](const std::string& root) {
    return volumes.volumeLabel(root);
  });
  const auto c = std::find_if(entries.begin(), entries.end(),
                              [](const drives::DriveEntry& e) { return e.root == "C:\\"; });
  // Stops here when C: is absent, since the iterator is dereferenced below.
  ASSERT_NE(c, entries.end());
  // Only the start is compared, because the size that follows differs between machines. A label of
  // Data gives "C: Data,  Fixed Drive, ".
  const std::u16string head = u"C: " + volumes.volumeLabel("C:\\") + u",  Fixed Drive, ";
  EXPECT_EQ(c->text.substr(0, head.size()), head) << os::encodeNarrow(c->text);
}

TEST(Win32Volumes, ErrorModeIsSetAndTheFormerOneReturned) {
  os::Volumes& volumes = os::localVolumes();
  const os::ErrorMode before = volumes.setErrorMode(os::ErrorMode::FailCriticalErrors);
  EXPECT_TRUE(::GetErrorMode() & SEM_FAILCRITICALERRORS);
  // The error mode belongs to the whole process, so this call does two jobs: it puts the former
  // mode back and shows that the one set above is returned.
  EXPECT_EQ(volumes.setErrorMode(before), os::ErrorMode::FailCriticalErrors);
}

}  // namespace
}  // namespace spanwick
