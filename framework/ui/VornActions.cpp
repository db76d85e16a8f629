/*
 * Keeps commands in action objects and passes each change of their look to the links bound to
 * them. An action and its links point at each other, so binding, unbinding and destroying either
 * side must update both. An action list refreshes its actions through an idle handler of the
 * window host. A popup menu runs the same refresh just before it turns its item tree into a system
 * menu, then maps the chosen id back to an item and executes its action. Image lists keep the
 * functions that drew their images, so that a new resolution can redraw them all.
 */
#include "VornActions.h"

#include <commctrl.h>

#include <algorithm>

#include "VornWindow.h"
#include "VornPictures.h"
#include "VornSysUtils.h"

namespace vorn::ui {

// ---------------------------------------------------------------------------------------------------------------
// TActionLink

TActionLink::~TActionLink() { SetAction(nullptr); }

// Null unbinds. The destructor comes through here too; by then the derived part is gone, so
// ActionChanged reaches only the empty version of this class.
void TActionLink::SetAction(TAction* AAction) {
    if (FAction == AAction) return;
    if (FAction) std::erase(FAction->FLinks, this);
    FAction = AAction;
    if (FAction) FAction->FLinks.push_back(this);
    ActionChanged();
}

// ---------------------------------------------------------------------------------------------------------------
// TAction

TAction::TAction(TActionList* AList) : TComponent(AList), FList(AList) {}

TAction::~TAction() {
    // Links outlive the action only as plain controls.
    for (TActionLink* link : FLinks) link->FAction = nullptr;
}

// The setters return early on an equal value because OnUpdate handlers run on each idle pass and
// would otherwise notify every link each time.
void TAction::SetCaption(std::wstring ACaption) {
    if (FCaption == ACaption) return;
    FCaption = std::move(ACaption);
    Changed();
}

void TAction::SetImageIndex(int AIndex) {
    if (FImageIndex == AIndex) return;
    FImageIndex = AIndex;
    Changed();
}

void TAction::SetEnabled(bool AValue) {
    if (FEnabled == AValue) return;
    FEnabled = AValue;
    Changed();
}

void TAction::SetVisible(bool AValue) {
    if (FVisible == AValue) return;
    FVisible = AValue;
    Changed();
}

// Iterates over a copy because SetAction, called from ActionChanged, erases from FLinks and would
// invalidate the loop.
void TAction::Changed() {
    auto links = FLinks;  // a link may unlink itself
    for (TActionLink* link : links) link->ActionChanged();
}

bool TAction::Update() {
    if (!OnUpdate) return false;
    OnUpdate(this);
    return true;
}

// Updates first, so that the test of FEnabled sees the state OnUpdate has just set. Visible plays
// no part: a hidden action still executes.
bool TAction::Execute() {
    Update();
    if (!FEnabled || !OnExecute) return false;
    OnExecute(this);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// TImageList

TImageList::TImageList(int AWidth, int AHeight)
    : FBaseWidth(AWidth), FBaseHeight(AHeight), FWidth(AWidth), FHeight(AHeight),
      FHandle(::ImageList_Create(AWidth, AHeight, ILC_COLOR32, 8, 8)) {
    if (!FHandle) RaiseLastOSError();
}

// Draws the images as one strip and lets the system cut it into images of the list's width. It
// doesn't record the source, which lets SetPixelsPerInch call it while walking FSources.
int TImageList::AddImages(const TSource& ASource) {
    TUniqueHbitmap images = ASource.Draw(ASource.Count, FWidth, FHeight);
    const int index = images ? ::ImageList_Add(FHandle.get(), images.get(), nullptr) : -1;
    if (index < 0) throw Exception(L"Cannot add images to an image list.");
    return index;
}

int TImageList::AddResourceStrip(HINSTANCE AInstance, int AResourceId) {
    const SIZE size = PictureResourceSize(AInstance, AResourceId);
    if (size.cx <= 0 || FBaseWidth <= 0) throw Exception(Format(L"Cannot add the images of resource %d", {AResourceId}));
    // A strip 64 pixels wide with a base width of 16 holds 4 images; at 144 pixels per inch the
    // same 4 are then asked for as a strip of 4 * 24 = 96 pixels. A strip narrower than one image
    // counts as one.
    const int count = std::max(1, static_cast<int>(size.cx) / FBaseWidth);
    return AddDrawn(count, [AInstance, AResourceId](int ACount, int AWidth, int AHeight) {
        return LoadPicture(AInstance, AResourceId, ACount * AWidth, AHeight);
    });
}

int TImageList::AddDrawn(int ACount, TDrawImages ADraw) {
    TSource source{ACount, std::move(ADraw)};
    const int index = AddImages(source);
    // Recorded only once the images are in, so a source that fails to draw is not tried again at
    // the next resolution.
    FSources.push_back(std::move(source));
    return index;
}

void TImageList::SetPixelsPerInch(int APixelsPerInch) {
    if (APixelsPerInch <= 0 || APixelsPerInch == FPixelsPerInch) return;
    // Scaled from the base size, not the current one, so repeated changes gather no rounding
    // error: 16 gives 20 at 120 pixels per inch and 16 again at 96.
    const int width = ::MulDiv(FBaseWidth, APixelsPerInch, DefaultPixelsPerInch),
              height = ::MulDiv(FBaseHeight, APixelsPerInch, DefaultPixelsPerInch);
    TUniqueHimagelist handle(::ImageList_Create(width, height, ILC_COLOR32, 8, 8));
    if (!handle) RaiseLastOSError();
    std::swap(FHandle, handle);
    const int oldWidth = FWidth, oldHeight = FHeight, oldPPI = FPixelsPerInch;
    FWidth = width;
    FHeight = height;
    FPixelsPerInch = APixelsPerInch;
    try {
        // The sources are added in their original order and with their original counts, so image
        // indexes held by actions stay valid.
        for (const TSource& source : FSources) AddImages(source);
    } catch (...) {
        // The list stays as it was.
        std::swap(FHandle, handle);
        FWidth = oldWidth;
        FHeight = oldHeight;
        FPixelsPerInch = oldPPI;
        throw;
    }
}

int TImageList::Count() const noexcept { return ::ImageList_GetImageCount(FHandle.get()); }

// ---------------------------------------------------------------------------------------------------------------
// TActionList

TActionList::TActionList(TComponent* AOwner) : TComponent(AOwner) {
    // The handler captures this, so the destructor must remove it; an id of 0 means none was
    // added.
    if (IWindowHost* host = WindowHost()) FIdleId = host->AddIdleHandler([this] { UpdateActions(); });
}

TActionList::~TActionList() {
    if (IWindowHost* host = WindowHost(); host && FIdleId) host->RemoveIdleHandler(FIdleId);
}

TAction& TActionList::Add(const std::wstring& AName, int ATag, const std::wstring& ACategory,
                          const std::wstring& ACaption, int AImageIndex) {
    auto action = std::make_unique<TAction>(this);
    action->SetName(AName);
    action->Tag = ATag;
    action->Category = ACategory;
    action->SetCaption(ACaption);
    action->SetImageIndex(AImageIndex);
    FActions.push_back(std::move(action));
    return *FActions.back();
}

TAction* TActionList::Find(const std::wstring& AName) const {
    for (auto& a : FActions)
        if (a->Name() == AName) return a.get();
    return nullptr;
}

void TActionList::UpdateActions() {
    for (auto& a : FActions) a->Update();
}

// ---------------------------------------------------------------------------------------------------------------
// Menus

std::wstring StripHotkey(const std::wstring& ACaption) {
    std::wstring out;
    for (size_t i = 0; i < ACaption.size(); ++i) {
        if (ACaption[i] == L'&') {
            // For "A&&B" the first mark adds "&" and the step below skips the second, giving
            // "A&B". A single mark at the end is dropped.
            if (i + 1 < ACaption.size() && ACaption[i + 1] == L'&') out += L'&';
            ++i;
            if (i < ACaption.size() && ACaption[i] != L'&') out += ACaption[i];
            continue;
        }
        out += ACaption[i];
    }
    return out;
}

TMenuItem& TMenuItem::Add() {
    FItems.push_back(std::make_unique<TMenuItem>());
    return *FItems.back();
}

TMenuItem& TMenuItem::Insert(int AIndex) {
    // A negative index inserts at the front, one beyond the end appends.
    AIndex = std::clamp(AIndex, 0, Count());
    auto it = FItems.insert(FItems.begin() + AIndex, std::make_unique<TMenuItem>());
    return **it;
}

TMenuItem* TMenuItem::Find(const std::wstring& ACaption) const {
    const std::wstring wanted = LowerCase(StripHotkey(ACaption));
    for (auto& item : FItems)
        if (LowerCase(StripHotkey(item->ShownCaption())) == wanted) return item.get();
    return nullptr;
}

std::wstring TMenuItem::ShownCaption() const { return Action() ? Action()->Caption() : Caption; }

void TPopupMenu::Fill(HMENU AMenu, TMenuItem& AParent) {
    for (int i = 0; i < AParent.Count(); ++i) {
        TMenuItem& item = AParent.Items(i);
        TAction* action = item.Action();
        if (action && !action->Visible()) continue;
        const std::wstring caption = item.ShownCaption();
        if (caption == L"-") {
            ::AppendMenuW(AMenu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING;
        if (action && !action->Enabled()) flags |= MF_GRAYED;
        if (item.Count() > 0) {
            // Until AppendMenuW succeeds no menu owns the submenu, so the failure path has to
            // destroy it.
            HMENU sub = ::CreatePopupMenu();
            if (!sub) RaiseLastOSError();
            if (!::AppendMenuW(AMenu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), caption.c_str())) {
                ::DestroyMenu(sub);
                RaiseLastOSError();
            }
            Fill(sub, item);  // the parent menu owns the submenu now
        } else {
            FCommands.push_back(&item);
            // The id is the position in FCommands plus one, across all levels, as 0 stands for no
            // choice. With items A, B (holding C and D) and E, the ids are A 1, C 2, D 3, E 4; B
            // opens a submenu and gets none.
            const UINT id = static_cast<UINT>(FCommands.size());
            if (!::AppendMenuW(AMenu, flags, id, caption.c_str())) RaiseLastOSError();
            if (item.Default) ::SetMenuDefaultItem(AMenu, id, FALSE);
        }
    }
}

TUniqueHmenu TPopupMenu::CreateMenuHandle() {
    TUniqueHmenu menu(::CreatePopupMenu());
    if (!menu) RaiseLastOSError();
    // FCommands holds plain pointers into the item tree, so they are good only until the items are
    // changed or a menu is built again.
    FCommands.clear();
    Fill(menu.get(), Items);
    return menu;
}

TMenuItem* TPopupMenu::Command(UINT AId) const {
    if (AId == 0 || AId > FCommands.size()) return nullptr;
    return FCommands[AId - 1];
}

bool TPopupMenu::Popup(int AX, int AY, HWND AOwner) {
    if (OnPopup) OnPopup(this);
    // Actions show their current state.
    std::function<void(TMenuItem&)> update = [&](TMenuItem& AItem) {
        for (int i = 0; i < AItem.Count(); ++i) {
            if (TAction* a = AItem.Items(i).Action()) a->Update();
            update(AItem.Items(i));
        }
    };
    // Comes after OnPopup, which may replace the items, and before the build, which reads Visible,
    // Enabled and the caption.
    update(Items);
    TUniqueHmenu menu = CreateMenuHandle();
    ::SetForegroundWindow(AOwner);
    // With TPM_RETURNCMD the call returns the chosen id, or 0 when the menu is dismissed, instead
    // of sending WM_COMMAND to the owner.
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
    flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const UINT id = static_cast<UINT>(::TrackPopupMenuEx(menu.get(), flags, AX, AY, AOwner, nullptr));
    // Lets the menu close properly when the owner is a background window.
    ::PostMessageW(AOwner, WM_NULL, 0, 0);
    TMenuItem* chosen = Command(id);
    // The answer tells that an item was chosen, not that something ran: an item without an action
    // also gives true.
    if (!chosen) return false;
    if (chosen->Action()) chosen->Action()->Execute();
    return true;
}

}  // namespace vorn::ui
