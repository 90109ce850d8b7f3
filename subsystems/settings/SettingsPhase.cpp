#include "SettingsPhase.h"
#include "Sections.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"

#include <windows.h>

namespace brimlore {

namespace {

// How often the reading runs again on a file that another program changed meanwhile.
constexpr int kRereadings = 3;

// The whole file, read with every sharing (another program may hold it); "" for a missing one;
// nullopt when it cannot be read.
std::optional<std::string> ReadShared(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
        return std::nullopt;
    }
    return ReadOpenFile(file.get(), 0x7FFFFFFF);
}

// Whether the file can be written. Some profile implementations report success for a file they
// could not save; a read-only file, or one that cannot be opened for writing, is refused here.
// A missing file is made (empty), as the first write would make it.
bool Writable(const std::string& path) {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    UniqueFile probe(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(probe);
}

bool SameKey(const ProfileWrite& w, const std::string& section, const std::string& key) {
    return CodePageEqualNoCase(TrimBlanks(w.key), TrimBlanks(key)) &&
           CodePageEqualNoCase(TrimBlanks(w.section), TrimBlanks(section));
}

const ProfileWrite* LastOf(const std::vector<ProfileWrite>& writes, const std::string& section,
                           const std::string& key) {
    for (auto w = writes.rbegin(); w != writes.rend(); ++w)
        if (SameKey(*w, section, key)) return &*w;
    return nullptr;
}

// Traces `what` as a failure the phase swallows.
void Trace(const std::string& what) {
    try {
        throw AddinError(what);
    } catch (...) {
        TraceCaughtException("settings file");
    }
}

} // namespace

namespace {
SettingsPhase::StepHook& ConstructionHookSlot() {
    static SettingsPhase::StepHook hook;
    return hook;
}
} // namespace

void SetConstructionStepHook(SettingsPhase::StepHook hook) {
    ConstructionHookSlot() = std::move(hook);
}

const SettingsPhase::StepHook& ConstructionStepHook() {
    return ConstructionHookSlot();
}

std::vector<std::string> AddinFileNames() {
    std::vector<std::string> names{"Brimlore.ini", kHelpImageFile};
    for (const WebSite* site : kWebSites)
        names.push_back(site->imageFile);
    return names;
}

void SettingsPhase::Take(std::string bytes) {
    bytes_ = std::move(bytes);
    text_ = ProfileText::Parse(bytes_);
}

void SettingsPhase::RunReading() {
    readWrites_.clear();
    if (!reading_) return;
    inReading_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inReading_};
    SettingsFile settings = File();
    reading_(settings);
}

void SettingsPhase::Read(const Reading& reading) {
    Take(ReadShared(path_).value_or(std::string()));
    reading_ = reading;
    RunReading();
}

void SettingsPhase::Step(WriteStep step) const {
    if (step_) step_(step);
}

void SettingsPhase::Write(const std::string& section, const std::string& key,
                          const std::string& value) {
    if (done_ || (Writes() == 0 && !Writable(path_)))
        throw AddinError("Unable to write to " + path_);
    (inReading_ ? readWrites_ : lateWrites_).push_back({section, key, value});
}

std::optional<std::string> SettingsPhase::Value(const std::string& section,
                                                const std::string& key) const {
    const ProfileWrite* w = LastOf(lateWrites_, section, key);
    if (!w) w = LastOf(readWrites_, section, key);
    if (w) return ReadBackOf(w->value);
    return text_.Value(section, key);
}

bool SettingsPhase::Exists(const std::string& section, const std::string& key) const {
    return LastOf(lateWrites_, section, key) || LastOf(readWrites_, section, key) ||
           text_.HasKey(section, key);
}

std::vector<ProfileWrite> SettingsPhase::AllWrites() const {
    std::vector<ProfileWrite> all = readWrites_;
    all.insert(all.end(), lateWrites_.begin(), lateWrites_.end());
    return all;
}

void SettingsPhase::Commit(const TextEdit& lastEdit) {
    if (done_ || Writes() == 0) return;
    Step(WriteStep::Begun);
    const AddinError failed("Unable to write to " + path_);
    if (!Writable(path_)) {
        done_ = true;
        throw failed;
    }
    // The writes go only over the file as the reading saw it.
    for (int round = 0;; ++round) {
        std::optional<std::string> now = ReadShared(path_);
        if (!now) {
            done_ = true;
            throw failed;
        }
        if (*now == bytes_) break;
        if (round == kRereadings) {
            done_ = true;
            Trace("the file kept changing while it was read; nothing written");
            return;
        }
        Take(std::move(*now));
        RunReading();
    }
    done_ = true;
    const std::vector<ProfileWrite> writes = AllWrites();
    ProfileText text = text_;
    for (const ProfileWrite& w : writes)
        text.Set(w.section, w.key, w.value);
    if (lastEdit) {
        ProfileText keys = text;
        try {
            lastEdit(text);
            Step(WriteStep::Commented);
        } catch (...) {
            TraceCaughtException("settings file, last edit");
            text = std::move(keys); // the keys are written all the same
        }
    }
    if (!KeepsTheFile(text_, text, writes)) {
        Trace("the new text would not keep every line of the file; nothing written");
        return;
    }
    Step(WriteStep::Checked);
    const std::string bytes = text.Bytes();
    if (bytes == bytes_) return; // every value written stands there already
    ReplaceOptions options;
    options.inPlaceWhenHeld = true; // as the profile functions would write it
    options.step = [this](ReplaceStep step) {
        Step(step == ReplaceStep::Copied    ? WriteStep::Copied
             : step == ReplaceStep::Flushed ? WriteStep::Flushed
                                            : WriteStep::Renamed);
    };
    if (!ReplaceSharedFile(path_, bytes, options)) throw failed;
}

} // namespace brimlore
