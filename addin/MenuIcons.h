// The Help-menu entries' icons while the expert is constructed and after: construction plans
// them under the settings lock and, once it has left the lock, gives every entry its image at
// once (its cache file when that is a valid icon, otherwise the image it has without one) and
// starts each due download on a worker thread of its own (IconDownload), without waiting for
// any. A downloaded icon is applied when it comes, on the main thread, by a hidden window that
// this object owns; image-list positions follow the order in which icons arrive. Everything
// here but the downloads runs on the IDE's main thread.
#pragma once

#include "base/UniqueHandle.h"
#include "ideapi/ToolsApi.h"
#include "subsystems/icons/IconDownload.h"

#include <memory>
#include <vector>

namespace brimlore {

// The image of a web entry without an icon: index 153 of the IDE's menu image list.
inline constexpr int kStockWebImage = 153;

class MenuIcons {
  public:
    explicit MenuIcons(IconSource source) : source_(std::move(source)) {}
    // Cancels the downloads still running and destroys the window: no late result reaches the
    // menu or the image list afterwards.
    ~MenuIcons();
    MenuIcons(const MenuIcons&) = delete;
    MenuIcons& operator=(const MenuIcons&) = delete;

    // Takes the plan of an entry's icon (PlanMenuIcon, made in the settings phase); reads no
    // cache file.
    void Prepare(IMenuItem* helpMenu, MenuIconPlan plan);
    // The menu item of the entry prepared last.
    void Attach(IMenuItem* item);
    // Outside the settings lock: tests each prepared entry's cache file, sets its image, in the
    // order prepared, and starts its download when one is due. Waits for no download; one that
    // cannot be started is traced and its entry keeps its image. Fails with an AddinError only
    // when the IDE refuses its image list.
    void Begin();

    // Downloads started and not yet applied or abandoned (the tests await their end by it).
    int Pending() const;

  private:
    struct Entry {
        ComPtr<IMenuItem> helpMenu, item;
        MenuIconPlan plan;
        std::shared_ptr<IconDownload> download;
        int without = kStockWebImage; // the image it has without an icon
    };
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND Window();
    void Arrived(size_t entry);
    static void Show(Entry& entry, HICON icon);
    static void Load(Entry& entry);

    const IconSource source_;
    std::vector<Entry> entries_;
    UniqueWindow window_;
};

} // namespace brimlore
