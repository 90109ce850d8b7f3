#include "ProfileText.h"
#include "base/Helpers.h"

#include <windows.h>
#include <algorithm>
#include <map>

namespace brimlore {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string Trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// The system is asked only about names beyond ASCII: an ASCII name folds the same both ways.
std::string LowerName(std::string s) {
    const bool ascii = std::all_of(s.begin(), s.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || !ProfileFoldsEveryLetter() ? AsciiLowered(std::move(s))
                                               : CodePageLowered(std::move(s));
}

// A name or value as the profile functions hold it: a C string, ending at its first NUL.
std::string UpToNul(std::string s) {
    // Without a NUL, find gives npos, and erase(npos) would throw; the minimum turns it into the
    // size, which erases nothing.
    s.erase(std::min(s.find('\0'), s.size()));
    return s;
}

// One pair of enclosing quotes (single or double) dropped.
std::string WithoutEnclosingQuotes(std::string s) {
    // The size test keeps a lone quote as it is, since it would otherwise count as both ends of a
    // pair.
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0])
        return s.substr(1, s.size() - 2);
    return s;
}

// The section a line opens; nullopt for any other line.
std::optional<std::string> SectionOf(const std::string& text) {
    std::string line = Trim(text);
    if (line.empty() || line[0] != '[') return std::nullopt;
    // The last "]" counts: "[a]b] x" opens the section "a]b". "[]" opens a section too, one with
    // an empty name.
    size_t close = line.rfind(']');
    if (close == std::string::npos || close == 0) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyParts {
    std::string name;
    std::optional<std::string> value; // nullopt: no "="
};

KeyParts KeyOf(const std::string& text) {
    std::string line = Trim(text);
    // Only the first "=" divides the line: "a = b=c" is the name "a" with the value "b=c", and
    // "=v" has an empty name.
    size_t equals = line.find('=');
    if (equals == std::string::npos) return {line, std::nullopt};
    return {Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

size_t UnitSize(ProfileText::Encoding e) {
    return e == ProfileText::Encoding::Utf16Le || e == ProfileText::Encoding::Utf16Be ? 2 : 1;
}

// The code of the unit at `at`.
unsigned UnitAt(const std::string& bytes, size_t at, ProfileText::Encoding e) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // spoil the combined code. The caller must make sure that a whole unit lies at `at`.
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (e == ProfileText::Encoding::Utf16Le) return b(at) | b(at + 1) << 8;
    if (e == ProfileText::Encoding::Utf16Be) return b(at) << 8 | b(at + 1);
    return b(at);
}

std::string Encode(const std::string& ansi, ProfileText::Encoding e) {
    switch (e) {
    case ProfileText::Encoding::Ansi:
        return ansi;
    case ProfileText::Encoding::Utf8:
        return NarrowOf(WideOf(ansi, CP_ACP), CP_UTF8);
    default: {
        std::string out;
        for (wchar_t c : WideOf(ansi, CP_ACP)) {
            // The letter A (0x0041) is written as 41 00 in little-endian order and as 00 41 in
            // big-endian order.
            char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8 & 0xFF);
            out += e == ProfileText::Encoding::Utf16Le ? low : high;
            out += e == ProfileText::Encoding::Utf16Le ? high : low;
        }
        return out;
    }
    }
}

// Used for reading a line only. A character that the system code page lacks cannot survive this,
// which is why a line's raw bytes are kept and never rebuilt from its text unless the line is
// edited.
std::string Decode(const std::string& raw, ProfileText::Encoding e) {
    switch (e) {
    case ProfileText::Encoding::Ansi:
        return raw;
    case ProfileText::Encoding::Utf8:
        return NarrowOf(WideOf(raw, CP_UTF8), CP_ACP);
    default: {
        std::wstring wide;
        // The loop's bound leaves out an odd last byte, which has no partner to form a unit with.
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            wide += static_cast<wchar_t>(UnitAt(raw, i, e));
        return NarrowOf(wide, CP_ACP);
    }
    }
}

} // namespace

std::string ProfileNameKey(const std::string& name) {
    return LowerName(Trim(name));
}

void ProfileText::AddByteOrderMark() {
    if (LacksByteOrderMark()) bom_ = "\xFF\xFE";
}

std::string ReadBackOf(const std::string& value) {
    // The blanks go before the cut at the NUL, so a blank standing just before a NUL inside the
    // value stays. Quotes go last, so blanks inside them are kept.
    return WithoutEnclosingQuotes(UpToNul(Trim(value)));
}

