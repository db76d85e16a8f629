// Stack capture and address resolution on Windows: CaptureStackBackTrace, and the COFF symbol table that the
// build keeps in the executable (the program is linked without stripping), read once per module on first use.
#include "VornStackTrace.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <map>
#include <mutex>

#include "VornKernelHandles.h"
#include "VornSysUtils.h"

namespace vorn::stacktrace {

std::shared_ptr<StackFrames> CaptureCurrent(int ASkip) {
    void* buffer[62];
    // The extra one leaves out this function's own frame. On stacks deeper than the buffer the
    // outermost frames are lost.
    const USHORT n = ::CaptureStackBackTrace(static_cast<DWORD>(ASkip + 1), 62, buffer, nullptr);
    auto frames = std::make_shared<StackFrames>();
    for (USHORT i = 0; i < n; ++i) {
        if (buffer[i] == nullptr) break;  // the walk has left the thread's real frames
        frames->Addresses.push_back(buffer[i]);
    }
    return frames;
}

namespace {

struct Symbol {
    // Offset from the module's load address, so it holds wherever the module is loaded.
    std::uint32_t Rva;
    std::string Name;
};

struct ModuleSymbols {
    std::vector<Symbol> Symbols;  // sorted by Rva
};

template <typename T>
bool ReadAt(const std::vector<unsigned char>& AData, std::size_t AOffset, T& AValue) {
    // Compared by subtraction, because AOffset comes from file data and AOffset + sizeof(T) could
    // wrap around. The copy also makes unaligned offsets fine.
    if (AOffset > AData.size() || AData.size() - AOffset < sizeof(T)) return false;
    std::memcpy(&AValue, AData.data() + AOffset, sizeof(T));
    return true;
}

std::vector<unsigned char> ReadWholeFile(const std::wstring& APath) {
    std::vector<unsigned char> data;
    const TUniqueFileHandle file(
        ::CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return data;
    const HANDLE h = file.get();
    LARGE_INTEGER size{};
    // The size limit keeps the length within the DWORD of a single ReadFile. A file that is empty,
    // larger or read short gives an empty vector, on which the first ReadAt in LoadSymbols fails,
    // so the module simply has no symbols.
    if (::GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (1LL << 30)) {
        data.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!::ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) || got != data.size()) data.clear();
    }
    return data;
}

// Reads the function symbols of a PE file's COFF symbol table.
ModuleSymbols LoadSymbols(const std::wstring& APath) {
    ModuleSymbols result;
    const std::vector<unsigned char> d = ReadWholeFile(APath);
    std::uint32_t peOffset = 0;
    if (!ReadAt(d, 0x3C, peOffset)) return result;
    std::uint32_t signature = 0;
    if (!ReadAt(d, peOffset, signature) || signature != 0x00004550) return result;
    IMAGE_FILE_HEADER fh{};
    if (!ReadAt(d, peOffset + 4, fh)) return result;
    if (fh.PointerToSymbolTable == 0 || fh.NumberOfSymbols == 0) return result;
    // The optional header differs in size between 32-bit and 64-bit images, so the section table
    // is found through the size the file header states.
    const std::size_t sectionsAt = peOffset + 4 + sizeof(IMAGE_FILE_HEADER) + fh.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(fh.NumberOfSections);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!ReadAt(d, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return result;
    const std::size_t symbolsAt = fh.PointerToSymbolTable;
    // The string table follows the last 18-byte symbol record directly.
    const std::size_t stringsAt = symbolsAt + static_cast<std::size_t>(fh.NumberOfSymbols) * 18;
    const bool leadingUnderscore = fh.Machine == IMAGE_FILE_MACHINE_I386;
    for (std::uint32_t i = 0; i < fh.NumberOfSymbols; ++i) {
        const std::size_t at = symbolsAt + static_cast<std::size_t>(i) * 18;
        if (at + 18 > d.size()) break;
        const unsigned char* rec = d.data() + at;
        std::uint32_t value;
        std::int16_t sectionNumber;
        std::uint16_t type;
        std::memcpy(&value, rec + 8, 4);
        std::memcpy(&sectionNumber, rec + 12, 2);
        std::memcpy(&type, rec + 14, 2);
        const unsigned char storageClass = rec[16];
        const unsigned char aux = rec[17];
        // Auxiliary records fill slots of the same table and must not be read as symbols, so they
        // are skipped before any continue below. A symbol at 5 with one auxiliary record moves i
        // to 6, and the loop goes on at 7.
        i += aux;
        // Section numbers count from 1; zero and negative ones mark undefined, absolute and debug
        // symbols, which have no place in a section.
        if (sectionNumber <= 0 || static_cast<std::size_t>(sectionNumber) > sections.size()) continue;
        if ((type & 0x30) != 0x20 || (storageClass != 2 && storageClass != 3)) continue;  // functions only
        std::string name;
        std::uint32_t zeroes;
        std::memcpy(&zeroes, rec, 4);
        // A name of up to 8 characters stands in the record itself, without a terminator when it
        // is exactly 8 long. For a longer one the first four bytes are zero and the next four are
        // its offset in the string table.
        if (zeroes == 0) {
            std::uint32_t offset;
            std::memcpy(&offset, rec + 4, 4);
            const std::size_t s = stringsAt + offset;
            if (s >= d.size()) continue;
            const auto* begin = reinterpret_cast<const char*>(d.data() + s);
            name.assign(begin, strnlen(begin, d.size() - s));
        } else {
            const auto* begin = reinterpret_cast<const char*>(rec);
            name.assign(begin, strnlen(begin, 8));
        }
        // 32-bit x86 puts an underscore before C-level names; without it "__Z3foov" becomes
        // "_Z3foov", the form the demangler accepts.
        if (leadingUnderscore && !name.empty() && name[0] == '_') name.erase(0, 1);
        // The value counts from the start of its section: 0x250 in a section at 0x1000 gives
        // 0x1250.
        result.Symbols.push_back({sections[static_cast<std::size_t>(sectionNumber - 1)].VirtualAddress + value, std::move(name)});
    }
    std::sort(result.Symbols.begin(), result.Symbols.end(), [](const Symbol& a, const Symbol& b) { return a.Rva < b.Rva; });
    return result;
}

std::mutex gSymbolsLock;

// The caller must hold gSymbolsLock. The reference stays valid after later insertions, since map
// nodes do not move. A module without symbols is cached too, so its file is not read again.
const ModuleSymbols& SymbolsOf(HMODULE AModule, const std::wstring& APath) {
    // Kept for the life of the process (never destroyed, so traces work during static destruction).
    static auto* cache = new std::map<HMODULE, ModuleSymbols>();
    auto it = cache->find(AModule);
    if (it == cache->end()) it = cache->emplace(AModule, LoadSymbols(APath)).first;
    return it->second;
}

std::string Demangle(const std::string& AName) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(AName.c_str(), nullptr, nullptr, &status);
    // A name that is not a mangled C++ one, such as a C function's, fails to demangle and is shown
    // as it is.
    std::string r = status == 0 && demangled ? demangled : AName;
    std::free(demangled);
    return r;
}

}  // namespace

