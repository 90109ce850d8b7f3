// The add-in's Help-menu entries: shortcuts from Key and Shift, and where the entries, their
// images and the separator land in the IDE's Help menu.
#include "addin/ShortCut.h"
#include "tests/support/InProcessIde.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <shlobj.h>

using namespace host;

TEST(ShortCuts, KeyAndShiftDecodeToTheMenuEncoding) {
    // clang-format off
    struct Case {
        int key, shift;
        WORD expected;
    } cases[] = {
        {112, 2, 0x8070}, {113, 0, 0x0071}, {113, 1, 0x2071}, {113, 3, 0xA071},
        {113, 4, 0x4071}, {113, 5, 0x6071}, {113, 6, 0xC071}, {113, 7, 0xE071},
        {113, 8, 0xE071}, {113, -1, 0x0071}, {113, -5, 0x0071}, {0, 0, 0},
        {300, 0, 0},      {300, 7, 0},      {113 + 65536, 2, 0x8071}, {-1, 0, 0},
        {255, 0, 0x00FF}, {256, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(brimlore::ComposeShortCut(c.key, c.shift), c.expected) << c.key << "/" << c.shift;
}

namespace {

constexpr char kAllActive[] = "[DelphiPraxis]\r\nActive=1\r\n[Delphi-Forum]\r\nActive=1\r\n"
                              "[MSDN]\r\nActive=1\r\n";

class HelpMenu : public InProcessIde {
  protected:
    // Starts the add-in in an IDE whose Help menu is `help`, with `ini` as the settings file
    // (favicons and the quote window off unless `ini` says otherwise).
    std::vector<std::string> Start(ComPtr<MainMenuImpl> menu, const std::string& ini) {
        WriteSettingsFile("[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n" + ini);
        menu_ = menu.get();
        EXPECT_TRUE(Init(Services(menu)));
        return Items(menu_);
    }
    static ComPtr<MainMenuImpl> MenuWithHelp(std::vector<const char*> captions) {
        auto menu = Make<MainMenuImpl>();
        MenuItemImpl* help = menu->AddTop("HelpMenu", "&Help");
        for (const char* c : captions)
            help->Add("", c);
        return menu;
    }
    MainMenuImpl* menu_ = nullptr;
};

} // namespace

TEST_F(HelpMenu, LayoutsAboveTheFirstSeparator) {
    struct Case {
        const char* name;
        std::vector<const char*> help;
        std::string ini;
        std::vector<std::string> expected;
    } cases[] = {
        {"defaults",
         {"Contents", "-", "About"},
         "",
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "Google\t0x0071\t153",
          "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        {"all web entries inactive",
         {"Contents", "-", "About"},
         "[Google]\r\nActive=0\r\n",
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        {"all active",
         {"Contents", "-", "About"},
         kAllActive,
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "Google\t0x0071\t153",
          "DelphiPraxis\t0x8071\t153", "Delphi-Forum\t0x2071\t153", "MSDN\t0xA071\t153",
          "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        {"first item a separator",
         {"-", "About"},
         "",
         {"&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "Google\t0x0071\t153", "-\t0x0000\t-1",
          "About\t0x0000\t-1"}},
        {"no separator",
         {"Contents", "About"},
         kAllActive,
         {"Contents\t0x0000\t-1", "About\t0x0000\t-1"}},
        {"user captions and shortcuts",
         {"-"},
         "[Help]\r\nCaption=Old &help\r\nKey=0x70\r\nShift=6\r\n"
         "[Google]\r\nCaption=&Search\r\nKey=300\r\nShift=1\r\n",
         {"Old &help\t0xC070\t-1", "-\t0x0000\t-1", "&Search\t0x0000\t153", "-\t0x0000\t-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EXPECT_EQ(Start(MenuWithHelp(c.help), c.ini), c.expected);
    }
}

TEST_F(HelpMenu, AWebEntryTakesTheIndexTheImageListAnswersForItsIcon) {
    // A cached icon and no download due: the entry's image is what the list answers for it,
    // also when the list refuses it; only an entry without an icon shows the stock image.
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        RemoveSettingsFolders();
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        std::ofstream(SettingsFolder() + "google.ico", std::ios::binary) << SolidIcon(0x00FF00);
        std::ofstream(SettingsFolder() + "Brimlore.ini", std::ios::binary)
            << "[Brimlore]\r\nLoadFavicon=2\r\n[QuoteOfTheDay]\r\nActive=0\r\n";
        auto menu = MenuWithHelp({"-"});
        if (refused) menu->Images()->RefuseIcons();
        ASSERT_TRUE(Init(Services(menu)));
        std::vector<std::string> items = Items(menu.get());
        ASSERT_EQ(items.size(), 4u) << ::testing::PrintToString(items);
        EXPECT_EQ(items[2], refused
                                ? "Google\t0x0071\t-1"
                                : "Google\t0x0071\t" + std::to_string(MenuImagesImpl::kStockCount));
    }
}

TEST_F(HelpMenu, HelpMenuNameIgnoresCaseAndMarks) {
    auto menu = Make<MainMenuImpl>();
    menu->AddTop("FileMenu", "&File")->Add("", "-");
    MenuItemImpl* help = menu->AddTop("&hElPmEnU", "&Help");
    help->Add("", "-");
    Start(menu, "[Google]\r\nActive=0\r\n");
    EXPECT_EQ(Items(menu.get(), "&hElPmEnU"),
              (std::vector<std::string>{"&Brimlore\t0x8070\t-1", "-\t0x0000\t-1"}));
    EXPECT_EQ(Items(menu.get(), "FileMenu"), std::vector<std::string>{"-\t0x0000\t-1"});
}

// Entries of an expert that is gone, whether the IDE refused it or unloaded it, leave the
// Help menu with it; an item the IDE still holds returns at once from a click and does
// nothing at all (live entries would ask for the help file, a modal dialog, the settings
// written, and start the browser).
TEST_F(HelpMenu, EntriesLeaveTheMenuWithTheirExpertAndThenReachNothing) {
    const std::string ini = SettingsFolder() + "Brimlore.ini";
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string log = std::string(temp) + "brimlore gone clicks.log";
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused by the IDE" : "terminated");
        auto menu = MenuWithHelp({"-"});
        WriteSettingsFile(
            std::string("[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n") +
            kAllActive);
        IdeServices* ide = Services(menu, {ServiceOptions::WizardServices::Offered, refused});
        MenuItemImpl* top = menu->Top(0);
        EXPECT_EQ(Init(ide), !refused);
        std::vector<ComPtr<MenuItemImpl>> held; // as the IDE's own code may hold items
        if (!refused) {
            // Old help, four web entries, their separator, the menu's own separator.
            ASSERT_EQ(top->GetCount(), 7); // the entries stay while the expert lives
            for (int i = 0; i < top->GetCount(); ++i)
                held.push_back(ComPtr<MenuItemImpl>::share(top->Child(i)));
            terminate_();
            terminate_ = Sentinel;
        }
        ASSERT_EQ(top->GetCount(), 1) << "the expert's entries stayed in the menu";
        EXPECT_STREQ(top->Child(0)->GetCaption(), "-");

        ::DeleteFileA(log.c_str());
        ::SetEnvironmentVariableA("SHELL_RECORD", log.c_str());
        const std::string settingsBefore = ReadWholeFile(ini);
        for (auto& item : held) {
            const ULONGLONG start = ::GetTickCount64();
            item->Click();
            EXPECT_LT(::GetTickCount64() - start, 1000u) << item->GetCaption();
        }
        // Anything the shell was asked to start would have noted itself within this bound.
        EXPECT_FALSE(WaitUntil([&] { return PathExists(log); }, 1500)) << ReadWholeFile(log);
        ::SetEnvironmentVariableA("SHELL_RECORD", nullptr);
        EXPECT_EQ(ReadWholeFile(ini), settingsBefore);
        ::DeleteFileA(log.c_str());
    }
}
