// The add-in loaded into the test program next to the IDE's own services objects, as the IDE
// loads it: a fresh copy of the library per fixture, so that its module state starts anew.
#pragma once

#include "host/IdeServices.h"

#include <gtest/gtest.h>

class InProcessIde : public ::testing::Test {
  public:
    // What the terminate slot holds until the entry point fills it.
    static void __stdcall Sentinel() {}

  protected:
    void SetUp() override;
    void TearDown() override;

    // Services around `menu`, published as the IDE's unless `publish` is false.
    host::IdeServices* Services(ComPtr<host::MainMenuImpl> menu, host::ServiceOptions options = {},
                                bool publish = true);
    host::IdeServices* StandardServices(host::ServiceOptions options = {}) {
        return Services(host::MakeStandardMenu(), options);
    }
    // Calls the entry point with fresh COM error info.
    bool Init(IBorlandIDEServices* services);

    // Calls the wizard's Execute while a timer answers the help-file dialog with Esc; true when
    // the dialog showed.
    static bool ExecuteAnsweringTheDialog(IOTAWizard* wizard);

    // "CAPTION<TAB>0xSHORTCUT<TAB>IMAGE" of each item of the menu named `name`.
    static std::vector<std::string> Items(host::MainMenuImpl* menu, const char* name = "HelpMenu");

    HMODULE library_ = nullptr;
    TWizardInitProc init_ = nullptr;
    TWizardTerminateProc terminate_ = Sentinel;
    std::vector<ComPtr<host::IdeServices>> services_;
};
