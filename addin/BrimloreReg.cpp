// The library's entry point and termination callback.
#include "BrimloreExpert.h"
#include "IdeAdapter.h"
#include "base/Diagnostics.h"
#include "base/Helpers.h"

#include <oleauto.h>
#include <string>

namespace brimlore {

bool Terminated = false;

namespace {

// The index AddWizard answered, for the termination callback (which gets no context); -1 while
// nothing is registered.
int WizardIndex = -1;

// Leaves `message` as the thread's COM error info, where the IDE reads why loading failed.
void ReportFailure(const char* message) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(::CreateErrorInfo(create.put()))) return;
    std::wstring wide = WideOf(message, CP_ACP);
    create->SetDescription(wide.data());
    create->SetSource(const_cast<LPOLESTR>(L"BrimloreReg"));
    auto info = TryQuery<IErrorInfo>(create);
    ::SetErrorInfo(0, info.get());
}

void __stdcall TerminateWizard() {
    Terminated = true; // a lookup still running ends without the expert
    try {
        if (WizardIndex < 0) return;
        auto services = Query<IOTAWizardServices>(BorlandIDEServices());
        services->RemoveWizard(std::exchange(WizardIndex, -1));
    } catch (...) {
        TraceCaughtException("TerminateWizard");
        // Unloading goes on whatever happens here.
    }
}

bool Register(IBorlandIDEServices* services, TWizardTerminateProc* terminate) {
    Assert(services == BorlandIDEServices(), "BrimloreReg");
    if (terminate) *terminate = TerminateWizard;
    Terminated = false;

    // Not Query: a refusal is the interface-cast error, but an empty answer is an assertion.
    ComPtr<IOTAWizardServices> wizardServices;
    HRESULT hr = services->QueryInterface(ideapi::IidOf<IOTAWizardServices>(),
                                          reinterpret_cast<void**>(wizardServices.put()));
    if (FAILED(hr)) throw InterfaceCastError(hr);
    Assert(static_cast<bool>(wizardServices), "BrimloreReg"); // a query that answers nothing

    ComPtr<TIDETextExpert> expert = TIDETextExpert::Create();
    WizardIndex = wizardServices->AddWizard(expert.get());
    return WizardIndex >= 0;
}

} // namespace
} // namespace brimlore

extern "C" unsigned char __stdcall INITWIZARD0001(IBorlandIDEServices* services,
                                                  TWizardRegisterProc /*registerProc*/,
                                                  TWizardTerminateProc* terminate) {
    ::SetErrorInfo(0, nullptr);
    if (!services) return false;
    try {
        return brimlore::Register(services, terminate);
    } catch (const std::exception& e) {
        brimlore::TraceCaughtException("INITWIZARD0001");
        brimlore::ReportFailure(e.what());
    } catch (...) {
        brimlore::TraceCaughtException("INITWIZARD0001");
        brimlore::ReportFailure("Brimlore failed to start");
    }
    return false;
}
