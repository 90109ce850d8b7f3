// The common dialog that asks for a file to open.
#pragma once

#include <windows.h>

#include <commdlg.h>
#include <optional>
#include <string>
#include <vector>

namespace brimlore {

// Asks for a file to open with the common Open dialog, owned by `owner`. `filter` is as
// OPENFILENAME takes it (pairs of texts, ended by an empty one); a null `title` keeps the
// dialog's own; `start` is the file name it shows first; `capacity` is the size of the name's
// buffer, its ending NUL included. Empty when the user cancels or the dialog fails.
inline std::optional<std::string> AskForFileToOpen(HWND owner, const char* filter,
                                                   const char* title, DWORD flags,
                                                   const std::string& start = "",
                                                   size_t capacity = MAX_PATH) {
    std::vector<char> file(capacity, '\0');
    start.copy(file.data(), file.size() - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    if (!::GetOpenFileNameA(&ofn)) return std::nullopt;
    return std::string(file.data());
}

} // namespace brimlore
