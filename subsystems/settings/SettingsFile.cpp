/*
 * Serves INI values by one of two routes, depending on whether a phase was handed in. With a
 * phase, reads see its pending writes and new writes wait for its commit; without one, each read
 * asks the profile functions afresh. The integer and boolean forms go through the string ones, so
 * they follow the same route.
 */
#include "SettingsFile.h"
#include "Integers.h"
#include "ProfileSnapshot.h"
#include "ProfileText.h"
#include "SettingsLock.h"
#include "SettingsPhase.h"
#include "base/Helpers.h"

#include <windows.h>
#include <functional>
#include <optional>
#include <vector>

namespace brimlore {

std::string SettingsFile::ReadString(const char* section, const char* key,
                                     const char* fallback) const {
    if (phase_) {
        std::optional<std::string> value = phase_->Value(section, key);
        // The phase reports absence as nullopt, so the fallback is trimmed here to match the
        // direct route; a null one becomes "".
        return value ? *value : FallbackReadOf(fallback ? fallback : "");
    }
    std::vector<char> value = ProfileAnswer(
        [&](char* buffer, DWORD size) {
            return ::GetPrivateProfileStringA(section, key, fallback, buffer, size, path_.c_str());
        },
        1);
    return value.data();
}

int SettingsFile::ReadInteger(const char* section, const char* key, int fallback) const {
    return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

bool SettingsFile::ReadBool(const char* section, const char* key, bool fallback) const {
    // With fallback true, "yes" gives 1 and so true, while "0" gives false.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool SettingsFile::ValueExists(const char* section, const char* key) const {
    if (phase_) return phase_->Exists(section, key);
    // No line holds a line break: the fallback "\n" comes back only for a key that is absent.
    return ReadString(section, key, "\n") != "\n";
}

bool ProfileFoldsEveryLetter() {
    static const bool every = [] {
        // The section is written with byte C4 and looked up with E4, one letter's two cases in
        // Windows-1252; "1" comes back only if the lookup folds them.
        const std::string probe = PrivateFileOf("[\xC4]\r\nk=1\r\n");
        if (probe.empty()) return true; // as Windows folds them
        char value[4] = "";
        ::GetPrivateProfileStringA("\xE4", "k", "", value, sizeof value, probe.c_str());
        ::DeleteFileA(probe.c_str());
        return value[0] == '1';
    }();
    return every;
}

void SettingsFile::WriteString(const char* section, const char* key, const std::string& value) {
    if (phase_) {
        phase_->Write(section, key, value);
        return;
    }
    // Taken before the reading and released after the commit, so no other holder of the lock
    // writes in between.
    SettingsLock lock(path_);
    SettingsPhase write(path_);
    write.Read({});
    write.Write(section, key, value);
    write.Commit();
}

void SettingsFile::WriteInteger(const char* section, const char* key, int value) {
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(const char* section, const char* key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace brimlore
