// The text of a settings file as the profile functions see it, read and edited line by line so
// that every line a write does not touch stays byte for byte: its encoding, its line ends, its
// comments and blank lines. Pure logic on bytes in memory; nothing here touches a file.
//
// The rules are the profile functions' own: a line ends at CR LF, LF or a lone CR; blanks
// around a line do not count; a line that starts with "[" and holds a "]" opens the
// section named between the "[" and the last "]"; any other line holds a key, its name before
// the first "=" and its value after it, blanks around both dropped (a line without "=" is a key
// without a value, and one starting with ";" a comment). A name or value ends at its first NUL.
// Names match as ProfileNameKey matches them; a read finds the first section of the name and in
// it the first key of the name. What a key holds is the system's to say (SettingsPhase asks the
// profile functions); these rules place the lines of a write.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brimlore {

class ProfileText {
  public:
    enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

    // The text of `bytes`: UTF-16 with its byte-order mark, or without one when its first
    // character is ASCII; UTF-8 with its byte-order mark; anything else 8-bit ANSI.
    static ProfileText Parse(const std::string& bytes);
    // The bytes of the text: every line as it was but those edited.
    std::string Bytes() const;
    Encoding TextEncoding() const { return encoding_; }
    const std::string& ByteOrderMark() const { return bom_; }
    // Whether the text is UTF-16 without its byte-order mark, and gives it the mark.
    bool LacksByteOrderMark() const { return encoding_ == Encoding::Utf16Le && bom_.empty(); }
    void AddByteOrderMark();

    // The value of the key as a read gives it (one pair of enclosing quotes dropped); nullopt
    // when the key is absent or has no "=".
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    // Whether the section's listing of its keys names the key, whatever its value: the listing
    // of the first section of the name, in which blank lines, comments and lines without "="
    // list nothing and a line with an empty name ("=value") ends the list. The key's name is
    // compared as given, blanks around it included.
    bool HasKey(const std::string& section, const std::string& key) const;
    // Writes the key's line as a write of the profile functions would: the key's own line
    // replaced (under the name it has there) when its value differs, a new line after the
    // section's last line that is not blank, or a new section at the end of the text. New lines
    // end as the text's first line does (CR LF in a text without one).
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // Whether a line starts with ";".
    bool HasCommentLine() const;
    // Appends `lines` (ANSI) at the end of the text.
    void Append(const std::vector<std::string>& lines);

    struct Line {
        std::string raw;  // the line's bytes, in the text's encoding, without its end
        std::string end;  // its line end's bytes ("" for a last line without one)
        std::string text; // the line in ANSI, as the rules read it
        // What the rules read in it: a section's name or a key's name (in lower case, "" for a
        // blank line) and a key's value (nullopt without "=").
        bool opensSection = false;
        std::string name;
        std::optional<std::string> value;
    };
    const std::vector<Line>& Lines() const { return lines_; }
    // The place of the line that a read of the key finds; -1 when there is none.
    int KeyLine(const std::string& section, const std::string& key) const;

  private:
    int SectionLine(const std::string& section) const; // -1: none; lines_.size(): the nameless
    Line MakeLine(const std::string& text) const;
    static void Classify(Line& line);
    std::string NewLineEnd() const;

    Encoding encoding_ = Encoding::Ansi;
    std::string bom_;
    std::vector<Line> lines_;
};

// The one match of section and key names wherever the add-in compares them itself: blanks around
// the name dropped, then its letters folded as the system's profile functions fold them (ASCII
// letters only, or every letter of the code page: asked of the functions once per process).
std::string ProfileNameKey(const std::string& name);
// The system's answer to that question (SettingsFile.cpp, where the profile functions are).
bool ProfileFoldsEveryLetter();

// What a read gives back of a value written: blanks around it and one pair of enclosing quotes
// dropped, and nothing from its first NUL on.
std::string ReadBackOf(const std::string& value);
// What a read of an absent key gives back of its fallback: its trailing spaces dropped (a
// fallback of spaces only keeps one) and then one pair of enclosing quotes.
std::string FallbackReadOf(const std::string& fallback);

struct ProfileWrite {
    std::string section, key, value;
};

// Whether `after` is `before` with `writes` made: the same encoding (a byte-order mark may have
// been added to UTF-16 without one); every line of `before`, in
// its order and byte for byte with its line end, but for the lines of the keys written (a last
// line without an end may have gained one); every key written read back with its last value.
// Lines may have been added. A text cut short fails this.
bool KeepsTheFile(const ProfileText& before, const ProfileText& after,
                  const std::vector<ProfileWrite>& writes);

} // namespace brimlore
