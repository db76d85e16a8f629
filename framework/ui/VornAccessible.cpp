#include "VornAccessible.h"

#include <objbase.h>
#include <oleacc.h>

#include <atomic>
#include <memory>
#include <new>

#include "VornCom.h"
#include "VornKernelHandles.h"
#include "VornSystemLibraries.h"

namespace vorn::ui {

namespace {

bool IsSelf(const VARIANT& AChild) { return AChild.vt == VT_I4 && AChild.lVal == CHILDID_SELF; }

// The standard object with another role for the object itself; everything else is the standard object's answer.
// Its life is its reference count (the object deletes itself on the last Release, as COM objects do).
class TRoleAccessible final : public IAccessible {
public:
    TRoleAccessible(IAccessible* AInner, LONG ARole) noexcept : FInner(AInner), FRole(ARole) {}
    TRoleAccessible(const TRoleAccessible&) = delete;
    TRoleAccessible& operator=(const TRoleAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) noexcept override {
        if (!AObject) return E_POINTER;
        if (AIid == __uuidof(IUnknown) || AIid == __uuidof(IDispatch) || AIid == __uuidof(IAccessible)) {
            *AObject = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The window and the list of children: the standard object's own. Nothing else is passed on (not its
        // marshalling, which would hand the client the object without the role).
        if (AIid == __uuidof(IOleWindow) || AIid == __uuidof(IEnumVARIANT))
            return FInner->QueryInterface(AIid, AObject);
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
        if (!IsSelf(AChild)) return FInner->get_accRole(AChild, ARole);
        ARole->vt = VT_I4;
        ARole->lVal = FRole;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** AParent) noexcept override {
        return FInner->get_accParent(AParent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* ACount) noexcept override {
        return FInner->get_accChildCount(ACount);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT AChild, IDispatch** AObject) noexcept override {
        return FInner->get_accChild(AChild, AObject);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT AChild, BSTR* AName) noexcept override {
        return FInner->get_accName(AChild, AName);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT AChild, BSTR* AValue) noexcept override {
        return FInner->get_accValue(AChild, AValue);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT AChild, BSTR* AText) noexcept override {
        return FInner->get_accDescription(AChild, AText);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT AChild, VARIANT* AState) noexcept override {
        return FInner->get_accState(AChild, AState);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT AChild, BSTR* AHelp) noexcept override {
        return FInner->get_accHelp(AChild, AHelp);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* AFile, VARIANT AChild, long* ATopic) noexcept override {
        return FInner->get_accHelpTopic(AFile, AChild, ATopic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT AChild, BSTR* AKeys) noexcept override {
        return FInner->get_accKeyboardShortcut(AChild, AKeys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* AChild) noexcept override { return FInner->get_accFocus(AChild); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* AChildren) noexcept override {
        return FInner->get_accSelection(AChildren);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT AChild, BSTR* AAction) noexcept override {
        return FInner->get_accDefaultAction(AChild, AAction);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long AFlags, VARIANT AChild) noexcept override {
        return FInner->accSelect(AFlags, AChild);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* ALeft, long* ATop, long* AWidth, long* AHeight,
                                          VARIANT AChild) noexcept override {
        return FInner->accLocation(ALeft, ATop, AWidth, AHeight, AChild);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long ADirection, VARIANT AStart, VARIANT* AEnd) noexcept override {
        return FInner->accNavigate(ADirection, AStart, AEnd);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long AX, long AY, VARIANT* AChild) noexcept override {
        return FInner->accHitTest(AX, AY, AChild);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT AChild) noexcept override {
        return FInner->accDoDefaultAction(AChild);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT AChild, BSTR AName) noexcept override {
        return FInner->put_accName(AChild, AName);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT AChild, BSTR AValue) noexcept override {
        return FInner->put_accValue(AChild, AValue);
    }

private:
    ~TRoleAccessible() { FInner->Release(); }

    IAccessible* FInner;  // owned: one reference
    LONG FRole;
    std::atomic<ULONG> FRefs{1};
};

}  // namespace

LRESULT AccessibleClientWithRole(HWND AWnd, WPARAM AWParam, LONG ARole) noexcept {
    // oleacc is not needed until an accessibility client asks: the core's table loads it then.
    const syslib::TOleaccDll& api = syslib::OleaccDll();
    if (!api.CreateStdAccessibleObject || !api.LresultFromObject) return 0;
    TComPtr<IAccessible> standard;
    if (FAILED(api.CreateStdAccessibleObject(AWnd, OBJID_CLIENT, __uuidof(IAccessible), standard.put_void())) ||
        !standard)
        return 0;
    // One reference, held here; LresultFromObject takes its own for the client. The object owns the standard one.
    TComPtr<IAccessible> object(new (std::nothrow) TRoleAccessible(standard.get(), ARole));
    if (!object) return 0;
    standard.release();
    // The object is handed over through COM marshalling, which needs this (the window's) thread in an apartment.
    // The first call here enters one for the rest of the thread's life (the client's proxy talks to this thread);
    // a thread already in one is left as it is.
    static thread_local const bool apartment = [] {
        const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (init == S_FALSE) ::CoUninitialize();
        return SUCCEEDED(init) || init == RPC_E_CHANGED_MODE;
    }();
    if (!apartment) return 0;
    const LRESULT result = api.LresultFromObject(__uuidof(IAccessible), AWParam, object.get());
    return result < 0 ? 0 : result;  // a failure is an HRESULT, negative
}

}  // namespace vorn::ui
