#pragma once
// The machines behind the mountinfo fixtures (tests/data/mountinfo): which
// block devices are removable, which device nodes exist, which mount points
// are files, which labels the devices carry. Records every path it is asked
// about, so a test can tell that nothing touched a network mount.

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/posix/MountTable.h"

namespace spanwick::test {

inline std::string readMountInfoFixture(const std::string& name) {
  std::ifstream in(std::string(SPANWICK_TEST_DATA) + "/mountinfo/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FakeDeviceQueries : public os::posix::DeviceQueries {
 public:
  using DeviceNumber = os::posix::DeviceNumber;

  std::set<DeviceNumber> removable;
  std::map<std::string, DeviceNumber> nodes;
  std::set<std::string> files;
  std::map<DeviceNumber, std::string> labels;
  std::vector<std::string> pathsAsked;
  std::vector<DeviceNumber> labelsAsked;

  // The devices of the fixture machines: USB sticks 8:17, 8:33, 8:49, a LUKS
  // device on a USB disk 253:0; btrfs on /dev/nvme0n1p3; a container's
  // bound files.
  static FakeDeviceQueries fixtureMachines() {
    FakeDeviceQueries devices;
    devices.removable = {{8, 17}, {8, 33}, {8, 49}, {253, 0}};
    devices.nodes = {{"/dev/nvme0n1p3", {259, 3}}};
    devices.files = {"/etc/hosts", "/etc/hostname", "/etc/resolv.conf"};
    return devices;
  }

  bool isRemovable(DeviceNumber device) override { return removable.count(device) != 0; }
  std::optional<DeviceNumber> deviceOfNode(const std::string& path) override {
    pathsAsked.push_back(path);
    const auto it = nodes.find(path);
    return it == nodes.end() ? std::nullopt : std::optional(it->second);
  }
  bool isDirectory(const std::string& path) override {
    pathsAsked.push_back(path);
    return files.count(path) == 0;
  }
  std::string labelOf(DeviceNumber device) override {
    labelsAsked.push_back(device);
    const auto it = labels.find(device);
    return it == labels.end() ? std::string() : it->second;
  }
};

}  // namespace spanwick::test