std::string FallbackReadOf(const std::string& fallback) {
    std::string read = UpToNul(fallback);
    size_t end = read.size();
    while (end > 1 && read[end - 1] == ' ') // a fallback of spaces only keeps its first
        --end;
    read.erase(end);
    return WithoutEnclosingQuotes(read);
}

ProfileText ProfileText::Parse(const std::string& bytes) {
    ProfileText t;
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE)
        t.encoding_ = Encoding::Utf16Le, t.bom_ = bytes.substr(0, 2);
    else if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF)
        t.encoding_ = Encoding::Utf16Be, t.bom_ = bytes.substr(0, 2);
    else if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        t.encoding_ = Encoding::Utf8, t.bom_ = bytes.substr(0, 3);
    else if (bytes.size() >= 2 && bytes.size() % 2 == 0 && b(0) != 0 && b(0) < 0x80 && b(1) == 0)
        t.encoding_ = Encoding::Utf16Le; // no byte-order mark, an ASCII character first
    const size_t unit = UnitSize(t.encoding_);
    size_t at = t.bom_.size(), start = at;
    // Rounded down to whole units, so that UnitAt stays inside the bytes: with a two-byte mark and
    // 7 bytes in all, the scan ends at 6.
    const size_t end = bytes.size() - (bytes.size() - at) % unit;
    // Closes the line that began at `start` and moves `start` past its line end. Every byte after
    // the mark thus lands in one line's raw or end, and Bytes() can give back exactly what was
    // parsed.
    auto add = [&](size_t contentEnd, size_t lineEnd) {
        Line line;
        line.raw = bytes.substr(start, contentEnd - start);
        line.end = bytes.substr(contentEnd, lineEnd - contentEnd);
        line.text = Decode(line.raw, t.encoding_);
        Classify(line);
        t.lines_.push_back(std::move(line));
        start = lineEnd;
    };
    for (; at < end; at += unit) {
        const unsigned c = UnitAt(bytes, at, t.encoding_);
        if (c == '\n') {
            add(at, at + unit);
        } else if (c == '\r') {
            const bool crLf = at + unit < end && UnitAt(bytes, at + unit, t.encoding_) == '\n';
            add(at, at + (crLf ? 2 : 1) * unit);
            // Steps over the LF already taken into this line's end; otherwise the loop would meet
            // it again and end another line there. In "a\r\nb" the CR is at 1, the line end covers
            // 1 and 2, and the scan goes on at 3.
            if (crLf) at += unit;
        }
    }
    if (start < bytes.size()) add(bytes.size(), bytes.size()); // an odd byte stays with it
    return t;
}

std::string ProfileText::Bytes() const {
    std::string out = bom_;
    for (const Line& line : lines_)
        out += line.raw + line.end;
    return out;
}

// Derives the name and value from `text` alone, so it must run again whenever the text changes.
// The section test comes first: "[a]=b" opens the section "a" and is no key. A comment such as
// ";x=1" is held as a key named ";x".
void ProfileText::Classify(Line& line) {
    if (std::optional<std::string> section = SectionOf(line.text)) {
        line.opensSection = true;
        line.name = LowerName(UpToNul(*section));
        line.value.reset();
        return;
    }
    KeyParts parts = KeyOf(line.text);
    line.opensSection = false;
    line.name = LowerName(UpToNul(parts.name));
    line.value.reset();
    if (parts.value) line.value = UpToNul(*parts.value);
}

int ProfileText::SectionLine(const std::string& section) const {
    const std::string name = LowerName(Trim(section));
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].opensSection && lines_[i].name == name) return static_cast<int>(i);
    return -1;
}

// Stops at the next section line, so keys in a later section of the same name are not found. A
// line without "=" matches as well: with "a" above "a=1" the first is found, and Value gives
// nullopt.
int ProfileText::KeyLine(const std::string& section, const std::string& key) const {
    const int header = SectionLine(section);
    if (header < 0) return -1;
    const std::string name = LowerName(Trim(key));
    // Blank lines are held with an empty name, so an empty key would match one of them.
    if (name.empty()) return -1;
    for (size_t i = header + 1; i < lines_.size() && !lines_[i].opensSection; ++i)
        if (lines_[i].name == name) return static_cast<int>(i);
    return -1;
}

std::optional<std::string> ProfileText::Value(const std::string& section,
                                              const std::string& key) const {
    int at = KeyLine(section, key);
    if (at < 0 || !lines_[at].value) return std::nullopt;
    return ReadBackOf(*lines_[at].value);
}

