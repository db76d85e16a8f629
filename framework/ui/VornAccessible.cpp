#include "VornAccessible.h"

#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "VornCom.h"
#include "VornKernelHandles.h"
#include "VornSystemLibraries.h"

namespace vorn::ui {

namespace {

bool IsSelf(const VARIANT& AChild) { return AChild.vt == VT_I4 && AChild.lVal == CHILDID_SELF; }

int ChildWindowCount(HWND AWnd) noexcept {
    int count = 0;
    for (HWND child = ::GetWindow(AWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) ++count;
    return count;
}

BSTR NewBstr(const std::wstring& AText) noexcept {
    const auto make = syslib::OleAut32Dll().SysAllocStringLen;
    return make ? make(AText.c_str(), static_cast<UINT>(AText.size())) : nullptr;
}

// A text answer for a part: S_FALSE with none when it is empty.
HRESULT TextAnswer(const std::wstring& AText, BSTR* AOut) noexcept {
    if (!AOut) return E_POINTER;
    *AOut = nullptr;
    if (AText.empty()) return S_FALSE;
    *AOut = NewBstr(AText);
    return *AOut ? S_OK : E_OUTOFMEMORY;
}

// A list of children (VT_DISPATCH or VT_I4 variants), as IEnumVARIANT hands them out; each enumerator keeps its
// own copy. Its life is its reference count.
class TChildEnum final : public IEnumVARIANT {
public:
    explicit TChildEnum(std::vector<VARIANT> AItems) noexcept : FItems(std::move(AItems)) {}
    TChildEnum(const TChildEnum&) = delete;
    TChildEnum& operator=(const TChildEnum&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) noexcept override {
        if (!AObject) return E_POINTER;
        if (AIid == __uuidof(IUnknown) || AIid == __uuidof(IEnumVARIANT)) {
            *AObject = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *AObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = --FRefs;
        if (refs == 0) delete this;
        return refs;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG ACount, VARIANT* AItems, ULONG* AFetched) noexcept override {
        if (!AItems) return E_POINTER;
        const auto copy = syslib::OleAut32Dll().VariantCopy;
        if (!copy) return E_FAIL;
        ULONG fetched = 0;
        while (fetched < ACount && FPosition < FItems.size()) {
            AItems[fetched].vt = VT_EMPTY;
            if (FAILED(copy(&AItems[fetched], &FItems[FPosition]))) break;
            ++fetched;
            ++FPosition;
        }
        if (AFetched) *AFetched = fetched;
        return fetched == ACount ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG ACount) noexcept override {
        const size_t left = FItems.size() - FPosition;
        FPosition += std::min<size_t>(ACount, left);
        return ACount <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() noexcept override {
        FPosition = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** AEnum) noexcept override {
        if (!AEnum) return E_POINTER;
        *AEnum = nullptr;
        const auto copy = syslib::OleAut32Dll().VariantCopy;
        if (!copy) return E_FAIL;
        try {
            std::vector<VARIANT> items(FItems.size());
            for (size_t i = 0; i < items.size(); ++i) {
                items[i].vt = VT_EMPTY;
                copy(&items[i], &FItems[i]);
            }
            auto* clone = new TChildEnum(std::move(items));
            clone->FPosition = FPosition;
            *AEnum = clone;
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

private:
    ~TChildEnum() {
        if (const auto clear = syslib::OleAut32Dll().VariantClear)
            for (VARIANT& item : FItems) clear(&item);
    }

    std::vector<VARIANT> FItems;  // owned
    size_t FPosition = 0;
    std::atomic<ULONG> FRefs{1};
};

// The standard object of a window's client area, with another role for the object itself and the window's
// windowless children as parts; everything else is the standard object's answer. The parts are read from the
// controls at each call (the window's thread makes the calls: COM brings a client's calls to the thread that
// handed the object out), so that the object tells what the window shows now, and nothing once it is gone. Its
// life is its reference count (the object deletes itself on the last Release, as COM objects do).
class TClientAccessible final : public IAccessible {
public:
    TClientAccessible(IAccessible* AInner, HWND AWnd, LONG ARole) noexcept : FInner(AInner), FWnd(AWnd), FRole(ARole) {}
    TClientAccessible(const TClientAccessible&) = delete;
    TClientAccessible& operator=(const TClientAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) noexcept override {
        if (!AObject) return E_POINTER;
        if (AIid == __uuidof(IUnknown) || AIid == __uuidof(IDispatch) || AIid == __uuidof(IAccessible)) {
            *AObject = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The list of children: the standard object's, and the parts after them.
        if (AIid == __uuidof(IEnumVARIANT)) {
            const std::vector<TAccessiblePart> parts = Parts();
            if (parts.empty()) return FInner->QueryInterface(AIid, AObject);
            return EnumerateChildren(parts.size(), reinterpret_cast<IEnumVARIANT**>(AObject));
        }
        // The window: the standard object's own. Nothing else is passed on (not its marshalling, which would hand
        // the client the object without the role and parts).
        if (AIid == __uuidof(IOleWindow)) return FInner->QueryInterface(AIid, AObject);
        *AObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = --FRefs;
        if (refs == 0) delete this;
        return refs;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* ACount) noexcept override {
        return FInner->GetTypeInfoCount(ACount);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT AIndex, LCID ALcid, ITypeInfo** AInfo) noexcept override {
        return FInner->GetTypeInfo(AIndex, ALcid, AInfo);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID AIid, LPOLESTR* ANames, UINT ACount, LCID ALcid,
                                            DISPID* AIds) noexcept override {
        return FInner->GetIDsOfNames(AIid, ANames, ACount, ALcid, AIds);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID AId, REFIID AIid, LCID ALcid, WORD AFlags, DISPPARAMS* AParams,
                                     VARIANT* AResult, EXCEPINFO* AExcept, UINT* AArgErr) noexcept override {
        return FInner->Invoke(AId, AIid, ALcid, AFlags, AParams, AResult, AExcept, AArgErr);
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT AChild, VARIANT* ARole) noexcept override {
        if (!ARole) return E_POINTER;
        TAccessiblePart part;
        if (IsSelf(AChild) && FRole != 0) {
            ARole->vt = VT_I4;
            ARole->lVal = FRole;
            return S_OK;
        }
        if (!Part(AChild, part)) return FInner->get_accRole(AChild, ARole);
        ARole->vt = VT_I4;
        ARole->lVal = part.Role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** AParent) noexcept override {
        return FInner->get_accParent(AParent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* ACount) noexcept override {
        if (!ACount) return E_POINTER;
        const HRESULT hr = FInner->get_accChildCount(ACount);
        if (FAILED(hr)) return hr;
        *ACount += static_cast<long>(Parts().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT AChild, IDispatch** AObject) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accChild(AChild, AObject);
        if (!AObject) return E_POINTER;
        *AObject = nullptr;
        return S_FALSE;  // a simple element: its parent answers for it
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT AChild, BSTR* AName) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accName(AChild, AName);
        return TextAnswer(part.Name, AName);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT AChild, BSTR* AValue) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accValue(AChild, AValue);
        return TextAnswer({}, AValue);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT AChild, BSTR* AText) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accDescription(AChild, AText);
        return TextAnswer(part.Description, AText);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT AChild, VARIANT* AState) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accState(AChild, AState);
        if (!AState) return E_POINTER;
        AState->vt = VT_I4;
        AState->lVal = STATE_SYSTEM_READONLY | (part.Visible && ::IsWindowVisible(FWnd) ? 0 : STATE_SYSTEM_INVISIBLE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT AChild, BSTR* AHelp) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accHelp(AChild, AHelp);
        return TextAnswer({}, AHelp);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* AFile, VARIANT AChild, long* ATopic) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accHelpTopic(AFile, AChild, ATopic);
        if (AFile) *AFile = nullptr;
        if (ATopic) *ATopic = -1;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT AChild, BSTR* AKeys) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accKeyboardShortcut(AChild, AKeys);
        return TextAnswer({}, AKeys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* AChild) noexcept override { return FInner->get_accFocus(AChild); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* AChildren) noexcept override {
        return FInner->get_accSelection(AChildren);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT AChild, BSTR* AAction) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->get_accDefaultAction(AChild, AAction);
        return TextAnswer({}, AAction);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long AFlags, VARIANT AChild) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->accSelect(AFlags, AChild);
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* ALeft, long* ATop, long* AWidth, long* AHeight,
                                          VARIANT AChild) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->accLocation(ALeft, ATop, AWidth, AHeight, AChild);
        if (!ALeft || !ATop || !AWidth || !AHeight) return E_POINTER;
        POINT origin{part.Bounds.left, part.Bounds.top};
        ::ClientToScreen(FWnd, &origin);
        *ALeft = origin.x;
        *ATop = origin.y;
        *AWidth = part.Bounds.right - part.Bounds.left;
        *AHeight = part.Bounds.bottom - part.Bounds.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long ADirection, VARIANT AStart, VARIANT* AEnd) noexcept override {
        TAccessiblePart part;
        if (!Part(AStart, part)) return FInner->accNavigate(ADirection, AStart, AEnd);
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long AX, long AY, VARIANT* AChild) noexcept override {
        if (!AChild) return E_POINTER;
        POINT at{AX, AY};
        ::ScreenToClient(FWnd, &at);
        const std::vector<TAccessiblePart> parts = Parts();
        // The last made is drawn on top.
        for (size_t i = parts.size(); i-- > 0;) {
            if (parts[i].Visible && ::PtInRect(&parts[i].Bounds, at)) {
                AChild->vt = VT_I4;
                AChild->lVal = ChildWindowCount(FWnd) + 1 + static_cast<LONG>(i);
                return S_OK;
            }
        }
        return FInner->accHitTest(AX, AY, AChild);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT AChild) noexcept override {
        TAccessiblePart part;
        if (!Part(AChild, part)) return FInner->accDoDefaultAction(AChild);
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT AChild, BSTR AName) noexcept override {
        return FInner->put_accName(AChild, AName);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT AChild, BSTR AValue) noexcept override {
        return FInner->put_accValue(AChild, AValue);
    }

private:
    ~TClientAccessible() { FInner->Release(); }

