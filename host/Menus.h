// The IDE's main menu model: items with captions, shortcuts, images and click handlers, and
// the main-menu image list. The main window shows this model; add-ins change it through
// IMenuItem.
#pragma once

#include "ideapi/ComObject.h"

#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>

namespace host {

using ideapi::ComObject;
using ideapi::Make;

class MainMenuImpl;

class MenuImagesImpl final : public ComObject<IMenuImages> {
  public:
    MenuImagesImpl(); // the IDE's stock pictures; see MenuImages.cpp
    int STDMETHODCALLTYPE AddIcon(HICON icon) override;
    int STDMETHODCALLTYPE GetCount() override;
    HICON STDMETHODCALLTYPE GetIcon(int index) override;
    HIMAGELIST STDMETHODCALLTYPE GetHandle() override { return list_.get(); }
    // From now on AddIcon answers -1, as a list that cannot take the icon does (tests).
    void RefuseIcons() { refuseIcons_ = true; }

    static constexpr int kOkPicture = 8;
    static constexpr int kOpenPicture = 123;
    static constexpr int kGlobePicture = 153;
    static constexpr int kStockCount = 154;

  private:
    ~MenuImagesImpl() override;
    UniqueImageList list_;
    bool refuseIcons_ = false;
};

class MenuItemImpl final : public ComObject<IMenuItem> {
  public:
    MenuItemImpl(MainMenuImpl* menu, std::string name, std::string caption, WORD shortcut = 0);

    const char* STDMETHODCALLTYPE GetName() override { return name_.c_str(); }
    const char* STDMETHODCALLTYPE GetCaption() override { return caption_.c_str(); }
    void STDMETHODCALLTYPE SetCaption(const char* caption) override;
    WORD STDMETHODCALLTYPE GetShortCut() override { return shortcut_; }
    void STDMETHODCALLTYPE SetShortCut(WORD shortcut) override;
    int STDMETHODCALLTYPE GetImageIndex() override { return imageIndex_; }
    void STDMETHODCALLTYPE SetImageIndex(int index) override;
    void STDMETHODCALLTYPE SetOnClick(IMenuClickHandler* handler) override;
    BOOL STDMETHODCALLTYPE IsLine() override { return caption_ == "-"; }
    int STDMETHODCALLTYPE GetCount() override { return static_cast<int>(children_.size()); }
    HRESULT STDMETHODCALLTYPE GetItem(int index, IMenuItem** item) override;
    HRESULT STDMETHODCALLTYPE CreateItem(IMenuItem** item) override;
    HRESULT STDMETHODCALLTYPE Insert(int index, IMenuItem* item) override;
    HRESULT STDMETHODCALLTYPE Remove(IMenuItem* item) override;
    HRESULT STDMETHODCALLTYPE GetImageList(IMenuImages** images) override;

    // Host side.
    MenuItemImpl* Child(int index) { return children_[index].get(); }
    MenuItemImpl* Add(std::string name, std::string caption, WORD shortcut = 0);
    void SetHostAction(std::function<void()> action) { hostAction_ = std::move(action); }
    // Runs the item's click: the add-in's handler or the host's own action.
    void Click();
    // Drops every child, owned item and handler; add-in objects are released here.
    void Clear();

  private:
    MainMenuImpl* menu_;
    std::string name_, caption_;
    WORD shortcut_;
    int imageIndex_ = -1;
    ComPtr<IMenuClickHandler> handler_;
    std::function<void()> hostAction_;
    std::vector<ComPtr<MenuItemImpl>> owned_;    // created by this item, shown or not
    std::vector<ComPtr<MenuItemImpl>> children_; // shown below this item, from the top
};

class MainMenuImpl final : public ComObject<IMainMenu> {
  public:
    MainMenuImpl();
    int STDMETHODCALLTYPE GetCount() override { return static_cast<int>(items_.size()); }
    HRESULT STDMETHODCALLTYPE GetItem(int index, IMenuItem** item) override;
    HRESULT STDMETHODCALLTYPE GetImages(IMenuImages** images) override;

    MenuItemImpl* AddTop(std::string name, std::string caption);
    MenuItemImpl* Top(int index) { return items_[index].get(); }
    MenuImagesImpl* Images() { return images_.get(); }
    // The shown item that a shortcut belongs to, searched depth first; nullptr when none.
    MenuItemImpl* FindShortCut(WORD shortcut);
    // Called after every change, so that a window showing the menu can redraw it.
    void SetOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    void Changed() {
        if (changed_) changed_();
    }
    // Releases every item and the add-in handlers they hold.
    void Clear();

  private:
    ~MainMenuImpl() override;
    std::vector<ComPtr<MenuItemImpl>> items_;
    ComPtr<MenuImagesImpl> images_;
    std::function<void()> changed_;
};

// The IDE's standard menu bar: File, Edit and Help ("HelpMenu") with the IDE's own items.
ComPtr<MainMenuImpl> MakeStandardMenu();

// "Alt+F1", "Ctrl+Shift+F9", "" for 0: a shortcut as the menu shows it.
std::string ShortCutText(WORD shortcut);
// Parses a chord such as "Shift+Alt+F2" or "Esc"; 0 when it is not one.
WORD ParseShortCut(const std::string& chord);

} // namespace host
