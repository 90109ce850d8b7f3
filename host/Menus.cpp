/*
 * Holds the menu as a tree of reference-counted items and translates shortcuts between key codes
 * and text. Each item keeps two lists: the items it owns, and the children it shows, which are
 * drawn from the owned ones. Setters and list edits made through the interface report to the menu
 * through Changed, while the host's own building calls, Add and AddTop, do not. A shortcut is
 * looked up from the top items down, and a click goes to the item's handler or, without one, to
 * the host's action. Clear takes the tree apart from the menu downwards.
 */
#include "Menus.h"
#include "base/Helpers.h"

#include <algorithm>
#include <cctype>

namespace host {

using brimlore::AsciiEqualNoCase;
using brimlore::AsciiUpper;

MenuItemImpl::MenuItemImpl(MainMenuImpl* menu, std::string name, std::string caption, WORD shortcut)
    : menu_(menu), name_(std::move(name)), caption_(std::move(caption)), shortcut_(shortcut) {}

// A null caption is stored as an empty one, since a std::string must not be assigned from a null
// pointer.
void STDMETHODCALLTYPE MenuItemImpl::SetCaption(const char* caption) {
    caption_ = caption ? caption : "";
    menu_->Changed();
}

void STDMETHODCALLTYPE MenuItemImpl::SetShortCut(WORD shortcut) {
    shortcut_ = shortcut;
    menu_->Changed();
}

void STDMETHODCALLTYPE MenuItemImpl::SetImageIndex(int index) {
    imageIndex_ = index;
    menu_->Changed();
}

// Replaces the handler set before. Unlike the other setters, this reports no change to the menu.
void STDMETHODCALLTYPE MenuItemImpl::SetOnClick(IMenuClickHandler* handler) {
    handler_ = ComPtr<IMenuClickHandler>::share(handler);
}

namespace {

// Hands out a reference to item `index` of `items`.
HRESULT HandOut(const std::vector<ComPtr<MenuItemImpl>>& items, int index, IMenuItem** item) {
    // The result is set to null before the range check, so a caller that passes a bad index never
    // sees a stale pointer. On success the caller owns one reference and must release it.
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0 || index >= static_cast<int>(items.size())) return E_INVALIDARG;
    *item = items[index].get();
    (*item)->AddRef();
    return S_OK;
}

} // namespace

HRESULT STDMETHODCALLTYPE MenuItemImpl::GetItem(int index, IMenuItem** item) {
    return HandOut(children_, index, item);
}