    std::vector<TAccessiblePart> Parts() const noexcept {
        try {
            return AccessibleParts(FWnd);
        } catch (...) {
            return {};
        }
    }
    // Whether AChild names a part, which is then read into APart.
    bool Part(const VARIANT& AChild, TAccessiblePart& APart) const noexcept {
        if (AChild.vt != VT_I4 || AChild.lVal <= 0) return false;
        const long index = AChild.lVal - ChildWindowCount(FWnd) - 1;
        if (index < 0) return false;
        const std::vector<TAccessiblePart> parts = Parts();
        if (static_cast<size_t>(index) >= parts.size()) return false;
        try {
            APart = parts[static_cast<size_t>(index)];
        } catch (...) {
            return false;
        }
        return true;
    }
    // The standard object's children, then the parts' ids.
    HRESULT EnumerateChildren(size_t APartCount, IEnumVARIANT** AEnum) const noexcept {
        *AEnum = nullptr;
        try {
            std::vector<VARIANT> items;
            long count = 0;
            const auto children = syslib::OleaccDll().AccessibleChildren;
            if (children && SUCCEEDED(FInner->get_accChildCount(&count)) && count > 0) {
                items.resize(static_cast<size_t>(count));
                long obtained = 0;
                if (FAILED(children(FInner, 0, count, items.data(), &obtained))) obtained = 0;
                items.resize(static_cast<size_t>(std::max(0L, obtained)));
            }
            const LONG first = ChildWindowCount(FWnd) + 1;
            for (size_t i = 0; i < APartCount; ++i) {
                VARIANT id;
                id.vt = VT_I4;
                id.lVal = first + static_cast<LONG>(i);
                items.push_back(id);
            }
            *AEnum = new TChildEnum(std::move(items));
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    IAccessible* FInner;  // owned: one reference
    HWND FWnd;
    LONG FRole;  // 0: the standard object's
    std::atomic<ULONG> FRefs{1};
};

}  // namespace

LONG AccessiblePartId(HWND AWnd, int AIndex) noexcept { return ChildWindowCount(AWnd) + 1 + AIndex; }

LRESULT AccessibleClient(HWND AWnd, WPARAM AWParam, LONG ARole) noexcept {
    // oleacc is not needed until an accessibility client asks: the core's table loads it then.
    const syslib::TOleaccDll& api = syslib::OleaccDll();
    if (!api.CreateStdAccessibleObject || !api.LresultFromObject) return 0;
    TComPtr<IAccessible> standard;
    if (FAILED(api.CreateStdAccessibleObject(AWnd, OBJID_CLIENT, __uuidof(IAccessible), standard.put_void())) ||
        !standard)
        return 0;
    // One reference, held here; LresultFromObject takes its own for the client. The object owns the standard one.
    TComPtr<IAccessible> object(new (std::nothrow) TClientAccessible(standard.get(), AWnd, ARole));
    if (!object) return 0;
    standard.release();
    // The object is handed over through COM marshalling, which needs this (the window's) thread in an apartment.
    // The first call here enters one for the rest of the thread's life (the client's proxy talks to this thread);
    // a thread already in one is left as it is.
    static thread_local const bool apartment = [] {
        const HRESULT init = ComInitialize();
        if (init == S_FALSE) ComUninitialize();
        return SUCCEEDED(init) || init == RPC_E_CHANGED_MODE;
    }();
    if (!apartment) return 0;
    const LRESULT result = api.LresultFromObject(__uuidof(IAccessible), AWParam, object.get());
    return result < 0 ? 0 : result;  // a failure is an HRESULT, negative
}

}  // namespace vorn::ui
