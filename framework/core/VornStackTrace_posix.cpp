// Stack capture and address resolution on POSIX: backtrace(), then the ELF symbol table of the module that holds
// the address (read once per module on first use, so static functions and split-off cold parts are named too),
// with dladdr() for the module and as a fallback.
#include "VornStackTrace.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "VornSysUtils.h"

namespace vorn::stacktrace {

std::shared_ptr<StackFrames> CaptureCurrent(int ASkip) {
    void* buffer[64];
    const int n = ::backtrace(buffer, 64);
    auto frames = std::make_shared<StackFrames>();
    for (int i = ASkip + 1; i < n; ++i) frames->Addresses.push_back(buffer[i]);
    return frames;
}

namespace {

struct Symbol {
    std::uint64_t Value;
    std::uint64_t Size;
    std::string Name;
};

std::vector<Symbol> LoadElfSymbols(const char* APath) {
    std::vector<Symbol> result;
    std::ifstream in(APath, std::ios::binary);
    if (!in) return result;
    const std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < sizeof(Elf64_Ehdr) || std::memcmp(d.data(), ELFMAG, SELFMAG) != 0 || d[EI_CLASS] != ELFCLASS64) return result;
    Elf64_Ehdr eh;
    std::memcpy(&eh, d.data(), sizeof eh);
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + eh.e_shnum * sizeof(Elf64_Shdr) > d.size()) return result;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), d.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const auto& sh : sections) {
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
        const auto& strtab = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > d.size() || strtab.sh_offset + strtab.sh_size > d.size()) continue;
        const std::size_t count = sh.sh_size / sizeof(Elf64_Sym);
        for (std::size_t i = 0; i < count; ++i) {
            Elf64_Sym sym;
            std::memcpy(&sym, d.data() + sh.sh_offset + i * sizeof(Elf64_Sym), sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strtab.sh_size) continue;
            const char* name = d.data() + strtab.sh_offset + sym.st_name;
            result.push_back({sym.st_value, sym.st_size, std::string(name, strnlen(name, strtab.sh_size - sym.st_name))});
        }
    }
    std::sort(result.begin(), result.end(), [](const Symbol& a, const Symbol& b) { return a.Value < b.Value; });
    return result;
}

std::mutex gSymbolsLock;

const std::vector<Symbol>& SymbolsOf(const std::string& APath) {
    // Kept for the life of the process (never destroyed, so traces work during static destruction).
    static auto* cache = new std::map<std::string, std::vector<Symbol>>();
    auto it = cache->find(APath);
    if (it == cache->end()) it = cache->emplace(APath, LoadElfSymbols(APath.c_str())).first;
    return it->second;
}

std::wstring Demangled(const char* AName) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(AName, nullptr, nullptr, &status);
    std::wstring r = Utf8ToWide(status == 0 && demangled ? demangled : AName);
    std::free(demangled);
    return r;
}

}  // namespace

std::wstring DescribeAddress(void* AAddress) {
    // A return address points after the call; look up the byte before it so that the call's own function is named.
    const auto lookup = static_cast<char*>(AAddress) - 1;
    Dl_info info{};
    if (::dladdr(lookup, &info) == 0 || info.dli_fname == nullptr)
        return L"0x" + IntToHex(reinterpret_cast<std::uintptr_t>(AAddress), 1);
    std::string path = info.dli_fname;
    if (path.find('/') == std::string::npos) path = "/proc/self/exe";  // the main program may be named without a path
    const char* slash = std::strrchr(info.dli_fname, '/');
    const std::wstring module = Utf8ToWide(slash ? slash + 1 : info.dli_fname);
    const auto offsetInModule = static_cast<std::uint64_t>(lookup - static_cast<char*>(info.dli_fbase));
    {
        std::lock_guard<std::mutex> guard(gSymbolsLock);
        const auto& symbols = SymbolsOf(path);
        auto it = std::upper_bound(symbols.begin(), symbols.end(), offsetInModule,
                                   [](std::uint64_t v, const Symbol& s) { return v < s.Value; });
        if (it != symbols.begin()) {
            --it;
            if (offsetInModule < it->Value + std::max<std::uint64_t>(it->Size, 1))
                return module + L"!" + Demangled(it->Name.c_str()) + L"+0x" + IntToHex(offsetInModule + 1 - it->Value, 1);
        }
    }
    if (info.dli_sname && info.dli_saddr) {
        const auto offset = static_cast<std::uintptr_t>(static_cast<char*>(AAddress) - static_cast<char*>(info.dli_saddr));
        return module + L"!" + Demangled(info.dli_sname) + L"+0x" + IntToHex(offset, 1);
    }
    return module + L"+0x" + IntToHex(offsetInModule + 1, 1);
}

namespace {

// The thread's ring, freed when the thread ends (glibc runs thread_local destructors while the thread's storage is
// still there).
struct ThreadRingHolder {
    void* Ring = nullptr;
    void (*Delete)(void*) noexcept = nullptr;
    ~ThreadRingHolder() {
        if (Ring && Delete) Delete(Ring);
    }
};

thread_local ThreadRingHolder tThreadRing;

}  // namespace

void* detail::ThreadRing() noexcept { return tThreadRing.Ring; }

bool detail::SetThreadRing(void* ARing, void (*ADelete)(void*) noexcept) noexcept {
    tThreadRing.Ring = ARing;
    tThreadRing.Delete = ADelete;
    return true;
}

}  // namespace vorn::stacktrace