// The new item is owned but not yet shown: it appears only once Insert puts it among the children,
// so no change is reported here. The caller gets a reference besides the one in owned_.
HRESULT STDMETHODCALLTYPE MenuItemImpl::CreateItem(IMenuItem** item) {
    if (!item) return E_POINTER;
    auto created = Make<MenuItemImpl>(menu_, "", "");
    owned_.push_back(created);
    *item = created.get();
    (*item)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MenuItemImpl::Insert(int index, IMenuItem* item) {
    // An index equal to the count is valid and means the end: with two children, 0, 1 and 2 are
    // accepted.
    if (index < 0 || index > GetCount()) return E_INVALIDARG;
    // Items are matched by address alone, so a foreign pointer is refused without being called.
    // Only items made by this parent's CreateItem or Add pass.
    auto own = std::find_if(owned_.begin(), owned_.end(),
                            [&](auto& o) { return static_cast<IMenuItem*>(o.get()) == item; });
    if (own == owned_.end()) return E_INVALIDARG; // not ours to show
    auto shown = std::find_if(children_.begin(), children_.end(),
                              [&](auto& c) { return c.get() == own->get(); });
    if (shown != children_.end()) return E_INVALIDARG; // shown already
    children_.insert(children_.begin() + index, *own);
    menu_->Changed();
    return S_OK;
}

// Takes the item out of the shown children only. It stays in owned_, so the same item can be
// inserted again later.
HRESULT STDMETHODCALLTYPE MenuItemImpl::Remove(IMenuItem* item) {
    auto shown = std::find_if(children_.begin(), children_.end(),
                              [&](auto& c) { return static_cast<IMenuItem*>(c.get()) == item; });
    if (shown == children_.end()) return E_INVALIDARG;
    children_.erase(shown);
    menu_->Changed();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MenuItemImpl::GetImageList(IMenuImages** images) {
    return menu_->GetImages(images);
}

// Owns and shows the item in one step. The pointer returned carries no reference of its own; the
// lists keep the item alive.
MenuItemImpl* MenuItemImpl::Add(std::string name, std::string caption, WORD shortcut) {
    auto item = Make<MenuItemImpl>(menu_, std::move(name), std::move(caption), shortcut);
    owned_.push_back(item);
    children_.push_back(item);
    return item.get();
}

void MenuItemImpl::Click() {
    // Hold both while the click runs: the handler may change the menu.
    auto self = ComPtr<MenuItemImpl>::share(this);
    // A handler takes the place of the host's action rather than running besides it.
    if (auto handler = handler_)
        handler->Click(this);
    else if (hostAction_)
        hostAction_();
}

void MenuItemImpl::Clear() {
    handler_.reset();
    hostAction_ = nullptr;
    // Goes through owned_ rather than children_, so that items created but never shown, or removed
    // since, give up their handlers too.
    for (auto& item : owned_)
        item->Clear();
    children_.clear();
    owned_.clear();
}

MainMenuImpl::MainMenuImpl() : images_(Make<MenuImagesImpl>()) {}

MainMenuImpl::~MainMenuImpl() {
    Clear();
}

HRESULT STDMETHODCALLTYPE MainMenuImpl::GetItem(int index, IMenuItem** item) {
    return HandOut(items_, index, item);
}

HRESULT STDMETHODCALLTYPE MainMenuImpl::GetImages(IMenuImages** images) {
    if (!images) return E_POINTER;
    *images = images_.get();
    (*images)->AddRef();
    return S_OK;
}

MenuItemImpl* MainMenuImpl::AddTop(std::string name, std::string caption) {
    items_.push_back(Make<MenuItemImpl>(this, std::move(name), std::move(caption)));
    return items_.back().get();
}

MenuItemImpl* MainMenuImpl::FindShortCut(WORD shortcut) {
    // Zero means no shortcut; without this check it would match the first item that has none.
    if (!shortcut) return nullptr;
    // Searches depth first, testing a child before its own submenu, so the first of two items with
    // the same shortcut wins. Shortcuts of the top items themselves are not looked at.
    std::function<MenuItemImpl*(MenuItemImpl*)> search = [&](MenuItemImpl* item) {
        for (int i = 0; i < item->GetCount(); ++i) {
            MenuItemImpl* child = item->Child(i);
            if (child->GetShortCut() == shortcut) return child;
            if (MenuItemImpl* found = search(child)) return found;
        }
        // The cast keeps the lambda's deduced return type the same in all its returns; a bare
        // nullptr would not compile.
        return static_cast<MenuItemImpl*>(nullptr);
    };
    for (auto& top : items_)
        if (MenuItemImpl* found = search(top.get())) return found;
    return nullptr;
}

void MainMenuImpl::Clear() {
    // Dropped before the items, so that nothing done while they let go of their handlers can reach
    // it.
    changed_ = nullptr;
    for (auto& item : items_)
        item->Clear();
    items_.clear();
}

ComPtr<MainMenuImpl> MakeStandardMenu() {
    auto menu = Make<MainMenuImpl>();
    MenuItemImpl* file = menu->AddTop("FileMenu", "&File");
    // A shortcut is a virtual key code in the low byte combined with modifier flags. Letter keys
    // have the codes of the capital letters, so the letter must be upper case here.
    file->Add("FileOpenItem", "&Open...", scCtrl | 'O');
    file->Add("FileCloseItem", "&Close", scCtrl | VK_F4);
    file->Add("FileSep1", "-");
    file->Add("FileExitItem", "E&xit");
    MenuItemImpl* edit = menu->AddTop("EditMenu", "&Edit");
    edit->Add("EditCopyItem", "&Copy", scCtrl | 'C');
    edit->Add("EditSelectAllItem", "Select &All", scCtrl | 'A');
    MenuItemImpl* help = menu->AddTop("HelpMenu", "&Help");
    help->Add("HelpContentsItem", "&Contents", VK_F1);
    help->Add("HelpDeveloperItem", "&Developer Network");
    help->Add("HelpSep1", "-");
    help->Add("HelpAboutItem", "&About...");
    return menu;
}

namespace {

struct KeyName {
    WORD vk;
    const char* name;
};
// clang-format off
constexpr KeyName kKeyNames[] = {
    {VK_ESCAPE, "Esc"},  {VK_RETURN, "Enter"}, {VK_TAB, "Tab"},     {VK_SPACE, "Space"},
    {VK_BACK, "BkSp"},   {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},  {VK_HOME, "Home"},
    {VK_END, "End"},     {VK_PRIOR, "PgUp"},   {VK_NEXT, "PgDn"},   {VK_LEFT, "Left"},
    {VK_RIGHT, "Right"}, {VK_UP, "Up"},        {VK_DOWN, "Down"},
};
// clang-format on

std::string KeyText(WORD vk) {
    // Function keys have consecutive codes, so VK_F4 - VK_F1 + 1 gives 4 and the text "F4".
    if (vk >= VK_F1 && vk <= VK_F24) {
        // Appended rather than "F" + std::to_string(...): GCC 12 reads the insert that operator+
        // makes of that as an overlapping copy (a false -Wrestrict warning).
        std::string text(1, 'F');
        text += std::to_string(vk - VK_F1 + 1);
        return text;
    }
    // The codes of these keys equal their ASCII characters.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, char(vk));
    for (const KeyName& k : kKeyNames)
        if (k.vk == vk) return k.name;
    // Any other key is shown by its code, as in "#BA" for 0xBA; ParseShortCut does not read this
    // form back.
    char hex[8];
    wsprintfA(hex, "#%02X", vk);
    return hex;
}

} // namespace

// Modifiers come out in a fixed order whatever the flags: Ctrl, Shift and F4 together give
// "Shift+Ctrl+F4".
std::string ShortCutText(WORD shortcut) {
    if (!shortcut) return "";
    std::string text;
    if (shortcut & scShift) text += "Shift+";
    if (shortcut & scCtrl) text += "Ctrl+";
    if (shortcut & scAlt) text += "Alt+";
    return text + KeyText(shortcut & 0xFF);
}

// Reads modifiers in any order and letter case, and returns 0 for an unknown modifier or key.
// "ctrl+shift+f4" sheds "ctrl", then "shift", and leaves "f4" to be looked up as the key.
WORD ParseShortCut(const std::string& chord) {
    WORD modifiers = 0;
    std::string rest = chord;
    for (;;) {
        auto plus = rest.find('+');
        // A plus sign at the very end is not taken as a separator, so the rest after a cut is
        // never empty.
        if (plus == std::string::npos || plus + 1 == rest.size()) break;
        std::string mod = rest.substr(0, plus);
        if (AsciiEqualNoCase(mod, "Shift"))
            modifiers |= scShift;
        else if (AsciiEqualNoCase(mod, "Ctrl"))
            modifiers |= scCtrl;
        else if (AsciiEqualNoCase(mod, "Alt"))
            modifiers |= scAlt;
        else
            return 0;
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])))
        return modifiers | WORD(static_cast<unsigned char>(AsciiUpper(rest[0])));
    // Finds the key by comparing the name of each code with the text, so names added to kKeyNames
    // are understood here as well.
    for (WORD vk = 1; vk < 256; ++vk)
        if (AsciiEqualNoCase(KeyText(vk), rest) && rest[0] != '#') return modifiers | vk;
    return 0;
}

} // namespace host
