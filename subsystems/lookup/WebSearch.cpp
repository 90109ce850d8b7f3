#include "WebSearch.h"
#include "Shell.h"
#include "base/Helpers.h"

#include <windows.h>
#include <algorithm>

namespace brimlore {

namespace {

// The topic as it goes into an address: what could end the shell's quoted argument, name an
// environment variable or break the request line is percent-encoded.
std::string EncodeTopic(const std::string& topic) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : topic) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '"' || c == '%' || c == '\\') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string FillIn(const std::string& address, const std::string& encodedTopic) {
    return ReplaceIgnoringCase(address, "[Topic]", encodedTopic);
}

} // namespace

std::string ReplaceTopic(const std::string& address, const std::string& topic) {
    if (!topic.empty()) {
        std::string whole = FillIn(address, EncodeTopic(topic));
        if (whole.size() <= kMaxAddressLength) return whole;
        // Too long for the shell: the longest beginning of the topic that fits.
        size_t fits = 0, tooLong = topic.size();
        while (tooLong - fits > 1) {
            size_t mid = fits + (tooLong - fits) / 2;
            if (FillIn(address, EncodeTopic(topic.substr(0, mid))).size() <= kMaxAddressLength)
                fits = mid;
            else
                tooLong = mid;
        }
        return FillIn(address, EncodeTopic(topic.substr(0, fits)));
    }
    size_t scheme = address.find("//");
    if (scheme == std::string::npos) return address;
    size_t slash = address.find('/', scheme + 2);
    return slash == std::string::npos ? address : address.substr(0, slash + 1);
}

bool SearchAddress(const SettingsFile& settings, const char* section, const std::string& topic,
                   std::string& address) {
    std::string value = settings.ReadString(section, topic.empty() ? "URL1" : "URL", "~");
    if (value == "~") return false;
    address = ReplaceTopic(value, topic);
    return true;
}

void SearchSite(const SettingsFile& settings, const char* section, const std::string& topic) {
    std::string address;
    if (SearchAddress(settings, section, topic, address)) ShellOpen(address, "", SW_SHOWNORMAL);
}

} // namespace brimlore
