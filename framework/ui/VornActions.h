// Actions, action lists, image lists and popup menus built from actions.
//
// An action carries what a command looks like (Caption, ImageIndex, Enabled, Visible) and what it does (OnExecute);
// OnUpdate lets it refresh its own state before it is shown. Buttons and menu items bound to an action take their
// look from it and run it when clicked, so a command is defined once and appears wherever it is used.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VornGuiHandles.h"
#include "VornObject.h"
#include "VornTypes.h"

namespace vorn::ui {

class TAction;
class TActionList;

// Something that shows an action (a button, a menu item) and follows its changes.
class TActionLink {
public:
    TActionLink() = default;
    TActionLink(const TActionLink&) = delete;
    TActionLink& operator=(const TActionLink&) = delete;
    virtual ~TActionLink();
    TAction* Action() const noexcept { return FAction; }
    void SetAction(TAction* AAction);

protected:
    virtual void ActionChanged() {}

private:
    friend class TAction;
    TAction* FAction = nullptr;
};

using vorn::TNotifyEvent;

class TAction : public TComponent {
public:
    explicit TAction(TActionList* AList = nullptr);
    ~TAction() override;

    TActionList* ActionList() const noexcept { return FList; }

    int Tag = 0;
    std::wstring Category;

    const std::wstring& Caption() const noexcept { return FCaption; }
    void SetCaption(std::wstring ACaption);
    int ImageIndex() const noexcept { return FImageIndex; }
    void SetImageIndex(int AIndex);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool AValue);
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool AValue);

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

    // Updates the action, then runs OnExecute when the action is enabled. Answers whether OnExecute ran.
    bool Execute();
    // Runs OnUpdate; answers whether there is one.
    bool Update();

private:
    void Changed();
    friend class TActionLink;
    TActionList* FList;
    std::wstring FCaption;
    int FImageIndex = -1;
    bool FEnabled = true;
    bool FVisible = true;
    std::vector<TActionLink*> FLinks;
};

// A list of images of one size, 32-bit colour with alpha, kept at a resolution: its images are made again at the
// new size when the resolution changes (a form does so for the lists it shows, see TForm::AddScaledImageList).
class TImageList {
public:
    // Draws ACount images side by side, each AWidth x AHeight pixels: a 32-bit bitmap with straight alpha.
    using TDrawImages = std::function<TUniqueHbitmap(int ACount, int AWidth, int AHeight)>;

    // Images of AWidth x AHeight pixels at 96 pixels per inch.
    TImageList(int AWidth, int AHeight);
    // Adds the images of a bitmap resource that holds them side by side, drawn in several sizes (VornPictures.h);
    // answers the index of the first one.
    int AddResourceStrip(HINSTANCE AInstance, int AResourceId);
    // Adds ACount images that ADraw draws at the list's size, now and whenever the size changes; answers the index
    // of the first one.
    int AddDrawn(int ACount, TDrawImages ADraw);
    int Count() const noexcept;
    // The size of an image at the list's resolution.
    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    int PixelsPerInch() const noexcept { return FPixelsPerInch; }
    // Makes every image again at APixelsPerInch; the handle changes.
    void SetPixelsPerInch(int APixelsPerInch);
    HIMAGELIST Handle() const noexcept { return FHandle.get(); }

private:
    struct TSource {
        int Count;
        TDrawImages Draw;
    };
    int AddImages(const TSource& ASource);
    int FBaseWidth, FBaseHeight;
    int FPixelsPerInch = 96;  // DefaultPixelsPerInch (VornWindow.h)
    int FWidth, FHeight;
    std::vector<TSource> FSources;
    TUniqueHimagelist FHandle;
};

class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* AOwner = nullptr);
    ~TActionList() override;

    // Adds an action at the end of the list and answers it.
    TAction& Add(const std::wstring& AName, int ATag, const std::wstring& ACategory, const std::wstring& ACaption,
                 int AImageIndex = -1);
    int Count() const noexcept { return static_cast<int>(FActions.size()); }
    TAction& Actions(int AIndex) const { return *FActions.at(static_cast<size_t>(AIndex)); }
    TAction* Find(const std::wstring& AName) const;

    TImageList* Images = nullptr;

    // Runs every action's OnUpdate (the application does so whenever it is idle).
    void UpdateActions();

private:
    std::vector<std::unique_ptr<TAction>> FActions;
    int FIdleId = 0;
};

// A menu item: a caption (or "-" for a separator), an optional action, sub-items.
class TMenuItem : public TActionLink {
public:
    TMenuItem() = default;
    std::wstring Caption;  // taken from the action when bound to one
    bool Default = false;  // drawn in bold; the menu's default command
    bool IsSeparator() const { return Caption == L"-"; }

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TMenuItem& Items(int AIndex) const { return *FItems.at(static_cast<size_t>(AIndex)); }
    TMenuItem& Add();
    TMenuItem& Insert(int AIndex);
    void Clear() { FItems.clear(); }
    // The direct sub-item whose caption matches ACaption, ignoring letter case and accelerator marks ("&").
    TMenuItem* Find(const std::wstring& ACaption) const;

    // The caption shown: the action's when bound.
    std::wstring ShownCaption() const;

private:
    std::vector<std::unique_ptr<TMenuItem>> FItems;
};

// A popup menu. Its items are kept as objects and turned into a system menu each time it pops up.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    TMenuItem Items;
    // Runs before the menu is built and shown (a handler may rebuild the items).
    TNotifyEvent OnPopup;

    // Builds the system menu of the current items; item ids map to Command().
    TUniqueHmenu CreateMenuHandle();
    // The item of a command id of the last built menu, or null.
    TMenuItem* Command(UINT AId) const;

    // Shows the menu at a screen position for AOwner (which is brought to the foreground first, so that the menu
    // closes when the user clicks elsewhere), then runs the chosen item's action. Answers whether one was chosen.
    bool Popup(int AX, int AY, HWND AOwner);

private:
    void Fill(HMENU AMenu, TMenuItem& AParent);
    std::vector<TMenuItem*> FCommands;
};

// Removes the accelerator marks of a caption ("E&xit" gives "Exit", "&&" gives "&").
std::wstring StripHotkey(const std::wstring& ACaption);

}  // namespace vorn::ui
