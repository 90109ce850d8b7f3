/*
 * Brings a wizard library into the process, runs its entry point and remembers what it registered
 * as a range of slots in the services object. Load notes the slot count before and after the entry
 * point runs, and Wizards and Unload later walk just that range. Unload has to come before
 * FreeLibrary, because the termination callback and the wizards' code live in the library; the
 * destructor keeps that order.
 */
#include "AddinLoader.h"

#include <cstdio>
#include <oleauto.h>

namespace host {

void Emit(std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& f : fields) {
        if (!line.empty()) line += '\t';
        line += f;
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

namespace {

// The reason a library left as COM error info, or "" when it left none.
std::string TakeErrorMessage() {
    ComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, info.put()) != S_OK || !info) return "";
    BSTR text = nullptr;
    std::string out;
    if (SUCCEEDED(info->GetDescription(&text)) && text) {
        // The length counts the terminating zero, so 1 means an empty text and the string is sized
        // to n - 1.
        int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            out.resize(n - 1);
            ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
        }
    }
    ::SysFreeString(text);
    return out;
}

} // namespace

AddinLoader::~AddinLoader() {
    Unload();
    FreeLibrary();
}

bool AddinLoader::Load(const std::string& file) {
    file_ = file;
    module_.reset(::LoadLibraryA(file.c_str()));
    if (!module_) {
        Emit({"addin", "failed", file,
              "cannot load library (error " + std::to_string(::GetLastError()) + ")"});
        return false;
    }
    auto init = reinterpret_cast<TWizardInitProc>(
        reinterpret_cast<void*>(::GetProcAddress(module_.get(), kWizardEntryPoint)));
    if (!init) {
        Emit({"addin", "failed", file, std::string("no entry point ") + kWizardEntryPoint});
        return false;
    }
    // With 2 slots taken before the call and 3 after it, this library owns the range [2, 3).
    firstWizard_ = services_->WizardSlots();
    ::SetErrorInfo(0, nullptr);
    bool ok = init(services_, nullptr, &terminate_) != 0;
    endWizard_ = services_->WizardSlots();
    if (ok) {
        loaded_ = true;
        Emit({"addin", "loaded", file});
        return true;
    }
    // A zero answer without error info counts as refused, one with a description as failed.
    std::string why = TakeErrorMessage();
    if (why.empty())
        Emit({"addin", "refused", file});
    else
        Emit({"addin", "failed", file, why});
    return false;
}

std::vector<IOTAWizard*> AddinLoader::Wizards() const {
    std::vector<IOTAWizard*> out;
    if (loaded_)
        for (int i = firstWizard_; i < endWizard_; ++i)
            if (IOTAWizard* w = services_->WizardAt(i)) out.push_back(w);
    return out;
}

void AddinLoader::Unload() {
    if (!loaded_) return;
    // Cleared first, so the destructor's call after an explicit Unload does nothing.
    loaded_ = false;
    if (terminate_) terminate_();
    for (int i = firstWizard_; i < endWizard_; ++i)
        services_->RemoveWizard(i);
    Emit({"addin", "unloaded", file_});
}

void AddinLoader::FreeLibrary() {
    module_.reset();
}

} // namespace host