// Does not go through KeyLine, because a listing passes over lines without "=": with "a" above
// "a=1" this is true although Value gives nullopt.
bool ProfileText::HasKey(const std::string& section, const std::string& key) const {
    const int header = SectionLine(section);
    if (header < 0) return false;
    const std::string name = LowerName(UpToNul(key)); // compared as given, blanks and all
    for (size_t i = header + 1; i < lines_.size() && !lines_[i].opensSection; ++i) {
        const Line& line = lines_[i];
        if (!line.value) continue;                               // blank, or without "="
        if (!line.name.empty() && line.name[0] == ';') continue; // a comment
        if (line.name.empty()) return false;                     // an empty name ends the listing
        if (line.name == name) return true;
    }
    return false;
}

std::string ProfileText::NewLineEnd() const {
    for (const Line& line : lines_)
        if (!line.end.empty()) return line.end;
    // Existing line ends are already bytes in the text's encoding; this default has to be encoded
    // first, as 0D 00 0A 00 in little-endian UTF-16.
    return Encode("\r\n", encoding_);
}

ProfileText::Line ProfileText::MakeLine(const std::string& text) const {
    Line line;
    line.raw = Encode(text, encoding_);
    line.end = NewLineEnd();
    line.text = text;
    Classify(line);
    return line;
}

void ProfileText::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
    // The profile functions drop the blanks before a value written.
    size_t first = 0;
    while (first < value.size() && IsBlank(value[first]))
        ++first;
    const std::string stored = value.substr(first);
    const std::string name = Trim(key);
    if (int at = KeyLine(section, key); at >= 0) {
        if (lines_[at].value && *lines_[at].value == stored) return;      // nothing changes
        Line line = MakeLine(KeyOf(lines_[at].text).name + "=" + stored); // the name it has there
        line.end = lines_[at].end;
        lines_[at] = std::move(line);
        return;
    }
    const std::string end = NewLineEnd();
    int header = SectionLine(section);
    if (header < 0) {
        std::string opening(1, '[');
        opening += Trim(section);
        opening += ']';
        Append({opening, name + "=" + stored});
        return;
    }
    size_t after = static_cast<size_t>(header); // the section's last line that is not blank
    for (size_t i = header + 1; i < lines_.size() && !lines_[i].opensSection; ++i)
        if (!Trim(lines_[i].text).empty()) after = i;
    if (lines_[after].end.empty()) lines_[after].end = end;
    Line line = MakeLine(name + "=" + stored);
    // A lone CR before a line that starts with LF would make one CR LF of the two.
    const std::string cr = Encode("\r", encoding_), lf = Encode("\n", encoding_);
    if (line.end == cr && after + 1 < lines_.size() && lines_[after + 1].raw.empty() &&
        lines_[after + 1].end == lf)
        line.end = cr + lf;
    lines_.insert(lines_.begin() + static_cast<long>(after) + 1, std::move(line));
}

bool ProfileText::HasCommentLine() const {
    // Tests the text untrimmed, so a ";" after leading blanks does not count here.
    for (const Line& line : lines_)
        if (!line.text.empty() && line.text[0] == ';') return true;
    return false;
}

void ProfileText::Append(const std::vector<std::string>& lines) {
    const std::string end = NewLineEnd();
    // The end is given before anything is added, or the first new line would join the old last
    // one. In an empty text there is no line to end.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
    for (const std::string& text : lines)
        lines_.push_back(MakeLine(text));
}

bool KeepsTheFile(const ProfileText& before, const ProfileText& after,
                  const std::vector<ProfileWrite>& writes) {
    const auto& old = before.Lines();
    const auto& now = after.Lines();
    const bool markAdded = before.LacksByteOrderMark() && after.ByteOrderMark() == "\xFF\xFE";
    if (!old.empty() && (before.TextEncoding() != after.TextEncoding() ||
                         (before.ByteOrderMark() != after.ByteOrderMark() && !markAdded)))
        return false;
    std::vector<bool> written(old.size(), false);
    std::map<std::pair<std::string, std::string>, std::string> last; // lower-case names
    for (const ProfileWrite& w : writes) {
        if (int at = before.KeyLine(w.section, w.key); at >= 0) written[at] = true;
        last[{ProfileNameKey(w.section), ProfileNameKey(w.key)}] = w.value;
    }
    size_t j = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        if (written[i]) continue;
        const bool lastWithoutEnd = i + 1 == old.size() && old[i].end.empty();
        while (j < now.size() &&
               !(now[j].raw == old[i].raw && (now[j].end == old[i].end || lastWithoutEnd)))
            ++j;
        if (j == now.size()) return false;
        ++j;
    }
    for (const ProfileWrite& w : writes) {
        const std::string& value = last[{ProfileNameKey(w.section), ProfileNameKey(w.key)}];
        if (after.Value(w.section, w.key) != ReadBackOf(value)) return false;
    }
    return true;
}

} // namespace brimlore
