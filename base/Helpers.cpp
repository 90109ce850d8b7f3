/*
 * Converts, trims, compares and replaces text, assembles integers from bytes, and asks Windows
 * about times, files and windows. The functions keep no state between calls. Comparing and
 * replacing without regard to case both fold through CodePageLowered, so they agree on which
 * letters are the same. Failures come back as an empty string, nullopt, false or nullptr, not as
 * exceptions of this code's own.
 */
#include "Helpers.h"

#include <windows.h>

namespace brimlore {

std::wstring WideOf(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    // This first call only measures. Because the length is passed explicitly, n counts no
    // terminating NUL, and NULs inside the text are converted like other characters.
    int n =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string NarrowOf(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return {};
    int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                          nullptr, nullptr);
    return text;
}

std::string TrimBlanks(const std::string& text) {
    size_t a = 0, b = text.size();
    // Without the cast, a byte such as 0xE4 would be negative where char is signed and would be
    // trimmed as a blank.
    while (a < b && static_cast<unsigned char>(text[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ')
        --b;
    return text.substr(a, b - a);
}

std::string CodePageLowered(std::string text) {
    if (!text.empty()) ::CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool CodePageEqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           CodePageLowered(std::string(a)) == CodePageLowered(std::string(b));
}

std::string ReplaceIgnoringCase(const std::string& text, const std::string& placeholder,
                                const std::string& value) {
    if (placeholder.empty()) return text;
    // Lowering keeps the byte count, so i is the same position in text and in lowered: matches are
    // sought in lowered, while unmatched bytes are copied from text with their case intact.
    const std::string lowered = CodePageLowered(text);
    const std::string wanted = CodePageLowered(placeholder);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Near the end compare sees fewer bytes than wanted has, so a cut-off placeholder does not
        // match and is copied as it stands.
        if (lowered.compare(i, wanted.size(), wanted) == 0) {
            out += value;
            i += wanted.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::uint32_t ReadLittleEndian(const void* at, int size) {
    auto bytes = static_cast<const unsigned char*>(at);
    std::uint32_t value = 0;
    // Starts at the last byte, the most significant: 34 12 gives 0x12, then 0x1234.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

std::uint32_t ReadBigEndian(const void* at, int size) {
    auto bytes = static_cast<const unsigned char*>(at);
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | bytes[i];
    return value;
}

std::uint64_t FileTimeNow() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return FileTimeTicks(now);
}

std::optional<std::uint64_t> LastWriteFileTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return FileTimeTicks(data.ftLastWriteTime);
}

bool FileExists(const std::string& path) {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> ReadOpenFile(HANDLE file, long long maxBytes) {
    LARGE_INTEGER size{};
    // The limit is checked before the buffer is allocated. The size is the whole file's, so a read
    // starting further in comes up short and gives nullopt; an empty file skips ReadFile and gives
    // "".
    if (!::GetFileSizeEx(file, &size) || size.QuadPart > maxBytes) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
         got != bytes.size()))
        return std::nullopt;
    return bytes;
}

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

HWND FindOwnWindow(const char* className, const char* title) {
    const DWORD self = ::GetCurrentProcessId();
    // Passing w back in resumes the search behind the window just rejected, so windows of other
    // processes are stepped over.
    for (HWND w = nullptr; (w = ::FindWindowExA(nullptr, w, className, title)) != nullptr;) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == self) return w;
    }
    return nullptr;
}

} // namespace brimlore
