#include "WebSearch.h"
#include "Shell.h"
#include "base/Helpers.h"
#include "base/Url.h"

#include <windows.h>
#include <string_view>

namespace brimlore {

namespace {

std::string FillIn(const std::string& address, const std::string& encodedTopic) {
    return ReplaceIgnoringCase(address, "[Topic]", encodedTopic);
}

} // namespace

std::string ReplaceTopic(const std::string& address, const std::string& topic, UINT codePage) {
    if (!topic.empty()) {
        // The address grows by `copies` times the encoded topic; the topic goes in up to the
        // last whole character that keeps the address within its bound.
        const size_t bare = FillIn(address, "").size();
        const size_t copies = FillIn(address, "x").size() - bare;
        if (copies == 0) return address;
        std::string encoded;
        for (size_t at = 0; at < topic.size();) {
            const std::string_view character =
                std::string_view(topic).substr(at, CharacterLength(topic.substr(at), codePage));
            // A double-byte character goes whole: encoding its trail byte alone would break it.
            std::string piece = character.size() == 2
                                    ? std::string(character)
                                    : PercentEncode(character, UrlPart::QueryValue);
            if (bare + copies * (encoded.size() + piece.size()) > kMaxAddressLength) break;
            encoded += piece;
            at += character.size();
        }
        return FillIn(address, encoded);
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
