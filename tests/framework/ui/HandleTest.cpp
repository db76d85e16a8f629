#include <gtest/gtest.h>

#include "VornGuiHandles.h"

using namespace vorn::ui;

namespace {

bool IsOpen(HANDLE AHandle) {
    DWORD flags = 0;
    return ::GetHandleInformation(AHandle, &flags) != FALSE;
}

}  // namespace

// Ownership moves with the owner; the handle is closed exactly once, by whoever holds it last.
TEST(UniqueHandle, ClosesOnceAndMovesOwnership) {
    HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        TUniqueKernelHandle first(raw);
        TUniqueKernelHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        TUniqueKernelHandle third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    HANDLE kept = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        TUniqueKernelHandle owner(kept);
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(IsOpen(kept));  // released, not closed
    TUniqueKernelHandle again(kept);
    HANDLE other = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    again.reset(other);  // closes the old one, takes the new one
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_TRUE(IsOpen(other));
}

// Owners whose "none" value is INVALID_HANDLE_VALUE, and GDI objects.
TEST(UniqueHandle, FileAndGdiOwners) {
    TUniqueFileHandle none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), INVALID_HANDLE_VALUE);
    TUniqueFileHandle missing(::CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);  // nothing to close

    HBRUSH brush = ::CreateSolidBrush(RGB(1, 2, 3));
    {
        TUniqueHbrush owner(brush);
        EXPECT_EQ(::GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    }
    EXPECT_EQ(::GetObjectType(brush), 0u);  // deleted
}

// The GDI objects the owners hold are counted (Wine gives no GetGuiResources): taken, moved, reset, released and
// destroyed, the count follows; a checked Close of a kernel handle says whether the system closed it.
TEST(UniqueHandle, GdiObjectsAreCountedAndKernelHandlesCloseChecked) {
    const long before = LiveGdiObjects();
    {
        TUniqueHbrush a(::CreateSolidBrush(RGB(1, 2, 3)));
        TUniqueHpen b(::CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
        EXPECT_EQ(LiveGdiObjects(), before + 2);
        TUniqueHbrush moved(std::move(a));
        TUniqueHbrush assigned;
        assigned = std::move(moved);
        EXPECT_EQ(LiveGdiObjects(), before + 2);
        assigned.reset(::CreateSolidBrush(RGB(4, 5, 6)));  // the old one deleted, the new one held
        EXPECT_EQ(LiveGdiObjects(), before + 2);
        HPEN pen = b.release();
        EXPECT_EQ(LiveGdiObjects(), before + 1);
        ::DeleteObject(pen);
    }
    EXPECT_EQ(LiveGdiObjects(), before);

    TUniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE raw = event.get();
    EXPECT_TRUE(event.Close());
    EXPECT_FALSE(event);
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_TRUE(event.Close());  // nothing left to close
}