std::wstring DescribeAddress(void* AAddress) {
    HMODULE module = nullptr;
    // The module's reference count is left alone, so there is no handle to release. An address
    // outside every module is shown as a bare number.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(AAddress), &module) ||
        module == nullptr)
        return L"0x" + IntToHex(reinterpret_cast<std::uintptr_t>(AAddress), sizeof(void*) * 2);
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH * 2);
    std::wstring full(path, n);
    const auto slash = full.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    const auto rva = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(AAddress) - reinterpret_cast<std::uintptr_t>(module));
    std::lock_guard<std::mutex> guard(gSymbolsLock);
    const ModuleSymbols& symbols = SymbolsOf(module, full);
    // The byte before the return address belongs to the calling function.
    auto it = std::upper_bound(symbols.Symbols.begin(), symbols.Symbols.end(), rva - 1,
                               [](std::uint32_t v, const Symbol& s) { return v < s.Rva; });
    if (it != symbols.Symbols.begin()) {
        // The nearest start at or below rva - 1 is taken, as symbols here carry no size. With
        // functions at 0x1000 and 0x1200, a return address of 0x1200 (a call ending the first
        // function) looks up 0x11FF and gives the first one, +0x200.
        --it;
        return name + L"!" + Utf8ToWide(Demangle(it->Name)) + L"+0x" + IntToHex(rva - it->Rva, 1);
    }
    return name + L"+0x" + IntToHex(rva, 1);
}

namespace {

// One deleter serves the rings of all threads, because the slot's callback receives only the ring
// pointer. It is atomic since threads may set it at the same time.
std::atomic<void (*)(void*) noexcept> GThreadRingDelete{nullptr};

// Called by Windows as each thread that has a ring ends.
void WINAPI FreeThreadRing(void* ARing) noexcept {
    if (const auto free = GThreadRingDelete.load(); ARing && free) free(ARing);
}

DWORD ThreadRingSlot() noexcept {
    // Allocated once, on first use by any thread; the one index holds a separate value for each. A
    // failed allocation is kept as well and not tried again.
    static const DWORD slot = ::FlsAlloc(&FreeThreadRing);
    return slot;
}

}  // namespace

void* detail::ThreadRing() noexcept {
    const DWORD slot = ThreadRingSlot();
    return slot == FLS_OUT_OF_INDEXES ? nullptr : ::FlsGetValue(slot);
}

bool detail::SetThreadRing(void* ARing, void (*ADelete)(void*) noexcept) noexcept {
    // Stored before the slot is filled, so that the callback cannot meet a ring without its
    // deleter.
    GThreadRingDelete.store(ADelete);
    const DWORD slot = ThreadRingSlot();
    // On false the ring has not been taken over and the caller still has to delete it.
    return slot != FLS_OUT_OF_INDEXES && ::FlsSetValue(slot, ARing);
}

}  // namespace vorn::stacktrace
