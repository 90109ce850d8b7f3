#include "ProfileSnapshot.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <algorithm>

namespace brimlore {

namespace {

// The blanks the profile functions trim: ASCII white space, and ^Z (an old end-of-file mark);
// not the no-break space.
bool IsBlank(wchar_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A;
}

// A name the snapshot answers for: not empty, ASCII only, no blank at either end.
bool Answerable(const char* name) {
    if (!name || !*name) return false;
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return !IsBlank(static_cast<unsigned char>(name[0])) &&
           !IsBlank(static_cast<unsigned char>(name[n - 1]));
}

// A name from the file against an ASCII name, ignoring the case of letters.
bool SameName(const std::wstring& stored, const char* name) {
    size_t i = 0;
    for (; name[i]; ++i) {
        if (i >= stored.size() || stored[i] >= 0x80) return false;
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(stored[i]) != lower(static_cast<unsigned char>(name[i]))) return false;
    }
    return i == stored.size();
}

std::wstring UpToNul(const wchar_t* begin, const wchar_t* end) {
    std::wstring text(begin, end);
    text.erase(std::min(text.find(L'\0'), text.size()));
    return text;
}

std::string ToSystemCodePage(const std::wstring& text) {
    if (text.empty()) return "";
    int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                              nullptr, nullptr);
    return out;
}

// One pair of enclosing quotes (single or double) dropped, as a read gives a value back.
template <typename Text> Text WithoutEnclosingQuotes(Text text) {
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

std::optional<ProfileSnapshot> ProfileSnapshot::Of(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return FromBytes("");
        return std::nullopt; // the profile functions say what such a file reads as
    }
    std::optional<std::string> bytes = ReadOpenFile(file.get(), 64ll << 20);
    if (!bytes) return std::nullopt;
    return FromBytes(*bytes);
}

std::optional<ProfileSnapshot> ProfileSnapshot::FromBytes(const std::string& bytes) {
    auto starts = [&bytes](const char* mark) { return bytes.rfind(mark, 0) == 0; };
    if (starts("\xEF\xBB\xBF") || starts("\xFF\xFE") || starts("\xFE\xFF")) return std::nullopt;
    std::wstring text;
    if (!bytes.empty()) {
        int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
        if (n <= 0) return std::nullopt;
        text.resize(n);
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                              n);
    }
    ProfileSnapshot snapshot;
    snapshot.sections_.emplace_back(); // the lines before the first section
    const wchar_t* const end = text.data() + text.size();
    for (const wchar_t* next = text.data(); next < end;) {
        const wchar_t* start = next;
        const wchar_t* stop =
            std::find_if(start, end, [](wchar_t c) { return c == '\n' || c == '\r'; });
        next = stop < end ? stop + 1 : end;
        while (start < stop && IsBlank(*start))
            ++start;
        while (stop > start && IsBlank(stop[-1]))
            --stop;
        if (start == stop) continue;
        if (*start == '[') {
            const wchar_t* close = stop;
            while (close > start && close[-1] != ']')
                --close;
            if (close > start) { // "[name]", anything after the last "]" ignored
                snapshot.sections_.push_back({UpToNul(start + 1, close - 1), {}});
                continue;
            }
            // no "]": an ordinary line
        }
        const wchar_t* equals = std::find(start, stop, L'=');
        const wchar_t* nameEnd = equals;
        while (nameEnd > start && IsBlank(nameEnd[-1]))
            --nameEnd;
        Key key{UpToNul(start, nameEnd), std::nullopt};
        if (equals < stop) {
            const wchar_t* value = equals + 1;
            while (value < stop && IsBlank(*value))
                ++value;
            key.value = UpToNul(value, stop);
        }
        snapshot.sections_.back().keys.push_back(std::move(key));
    }
    return snapshot;
}

const ProfileSnapshot::Section* ProfileSnapshot::Find(const char* section) const {
    for (const Section& s : sections_)
        if (!s.name.empty() && SameName(s.name, section)) return &s; // the first of its name
    return nullptr;
}

std::optional<std::string> ProfileSnapshot::Read(const char* section, const char* key,
                                                 const char* fallback) const {
    if (!Answerable(section) || !Answerable(key)) return std::nullopt;
    if (const Section* s = Find(section))
        for (const Key& k : s->keys)
            if (SameName(k.name, key)) { // the first of its name, with a value or not
                if (k.value) return ToSystemCodePage(WithoutEnclosingQuotes(*k.value));
                break;
            }
    std::string text = fallback ? fallback : "";
    size_t last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? std::min<size_t>(text.size(), 1) : last + 1);
    return WithoutEnclosingQuotes(text);
}

std::optional<bool> ProfileSnapshot::Lists(const char* section, const char* key) const {
    if (!Answerable(section) || !Answerable(key)) return std::nullopt;
    if (const Section* s = Find(section))
        for (const Key& k : s->keys) {
            if (!k.value || (!k.name.empty() && k.name[0] == ';')) continue; // not listed
            if (k.name.empty()) break; // listed as an empty name, which ends the list
            if (SameName(k.name, key)) return true;
        }
    return false;
}

} // namespace brimlore
