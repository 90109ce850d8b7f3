/*
 * Builds the paths of the settings file, the default help file and the help viewer as plain
 * strings, with "" standing for a help file or viewer that could not be located. The settings path
 * comes from the shell's folder lookup plus fixed subfolders, and asking for it through
 * GetSettingsFile also creates those folders. The help path is read from the current user's
 * registry.
 */
#include "Folders.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <shlobj.h>

namespace brimlore {

namespace {

constexpr int kCommonAppData = 35; // CSIDL_COMMON_APPDATA

using SHGetFolderPathAProc = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

std::string FromShellFolderLibrary() {
    // The error mode belongs to the whole process, so it is changed for this one load and put back
    // before the result is looked at.
    UINT previous = ::SetErrorMode(SEM_NOOPENFILEERRORBOX);
    UniqueModule library(::LoadLibraryA("shfolder.dll"));
    ::SetErrorMode(previous);
    if (!library) return "";
    auto proc = reinterpret_cast<SHGetFolderPathAProc>(
        reinterpret_cast<void*>(::GetProcAddress(library.get(), "SHGetFolderPathA")));
    if (!proc) return "";
    char path[MAX_PATH] = "";
    if (proc(nullptr, kCommonAppData, nullptr, 0, path) != 0) return "";
    return WithBackslash(path);
}

} // namespace

std::string GetShellFolder(int folderId) {
    std::string result;
    LPITEMIDLIST list = nullptr;
    // The shell allocates the item list, so it is freed here even when it has no file system path.
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, folderId, &list)) && list) {
        char path[MAX_PATH] = "";
        if (::SHGetPathFromIDListA(list, path)) result = path;
        ::CoTaskMemFree(list);
    }
    if (result.empty()) result = FromShellFolderLibrary();
    return result;
}

std::string GetSettingsFolder(bool create) {
    std::string folder = WithBackslash(GetShellFolder(kCommonAppData)) + "Vexamo\\Brimlore\\";
    if (create) CreateFolderLevels(folder);
    return folder;
}

// Each backslash ends one level, so a last level without one after it is not created. "C:\A\B\"
// skips "C:", then makes "C:\A" and "C:\A\B", parents first.
void CreateFolderLevels(const std::string& folder) {
    // Each level from the top; levels that exist already are passed over.
    for (size_t at = folder.find('\\', 1); at != std::string::npos;
         at = folder.find('\\', at + 1)) {
        std::string level = folder.substr(0, at);
        if (level.size() == 2 && level[1] == ':') continue; // a drive
        ::CreateDirectoryA(level.c_str(), nullptr);
    }
}

std::string SettingsFileIn(const std::string& folder) {
    return folder + "Brimlore.ini";
}

std::string GetSettingsFile() {
    return SettingsFileIn(GetSettingsFolder(true));
}

std::string GetDefaultHelpFile() {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Borland\\Delphi\\7.0", 0, KEY_READ,
                        &opened) != ERROR_SUCCESS)
        return "";
    UniqueRegKey key(opened);
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key.get(), "RootDir", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw AddinError("Invalid data type for 'RootDir'");
    std::string value(size, '\0');
    if (size && ::RegQueryValueExA(key.get(), "RootDir", nullptr, &type,
                                   reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return "";
    // The stored size usually counts the terminating NUL, which would otherwise sit in the middle
    // of the joined path.
    value.resize(::lstrlenA(value.c_str())); // up to the first NUL
    return WithBackslash(value) + "Help\\d7.hlp";
}

std::string ViewerProgram() {
    char windows[MAX_PATH] = "";
    UINT n = ::GetWindowsDirectoryA(windows, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, and the buffer then holds no path.
    if (n == 0 || n >= MAX_PATH) return "";
    return WithBackslash(windows) + "winhlp32.exe";
}

} // namespace brimlore
