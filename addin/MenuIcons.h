// The Help-menu entries' icons while the expert is constructed and after: construction plans
// them under the settings lock and, once it has left the lock, gives every entry at once the
// image it has without an icon and hands each entry's cache file to the network worker
// (MenuIconWork), which reads and judges it, saves "help.ico" and runs a due download, never
// waited for. Each reading of a file is decoded and applied when it comes, on the main thread,
// by a hidden window that this object owns; image-list positions follow the order in which
// icons arrive. Everything here runs on the IDE's main thread and touches no cache file.
#pragma once

#include "base/UniqueHandle.h"
#include "ideapi/ToolsApi.h"
#include "subsystems/icons/MenuIconWork.h"

#include <memory>
#include <vector>

namespace brimlore {

// The image of a web entry without an icon: index 153 of the IDE's menu image list.
inline constexpr int kStockWebImage = 153;

class MenuIcons {
  public:
    explicit MenuIcons(IconSource source) : source_(std::move(source)) {}
    // Cancels the work still running and destroys the window: no late result reaches the menu,
    // the image list or the cache files afterwards.
    ~MenuIcons();
    MenuIcons(const MenuIcons&) = delete;
    MenuIcons& operator=(const MenuIcons&) = delete;

    // Takes the plan of an entry's icon (PlanMenuIcon, made in the settings phase); reads no
    // cache file.
    void Prepare(IMenuItem* helpMenu, MenuIconPlan plan);
    // The menu item of the entry prepared last.
    void Attach(IMenuItem* item);
    // Outside the settings lock: gives each prepared entry its image without an icon (153 for a
    // web entry, none for the old-help entry) and starts its work, which the entry's icon
    // follows once its file has been read. Reads no file and waits for nothing; work that
    // cannot be started is traced and its entry keeps its image.
    void Begin();

    // Entries whose work has not ended yet (the tests await their end by it).
    int Pending() const;

  private:
    struct Entry {
        ComPtr<IMenuItem> helpMenu, item;
        MenuIconPlan plan;
        std::shared_ptr<MenuIconWork> work;
        int without = kStockWebImage; // the image it has without an icon
    };
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND Window();
    void Arrived(size_t entry);
    static void Show(Entry& entry, HICON icon);

    const IconSource source_;
    std::vector<Entry> entries_;
    UniqueWindow window_;
};

} // namespace brimlore
