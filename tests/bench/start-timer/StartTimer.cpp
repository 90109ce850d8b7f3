// start-timer.exe: one start of the add-in in a process of its own that has loaded only what the
// IDE stand-in loads before it loads an add-in (COM, the common controls, the window and drawing
// libraries): from loading the library to the registered expert, printed in milliseconds on a
// line of its own; then the process ends. Exit code 1 when the library or its entry point is
// missing.
//
//   start-timer.exe [LIBRARY]   (default brimlore.dll)
#include "host/IdeServices.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cstdio>
#include <ole2.h>
#include <oleauto.h>

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "brimlore.dll";
    // The stand-in's libraries, its file dialog's and COM strings' among them.
    ::CommDlgExtendedError();
    ::SysFreeString(nullptr);
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
    BorlandIDEServices = services.get();

    LARGE_INTEGER frequency, begin, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&begin);
    HMODULE library = ::LoadLibraryA(file);
    auto init = library ? reinterpret_cast<TWizardInitProc>(
                              reinterpret_cast<void*>(::GetProcAddress(library, kWizardEntryPoint)))
                        : nullptr;
    TWizardTerminateProc terminate = nullptr;
    if (init) init(services.get(), nullptr, &terminate);
    ::QueryPerformanceCounter(&end);
    if (!init) return 1;
    std::printf("%.3f\n", (end.QuadPart - begin.QuadPart) * 1000.0 / frequency.QuadPart);
    std::fflush(stdout);
    // The figure is out; the add-in's unload is the IDE's business, with its message loop, which
    // this program has not (with a favicon download pending, the unload waits for it here). The
    // process ends at once.
    ::TerminateProcess(::GetCurrentProcess(), 0);
    return 0;
}
