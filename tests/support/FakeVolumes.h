#pragma once
// Drives declared as data, for the catalogue and the walk of all fixed
// drives.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Volumes.h"

namespace spanwick::test {

struct FakeDrive {
  std::string root;
  os::DriveKind kind = os::DriveKind::Fixed;
  std::optional<std::int64_t> size = std::int64_t{1000};
  std::u16string label;
};

class FakeVolumes : public os::Volumes {
 public:
  std::vector<FakeDrive> drives;
  bool listFails = false;
  std::vector<std::string> labelQueries;
  os::ErrorMode mode = os::ErrorMode::Default;

  std::optional<std::vector<std::string>> logicalDriveRoots() override {
    if (listFails) return std::nullopt;
    std::vector<std::string> roots;
    for (const auto& d : drives) roots.push_back(d.root);
    return roots;
  }
  os::DriveKind driveType(const std::string& root) override {
    const FakeDrive* d = find(root);
    return d ? d->kind : os::DriveKind::NoRootDir;
  }
  std::optional<std::int64_t> totalBytes(const std::string& root) override {
    const FakeDrive* d = find(root);
    return d ? d->size : std::nullopt;
  }
  std::u16string volumeLabel(const std::string& root) override {
    labelQueries.push_back(root);
    const FakeDrive* d = find(root);
    return d ? d->label : std::u16string();
  }
  os::ErrorMode setErrorMode(os::ErrorMode m) override {
    const os::ErrorMode previous = mode;
    mode = m;
    return previous;
  }

 private:
  const FakeDrive* find(const std::string& root) const {
    for (const auto& d : drives)
      if (d.root == root) return &d;
    return nullptr;
  }
};

}  // namespace spanwick::test
