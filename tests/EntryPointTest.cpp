// The add-in's entry point and lifecycle, in process, against the IDE's own services objects.
#include "host/IdeServices.h"
#include "tests/support/InProcessIde.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace host;

namespace {

using EntryPoint = InProcessIde;
constexpr auto Sentinel = &InProcessIde::Sentinel;

// Every item of every menu, as "MENU/CAPTION".
std::vector<std::string> HelpCaptions(MainMenuImpl* menu) {
    std::vector<std::string> out;
    for (int t = 0; t < menu->GetCount(); ++t)
        for (int i = 0; i < menu->Top(t)->GetCount(); ++i)
            out.push_back(std::string(menu->Top(t)->GetName()) + "/" +
                          menu->Top(t)->Child(i)->GetCaption());
    return out;
}

} // namespace

TEST_F(EntryPoint, ExportsTheEntryPointUndecorated) {
    EXPECT_EQ(::GetProcAddress(library_, "INITWIZARD0001@12"), nullptr);
    EXPECT_EQ(::GetProcAddress(library_, "_INITWIZARD0001@12"), nullptr);
}

TEST_F(EntryPoint, NilServicesAnswerFalseAndLeaveTerminateAlone) {
    StandardServices();
    EXPECT_FALSE(Init(nullptr));
    EXPECT_EQ(terminate_, Sentinel);
    EXPECT_EQ(TakeErrorDescription(), "");
    EXPECT_FALSE(PathExists(SettingsFolder()));
}

TEST_F(EntryPoint, RegistersOneExpertWithItsIdentityAndRemovesItAtTermination) {
    IdeServices* ide = StandardServices();
    ASSERT_TRUE(Init(ide));
    EXPECT_NE(terminate_, Sentinel);
    ASSERT_EQ(ide->WizardSlots(), 1);
    IOTAWizard* wizard = ide->WizardAt(0);
    ASSERT_NE(wizard, nullptr);
    EXPECT_STREQ(wizard->GetIDString(), "zorvat.BrimloreExpert");
    EXPECT_STREQ(wizard->GetName(), "BrimloreExpert");
    EXPECT_EQ(wizard->GetState(), 0u);

    ComPtr<IOTANotifier> notifier;
    ASSERT_EQ(wizard->QueryInterface(IID_IOTANotifier, reinterpret_cast<void**>(notifier.put())),
              S_OK);
    notifier->AfterSave(); // the notifications do nothing
    notifier->Modified();
    notifier.reset();
    EXPECT_TRUE(ExecuteAnsweringTheDialog(wizard)); // no help file yet: the lookup asks for one

    // The named mutex tells other processes that the add-in is loaded.
    UniqueKernelHandle mutex(::OpenMutexA(SYNCHRONIZE, FALSE, "Brimlore"));
    EXPECT_TRUE(mutex);

    terminate_();
    terminate_ = Sentinel;
    EXPECT_EQ(ide->WizardAt(0), nullptr); // the IDE's reference was the last one
}

TEST_F(EntryPoint, ServicesThatAreNotTheIdesFailTheAssertionBeforeAnythingExists) {
    StandardServices();                                           // the IDE's published services
    IdeServices* other = Services(MakeStandardMenu(), {}, false); // some other object
    EXPECT_FALSE(Init(other));
    EXPECT_EQ(TakeErrorDescription(), "Assertion fehlges (BrimloreReg)");
    EXPECT_EQ(terminate_, Sentinel);
    EXPECT_EQ(other->WizardSlots(), 0);
}

TEST_F(EntryPoint, WizardServicesRefusedOrNilFailAfterTerminateIsSet) {
    // The IDE reads the message; the debugger output also has where it failed and, for a
    // refused query, the HRESULT.
    struct Case {
        ServiceOptions::WizardServices mode;
        const char* message;
        const char* trace;
    } cases[] = {
        {ServiceOptions::WizardServices::Refused, "Interface not supported",
         "Brimlore: INITWIZARD0001: Interface not supported (HRESULT 0x80004002)\n"},
        {ServiceOptions::WizardServices::Nil, "Assertion fehlges (BrimloreReg)",
         "Brimlore: INITWIZARD0001: Assertion fehlges (BrimloreReg)\n"},
    };
    for (const Case& c : cases) {
        terminate_ = Sentinel;
        IdeServices* ide = StandardServices({c.mode, false});
        DebugOutput debug;
        EXPECT_FALSE(Init(ide));
        EXPECT_EQ(TakeErrorDescription(), c.message);
        EXPECT_EQ(debug.Texts(), std::vector<std::string>{c.trace});
        EXPECT_NE(terminate_, Sentinel);
        EXPECT_EQ(ide->WizardSlots(), 0);
        EXPECT_FALSE(PathExists(SettingsFolder()));
    }
}

TEST_F(EntryPoint, NegativeIndexFromAddWizardAnswersFalse) {
    // What the entries of the expert that is gone then do: HelpMenu.EntriesOfAnExpert...
    IdeServices* ide = StandardServices({ServiceOptions::WizardServices::Offered, true});
    EXPECT_FALSE(Init(ide));
    EXPECT_EQ(TakeErrorDescription(), ""); // refused, not failed
    EXPECT_EQ(ide->WizardSlots(), 0);
    terminate_(); // nothing registered: nothing to remove
    terminate_ = Sentinel;
}

TEST_F(EntryPoint, WithoutHelpMenuRegistersAndTouchesNothing) {
    auto menu = Make<MainMenuImpl>();
    menu->AddTop("FileMenu", "&File")->Add("FileExitItem", "E&xit");
    menu->AddTop("ToolsMenu", "&Tools")->Add("ToolsSep", "-");
    IdeServices* ide = Services(menu);
    auto before = HelpCaptions(menu.get());
    ASSERT_TRUE(Init(ide));
    EXPECT_STREQ(ide->WizardAt(0)->GetName(), "BrimloreExpert");
    EXPECT_EQ(HelpCaptions(menu.get()), before);
    EXPECT_FALSE(PathExists(SettingsFolder()));
    EXPECT_TRUE(ExecuteAnsweringTheDialog(ide->WizardAt(0))); // still works
}

TEST_F(EntryPoint, AnExistingMutexFromAnotherProcessChangesNothing) {
    UniqueKernelHandle other(::CreateMutexA(nullptr, TRUE, "Brimlore"));
    ASSERT_TRUE(other);
    IdeServices* ide = StandardServices();
    EXPECT_TRUE(Init(ide));
    EXPECT_EQ(ide->WizardSlots(), 1);
}

// The library can stay loaded after its expert went (a worker's module reference delays the
// unload); the next expert of that image decides its language from its own settings.
TEST_F(EntryPoint, EachConstructionDecidesTheLanguageAnew) {
    for (const char* language : {"1", "0", "1"}) {
        SCOPED_TRACE(std::string("Language=") + language);
        WriteSettingsFile(std::string("[Brimlore]\r\nLanguage=") + language +
                          "\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n");
        auto menu = MakeStandardMenu();
        IdeServices* ide = Services(menu);
        ASSERT_TRUE(Init(ide));
        std::vector<std::string> captions;
        for (const std::string& item : Items(menu.get()))
            captions.push_back(item.substr(0, item.find('\t')));
        auto has = [&](const char* caption) {
            return std::count(captions.begin(), captions.end(), caption) == 1;
        };
        EXPECT_EQ(has("Brimlore"), *language == '1'); // the old-help entry's caption
        EXPECT_EQ(has("&Brimlore"), *language == '0');
        terminate_();
        terminate_ = Sentinel;
    }
}
