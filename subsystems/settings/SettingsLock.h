// The lock that serializes writes to the settings file and the icon cache across processes.
#pragma once

#include "base/UniqueHandle.h"

#include <string>

namespace brimlore {

// Serializes writes to the settings file and the icon cache across processes (two IDEs
// starting at once): a named mutex of the add-in's own, held while the object lives and taken
// again freely by the thread that holds it. The wait is bounded; when it runs out the
// constructor fails with "Unable to write to PATH".
class SettingsLock {
  public:
    explicit SettingsLock(const std::string& path);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

  private:
    UniqueKernelHandle mutex_;
};

} // namespace brimlore
