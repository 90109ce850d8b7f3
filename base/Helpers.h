// Small helpers that several subsystems share.
#pragma once

#include <windows.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimlore {

// Removes leading and trailing blanks and control characters.
std::string TrimBlanks(const std::string& text);

// `text` of code page `codePage` (CP_ACP, CP_UTF8, ...) as UTF-16, and back; "" for text that
// does not convert.
std::wstring WideOf(const std::string& text, UINT codePage);
std::string NarrowOf(const std::wstring& wide, UINT codePage);

// Case-insensitive text comes in two kinds, each with its functions here and nowhere else.
// ASCII: names a protocol or a script defines in ASCII (HTTP header names, URL schemes and hosts,
// content types, the stand-in's script words and class names); only A-Z and a-z fold (inline:
// the IDE's stand-in uses them too).
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string AsciiLowered(std::string text) {
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}
inline bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    return true;
}
inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AsciiStartsWithNoCase(a, b);
}

// Code page: text in the ANSI code page that the system or the user names (the profile functions'
// section and key names, file names, menu captions, the settings' placeholders); every letter of
// the code page folds as the system's CharLowerBuffA folds it ("\xC4" and "\xE4" are one
// letter under 1252). The lowered text has as many bytes as the text.
std::string CodePageLowered(std::string text);
bool CodePageEqualNoCase(std::string_view a, std::string_view b);

// Replaces every occurrence of `placeholder` in `text`, ignoring the case of letters as the code
// page folds them; the search goes on after each inserted value. An empty placeholder changes
// nothing.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& placeholder,
                                const std::string& value);

// The unsigned little-endian or big-endian number of `size` bytes (1 to 4) at `at`; the caller
// checks the bounds.
std::uint32_t ReadLittleEndian(const void* at, int size);
inline std::uint32_t ReadLittleEndian(std::string_view bytes, size_t at, int size) {
    return ReadLittleEndian(bytes.data() + at, size);
}
std::uint32_t ReadBigEndian(const void* at, int size);
inline std::uint32_t ReadBigEndian(std::string_view bytes, size_t at, int size) {
    return ReadBigEndian(bytes.data() + at, size);
}

// Milliseconds of the performance counter, for measuring intervals (inline: the IDE's stand-in
// and the benchmarks use it too).
inline double CounterMs() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart / 1000.0;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return t.QuadPart / ticksPerMs;
}

// A FILETIME as one number: 100-ns ticks since 1601, UTC.
inline std::uint64_t FileTimeTicks(const FILETIME& time) {
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}
// Now, and the last-write time of the file at `path` (nullopt when it cannot be read), in the
// same ticks.
std::uint64_t FileTimeNow();
std::optional<std::uint64_t> LastWriteFileTime(const std::string& path);

// The text of a window or control (inline: the IDE's stand-in uses it too).
inline std::string WindowText(HWND hwnd) {
    std::string text(static_cast<size_t>(::GetWindowTextLengthA(hwnd)) + 1, '\0');
    int n = ::GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// The first top-level window of this process of class `className` (and caption `title`, unless
// that is nullptr); nullptr when there is none. Unlike FindWindow, never another process's.
HWND FindOwnWindow(const char* className, const char* title = nullptr);

// The whole of an open file, read from its current position (the start, for a file just
// opened); nullopt when it is larger than `maxBytes` or cannot be read.
std::optional<std::string> ReadOpenFile(HANDLE file, long long maxBytes);

// Appends "\" unless the path already ends in one.
std::string WithBackslash(std::string path);

// Whether `path` names an existing file (not a folder).
bool FileExists(const std::string& path);

} // namespace brimlore
