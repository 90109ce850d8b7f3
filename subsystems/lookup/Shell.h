// Requests to the Windows shell: programs and addresses are handed over and never waited for.
#pragma once

#include "base/UniqueHandle.h"

#include <string>

namespace brimlore {

// Asks the shell to open `file` ("open", no working folder, no owner window); the outcome is
// not examined.
void ShellOpen(const std::string& file, const std::string& parameters, int show);

// The help viewer that the last old-help lookup started, so that the next lookup, and the
// expert's end, can close it instead of leaving a pile of viewer windows.
class HelpViewer {
  public:
    // The most a Close takes, in milliseconds, however many windows the viewer has.
    static constexpr unsigned kCloseBound = 3000;
    // Starts ViewerProgram (settings/Folders.h) with `parameters` (never a viewer of the working
    // folder or the search path); the outcome is not examined.
    void Start(const std::string& parameters);
    // Sends the viewer's windows WM_CLOSE and forgets the viewer. Sent while kCloseBound lasts,
    // posted to the windows left after that or that do not answer in time.
    void Close();

  private:
    UniqueKernelHandle process_;
};

} // namespace brimlore
