#include "SettingsPhase.h"
#include "ProfileSnapshot.h"
#include "Sections.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"

#include <windows.h>

namespace brimlore {

namespace {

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
    return RetriedWhileHeld([&path] {
        UniqueFile probe(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(probe);
    });
}

bool SameKey(const ProfileWrite& w, const std::string& section, const std::string& key) {
    return ProfileNameKey(w.key) == ProfileNameKey(key) &&
           ProfileNameKey(w.section) == ProfileNameKey(section);
}

const ProfileWrite* LastOf(const std::vector<ProfileWrite>& writes, const std::string& section,
                           const std::string& key) {
    for (auto w = writes.rbegin(); w != writes.rend(); ++w)
        if (SameKey(*w, section, key)) return &*w;
    return nullptr;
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

SettingsPhase::~SettingsPhase() = default;

void SettingsPhase::Take(std::string bytes) {
    bytes_ = std::move(bytes);
    text_ = ProfileText::Parse(bytes_);
    markDue_ = text_.LacksByteOrderMark();
    if (markDue_) text_.AddByteOrderMark();
    snapshot_ = std::make_unique<ProfileSnapshot>(text_.Bytes());
    answers_.clear();
}

std::optional<std::string> SettingsPhase::ReadingValue(const std::string& section,
                                                       const std::string& key) const {
    if (!snapshot_ || !snapshot_->Usable()) return text_.Value(section, key); // the text's rules
    auto [at, added] = answers_.try_emplace({section, key});
    if (added) at->second = snapshot_->Value(section, key);
    return at->second;
}

bool SettingsPhase::ReadsAsWritten(const std::string& bytes,
                                   const std::vector<ProfileWrite>& writes) const {
    ProfileSnapshot after(bytes);
    if (!after.Usable()) return true; // the text's own rules judged it (KeepsTheFile)
    for (const ProfileWrite& w : writes)
        if (after.Value(w.section, w.key) != ReadBackOf(LastOf(writes, w.section, w.key)->value))
            return false;
    for (const auto& [name, value] : answers_)
        if (!LastOf(writes, name.first, name.second) &&
            after.Value(name.first, name.second) != value)
            return false;
    return true;
}

void SettingsPhase::RunReading() {
    readWrites_.clear();
    if (!reading_) return;
    inReading_ = true;
    ScopeGuard done([this] { inReading_ = false; });
    SettingsFile settings = File();
    reading_(settings);
}

void SettingsPhase::Read(const Reading& reading) {
    RestoreInterruptedWrite(path_); // a writer that ended midway: the file whole again first
    Take(ReadShared(path_).value_or(std::string()));
    reading_ = reading;
    RunReading();
}

void SettingsPhase::Step(WriteStep step) const {
    if (step_) step_(step);
}

void SettingsPhase::Write(const std::string& section, const std::string& key,
                          const std::string& value) {
    // The reading that runs again during the commit holds the file already.
    if (done_ || (Writes() == 0 && !committing_ && !Writable(path_)))
        throw AddinError("Unable to write to " + path_);
    (inReading_ ? readWrites_ : lateWrites_).push_back({section, key, value});
}

std::optional<std::string> SettingsPhase::Value(const std::string& section,
                                                const std::string& key) const {
    const ProfileWrite* w = LastOf(lateWrites_, section, key);
    if (!w) w = LastOf(readWrites_, section, key);
    if (w) return ReadBackOf(w->value);
    return ReadingValue(section, key);
}

bool SettingsPhase::Exists(const std::string& section, const std::string& key) const {
    return LastOf(lateWrites_, section, key) || LastOf(readWrites_, section, key) ||
           ReadingValue(section, key).has_value();
}

std::vector<ProfileWrite> SettingsPhase::AllWrites() const {
    std::vector<ProfileWrite> all = readWrites_;
    all.insert(all.end(), lateWrites_.begin(), lateWrites_.end());
    return all;
}

void SettingsPhase::Commit(const TextEdit& lastEdit) {
    if (done_ || (Writes() == 0 && !markDue_)) return;
    Step(WriteStep::Begun);
    const AddinError failed("Unable to write to " + path_);
    ScopeGuard done([this] { done_ = true; }); // once, whatever comes
    if (!Writable(path_)) throw failed;
    auto step = [this](InPlaceStep s) {
        if (s == InPlaceStep::Journaled) Step(WriteStep::Journaled);
        if (s == InPlaceStep::HalfWritten) Step(WriteStep::HalfWritten);
        if (s == InPlaceStep::Written) Step(WriteStep::Written);
        if (s == InPlaceStep::Done) Step(WriteStep::Done);
    };
    // The writes go only over the file as it is when it is held: when another program changed
    // it since the reading, the reading runs again on what it holds now, under the hold.
    auto decide = [this, &lastEdit](const std::string& now) -> std::optional<std::string> {
        if (now != bytes_) {
            Take(now);
            RunReading();
        }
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
        std::string bytes = text.Bytes();
        if (bytes == bytes_) return std::nullopt; // every value written stands there already
        // Judged on the bytes as they will stand in the file, not on the text in memory.
        if (!KeepsTheFile(text_, ProfileText::Parse(bytes), writes)) {
            Trace("settings file",
                  "the new text would not keep every line of the file; nothing written");
            return std::nullopt;
        }
        if (!ReadsAsWritten(bytes, writes)) {
            Trace("settings file", "the new text would not read back as written; nothing written");
            return std::nullopt;
        }
        Step(WriteStep::Checked);
        return bytes;
    };
    committing_ = true;
    ScopeGuard over([this] { committing_ = false; });
    if (WriteSharedFileInPlace(path_, decide, step) == InPlaceResult::Failed) throw failed;
}

} // namespace brimlore
