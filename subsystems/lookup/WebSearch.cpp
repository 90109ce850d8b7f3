#include "WebSearch.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/SettingsFile.h"
#include "Shell.h"

#include <algorithm>
#include <windows.h>

namespace brimlore {

namespace {

constexpr char kPlaceholder[] = "[topic]";
constexpr size_t kPlaceholderLength = sizeof kPlaceholder - 1;

// Whether "[Topic]", in any letter case, starts at `at`.
bool PlaceholderAt(const std::string& s, size_t at) {
    if (s.size() - at < kPlaceholderLength) return false;
    char lower[kPlaceholderLength];
    s.copy(lower, kPlaceholderLength, at);
    ::CharLowerBuffA(lower, kPlaceholderLength);
    return std::equal(lower, lower + kPlaceholderLength, kPlaceholder);
}

} // namespace

std::string ReplaceTopic(const std::string& address, const std::string& topic) {
    if (!topic.empty()) {
        std::string out;
        for (size_t i = 0; i < address.size();) {
            if (PlaceholderAt(address, i)) {
                out += topic;
                i += kPlaceholderLength;
            } else {
                out += address[i++];
            }
        }
        return out;
    }
    size_t scheme = address.find("//");
    if (scheme == std::string::npos) return address;
    size_t slash = address.find('/', scheme + 2);
    return slash == std::string::npos ? address : address.substr(0, slash + 1);
}

bool SearchAddress(const char* section, const std::string& topic, std::string& address) {
    std::string value =
        SettingsFile(GetSettingsFile()).ReadString(section, topic.empty() ? "URL1" : "URL", "~");
    if (value == "~") return false;
    address = ReplaceTopic(value, topic);
    return true;
}

void SearchSite(const char* section, const std::string& topic) {
    std::string address;
    if (SearchAddress(section, topic, address)) ShellOpen(address, "", SW_SHOWNORMAL);
}

} // namespace brimlore
