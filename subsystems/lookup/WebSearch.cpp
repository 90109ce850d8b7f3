/*
 * Turns a site's stored address and a topic into the address to open, and hands it to the shell.
 * SearchSite asks ShellAddressBound how long the address may be, then SearchAddress reads the
 * setting and lets FillTopic insert the topic, or ReplaceTopic reduce the address to its host when
 * there is no topic. The bound travels down as a parameter, so the text functions do not depend on
 * the running system.
 */
#include "WebSearch.h"
#include "Shell.h"
#include "base/Diagnostics.h"
#include "base/Helpers.h"
#include "base/Url.h"

#include <windows.h>
#include <shlwapi.h>
#include <string_view>

namespace brimlore {

namespace {

std::string FillIn(const std::string& address, const std::string& encodedTopic) {
    return ReplaceIgnoringCase(address, "[Topic]", encodedTopic);
}

} // namespace

size_t AddressBound(bool underWine, const std::string& browserCommand) {
    if (!underWine) return kMaxAddressLength;
    // The address takes the place of "%1", or follows the command after a blank; the buffer keeps
    // a character for its end.
    const bool placeholder = browserCommand.find("%1") != std::string::npos;
    // A placeholder gives its two characters back to the address; without one a blank is added. An
    // 11-character command with "%1" leaves 1023 - 9 = 1014, a 5-character one without it 1023 - 6
    // = 1017. A command that fills the buffer leaves 0.
    const size_t command = placeholder ? browserCommand.size() - 2 : browserCommand.size() + 1;
    const size_t room = kWineCommandLineBuffer - 1;
    return command < room ? room - command : 0; // below kMaxAddressLength
}

size_t ShellAddressBound() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports wine_get_version, which that of Windows does not.
    const bool underWine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
    if (!underWine) return kMaxAddressLength;
    char command[kWineCommandLineBuffer] = "";
    DWORD size = sizeof command;
    if (FAILED(::AssocQueryStringA(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, "http", "open", command,
                                   &size)))
        return AddressBound(true, std::string()); // no handler known: the command is unknown
    return AddressBound(true, command);
}

FilledAddress FillTopic(const std::string& address, const std::string& topic, size_t bound,
                        UINT codePage) {
    FilledAddress filled;
    const std::string bare = FillIn(address, "");
    filled.fits = bare.size() <= bound;
    // The address grows by `copies` times the encoded topic; the topic goes in up to the last
    // whole character that keeps the address within its bound.
    const size_t copies = FillIn(address, "x").size() - bare.size();
    // Nothing is to be inserted. Without a placeholder the whole topic counts as used, so that
    // SearchAddress does not report a cut.
    if (copies == 0 || topic.empty()) {
        filled.address = copies == 0 ? address : bare;
        filled.topicUsed = topic.size();
        return filled;
    }
    std::string encoded;
    while (filled.topicUsed < topic.size()) {
        // The view points into `topic` itself, not into the temporary passed to CharacterLength,
        // so it stays valid for the rest of the step.
        const std::string_view character = std::string_view(topic).substr(
            filled.topicUsed, CharacterLength(topic.substr(filled.topicUsed), codePage));
        // A double-byte character goes whole: encoding its trail byte alone would break it.
        std::string piece = character.size() == 2 ? std::string(character)
                                                  : PercentEncode(character, UrlPart::QueryValue);
        if (bare.size() + copies * (encoded.size() + piece.size()) > bound) break;
        encoded += piece;
        // Advances by the topic's raw bytes, while `encoded` grows by the escaped length.
        filled.topicUsed += character.size();
    }
    // The topic is not empty here, so zero means that its first character did not fit.
    if (filled.topicUsed == 0) filled.fits = false;
    filled.address = FillIn(address, encoded);
    return filled;
}

std::string ReplaceTopic(const std::string& address, const std::string& topic, UINT codePage) {
    if (!topic.empty()) return FillTopic(address, topic, kMaxAddressLength, codePage).address;
    size_t scheme = address.find("//");
    if (scheme == std::string::npos) return address;
    size_t slash = address.find('/', scheme + 2);
    return slash == std::string::npos ? address : address.substr(0, slash + 1);
}

bool SearchAddress(const SettingsFile& settings, const char* section, const std::string& topic,
                   std::string& address, size_t bound) {
    std::string value = settings.ReadString(section, topic.empty() ? "URL1" : "URL", "~");
    // "~" is the default for a missing key, so a stored "~" counts as missing too; `address` is
    // left untouched.
    if (value == "~") return false;
    bool fits = true;
    if (topic.empty()) {
        address = ReplaceTopic(value, topic);
        // ReplaceTopic knows nothing of `bound`, so the length is tested here.
        fits = address.size() <= bound;
    } else {
        FilledAddress filled = FillTopic(value, topic, bound);
        fits = filled.fits;
        if (fits && filled.topicUsed < topic.size())
            Trace("web lookup", std::string(section) + ": the topic is cut after " +
                                    std::to_string(filled.topicUsed) + " of its " +
                                    std::to_string(topic.size()) +
                                    " bytes, so that the address stays within " +
                                    std::to_string(bound) + " characters");
        address = std::move(filled.address);
    }
    if (!fits) {
        Trace("web lookup", std::string(section) + ": the address is longer than " +
                                std::to_string(bound) + " characters by itself; nothing is opened");
        address.clear();
    }
    return fits;
}

void SearchSite(const SettingsFile& settings, const char* section, const std::string& topic) {
    std::string address;
    if (SearchAddress(settings, section, topic, address, ShellAddressBound()))
        ShellOpen(address, "", SW_SHOWNORMAL);
}

} // namespace brimlore
