// The formatting of raw system data into the texts that are shown: version data, ticks, megahertz, drive space,
// performance data blocks, WinStation address buffers, broadcast addresses.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <winperf.h>

#include <cstring>
#include <vector>

#include "VornSystemInformation.h"
#include "VornWinAPI.h"

using namespace vorn;

// The count is read as unsigned milliseconds and split with whole divisions, the rest below a
// second being dropped. For the highest value, 4294967295, 49 days take 4233600000, 17 hours take
// 61200000 and 2 minutes take 120000, which leaves 47295 ms, shown as 47 seconds. Read as a signed
// number the same bits would be -1, so this row fails if the sign ever creeps in.
TEST(SystemInformationText, UptimeSplitsTheUnsignedTickCount) {
    struct Case {
        std::uint32_t Ticks;
        const wchar_t* Text;
    } cases[] = {
        {0, L"0 Days 0 Hours 0 Minutes 0 Seconds"},
        {999, L"0 Days 0 Hours 0 Minutes 0 Seconds"},
        {90061000, L"1 Days 1 Hours 1 Minutes 1 Seconds"},
        {86400000, L"1 Days 0 Hours 0 Minutes 0 Seconds"},
        {277506000, L"3 Days 5 Hours 5 Minutes 6 Seconds"},
        {4294967295u, L"49 Days 17 Hours 2 Minutes 47 Seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatUptime(c.Ticks), c.Text) << c.Ticks;
}

TEST(SystemInformationText, OSVersionNamesAndForms) {
    // Builds one version record per row. AR2 matters only for the 5.2 row that sets it; the 6.1
    // server row leaves it false and is still named 2008 R2, because there the version number
    // alone decides the name.
    auto v = [](DWORD AMajor, DWORD AMinor, DWORD ABuild, WORD ASp, BYTE AType, WORD AArch, bool AR2 = false) {
        TOSVersionData d;
        d.Major = AMajor;
        d.Minor = AMinor;
        d.Build = ABuild;
        d.ServicePackMajor = ASp;
        d.ProductType = AType;
        d.ProcessorArchitecture = AArch;
        d.ServerR2 = AR2;
        return d;
    };
    const BYTE ws = VER_NT_WORKSTATION, srv = VER_NT_SERVER, dc = VER_NT_DOMAIN_CONTROLLER;
    const WORD x86 = PROCESSOR_ARCHITECTURE_INTEL, x64 = PROCESSOR_ARCHITECTURE_AMD64;
    // The rows pin down how the name is chosen. Version 5.2 is split by product type and
    // architecture: a 64-bit workstation is XP, a 32-bit one falls to Server 2003. A domain
    // controller is named like a server, service pack 0 adds no text, and a major version without
    // a name gives plain "Windows". Only AMD64 yields "64-bit Edition", which is why the ARM64 row
    // expects the 32-bit text.
    struct Case {
        TOSVersionData Version;
        const wchar_t* Text;
    } cases[] = {
        {v(10, 0, 19045, 0, ws, x64), L"Windows 10 (Version 10.0, Build 19045, 64-bit Edition)"},
        {v(6, 1, 7601, 1, ws, x86), L"Windows 7 Service Pack 1 (Version 6.1, Build 7601, 32-bit Edition)"},
        {v(6, 1, 7601, 1, srv, x64), L"Windows Server 2008 R2 Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)"},
        {v(6, 0, 6002, 2, ws, x86), L"Windows Vista Service Pack 2 (Version 6.0, Build 6002, 32-bit Edition)"},
        {v(6, 0, 6002, 0, dc, x64), L"Windows Server 2008 (Version 6.0, Build 6002, 64-bit Edition)"},
        {v(6, 2, 9200, 0, ws, x64), L"Windows 8 (Version 6.2, Build 9200, 64-bit Edition)"},
        {v(6, 2, 9200, 0, srv, x64), L"Windows Server 2012 (Version 6.2, Build 9200, 64-bit Edition)"},
        {v(6, 3, 9600, 0, srv, x64), L"Windows Server 2012 R2 (Version 6.3, Build 9600, 64-bit Edition)"},
        {v(10, 0, 14393, 0, srv, x64), L"Windows Server 2016 (Version 10.0, Build 14393, 64-bit Edition)"},
        {v(5, 0, 2195, 4, srv, x86), L"Windows 2000 Service Pack 4 (Version 5.0, Build 2195, 32-bit Edition)"},
        {v(5, 1, 2600, 3, ws, x86), L"Windows XP Service Pack 3 (Version 5.1, Build 2600, 32-bit Edition)"},
        {v(5, 2, 3790, 2, ws, x64), L"Windows XP Service Pack 2 (Version 5.2, Build 3790, 64-bit Edition)"},
        {v(5, 2, 3790, 2, ws, x86), L"Windows Server 2003 Service Pack 2 (Version 5.2, Build 3790, 32-bit Edition)"},
        {v(5, 2, 3790, 2, srv, x86, true),
         L"Windows Server 2003 R2 Service Pack 2 (Version 5.2, Build 3790, 32-bit Edition)"},
        {v(11, 0, 1, 0, ws, x64), L"Windows (Version 11.0, Build 1, 64-bit Edition)"},
        {v(10, 0, 1, 0, ws, PROCESSOR_ARCHITECTURE_ARM64), L"Windows 10 (Version 10.0, Build 1, 32-bit Edition)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatOSVersion(c.Version), c.Text);
}

TEST(SystemInformationText, VersionAboveSevenIsTakenFromKernel32) {
    // The product type is not set here, so the workstation names expected below also depend on the
    // record's default for it.
    TOSVersionData reported;
    reported.Major = 6;
    reported.Minor = 2;
    reported.Build = 9200;
    reported.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    // Windows 8.1 tells a program without a manifest 6.2; kernel32.dll knows better.
    EXPECT_EQ(FormatOSVersion(ResolveOSVersion(reported, TVersionNumbers{6, 3, 9600}, TVersionNumbers{6, 3, 0})),
              L"Windows 8.1 (Version 6.3, Build 9600, 64-bit Edition)");
    // Without kernel32's version the workstation query gives major and minor; the build stays.
    EXPECT_EQ(FormatOSVersion(ResolveOSVersion(reported, std::nullopt, TVersionNumbers{10, 0, 0})),
              L"Windows 10 (Version 10.0, Build 9200, 64-bit Edition)");
    // With neither source at hand the reported numbers pass through unchanged.
    EXPECT_EQ(FormatOSVersion(ResolveOSVersion(reported, std::nullopt, std::nullopt)),
              L"Windows 8 (Version 6.2, Build 9200, 64-bit Edition)");
    // 6.1 and below are believed.
    reported.Minor = 1;
    // The kernel32 version passed next differs in every number, so a build that is still 7601
    // shows that it was not used for a reported 6.1.
    reported.Build = 7601;
    EXPECT_EQ(ResolveOSVersion(reported, TVersionNumbers{10, 0, 19045}, std::nullopt).Build, 7601u);
}

// Values outside the known ones give "Unknown" instead of failing. ARM64 is such a value here,
// although FormatOSVersion does give it an edition text.
TEST(SystemInformationText, ArchitectureAndStartupTexts) {
    EXPECT_EQ(OSArchitectureText(PROCESSOR_ARCHITECTURE_INTEL), L"x86");
    EXPECT_EQ(OSArchitectureText(PROCESSOR_ARCHITECTURE_AMD64), L"x64");
    EXPECT_EQ(OSArchitectureText(PROCESSOR_ARCHITECTURE_ARM64), L"Unknown");
    EXPECT_EQ(StartupStateText(0), L"Normal Boot");
    EXPECT_EQ(StartupStateText(1), L"Safe Mode: Fail-Safe Boot");
    EXPECT_EQ(StartupStateText(2), L"Safe Mode: Fail-safe with network boot");
    EXPECT_EQ(StartupStateText(3), L"Unknown");
}

// Below 1000 the number is rounded to whole megahertz; from 1000 on it is divided by 1000 and kept
// to at most two decimals without trailing zeros. So 2394 becomes 2.39, and 2596 becomes 2.596,
// then 2.60, shown as 2.6. Zero leaves the number out but keeps the unit with its leading space.
TEST(SystemInformationText, CPUSpeedText) {
    struct Case {
        double MHz;
        const wchar_t* Point;
        const wchar_t* Comma;
    } cases[] = {
        {0, L" MHz", L" MHz"},          {800, L"800 MHz", L"800 MHz"},   {999, L"999 MHz", L"999 MHz"},
        {999.4, L"999 MHz", L"999 MHz"}, {1000, L"1 GHz", L"1 GHz"},      {2394, L"2.39 GHz", L"2,39 GHz"},
        {2666, L"2.67 GHz", L"2,67 GHz"}, {3000, L"3 GHz", L"3 GHz"},     {2596, L"2.6 GHz", L"2,6 GHz"},
    };
    for (const auto& c : cases) {
        // The separator is an argument, so both forms can be checked whatever the locale of the
        // machine.
        EXPECT_EQ(FormatCPUSpeed(c.MHz, L'.'), c.Point) << c.MHz;
        EXPECT_EQ(FormatCPUSpeed(c.MHz, L','), c.Comma) << c.MHz;
    }
}

// The arguments are free space, then total space, and the result is the used share in percent: 25
// free of 100 gives 75. A total of zero or an unreadable pair of -1 gives 0, so no division by
// zero can come up.
TEST(SystemInformationText, DriveUsageAndLines) {
    EXPECT_EQ(DriveUsageFromSpace(-1, -1), 0);
    EXPECT_EQ(DriveUsageFromSpace(5, 0), 0);
    EXPECT_EQ(DriveUsageFromSpace(25, 100), 75);
    EXPECT_EQ(DriveUsageFromSpace(0, 100), 100);
    EXPECT_EQ(DriveUsageFromSpace(125, 1000), 88);  // 87.5: halves to even
    EXPECT_EQ(DriveUsageFromSpace(375, 1000), 62);  // 62.5
    // Sizes beyond 32 bits: 193 of 270 units are used, which is 71.48 percent and rounds to 71.
    EXPECT_EQ(DriveUsageFromSpace(77LL << 30, 270LL << 30), 71);

    struct Case {
        UINT Type;
        const wchar_t* Name;
        bool Usage;
    } cases[] = {
        {DRIVE_REMOVABLE, L"Floppy Drive", false}, {DRIVE_FIXED, L"Fixed Drive", true},
        {DRIVE_REMOTE, L"Network Drive", true},    {DRIVE_CDROM, L"CD-ROM Drive", false},
        {DRIVE_RAMDISK, L"RAM Disk", true},        {DRIVE_UNKNOWN, L"", false},
        {DRIVE_NO_ROOT_DIR, L"", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a DriveTypeName that leaves its output
        // argument unset fails the row.
        bool usage = !c.Usage;
        EXPECT_EQ(DriveTypeName(c.Type, usage), c.Name);
        EXPECT_EQ(usage, c.Usage) << c.Type;
    }
    EXPECT_EQ(FormatDriveLine(L"C:\\", L"Fixed Drive", 45), L"C:\\ - Fixed Drive (Usage: 45%)");
    // The line always carries a usage, even for a drive type whose usage flag is false; such a
    // drive shows 0%.
    EXPECT_EQ(FormatDriveLine(L"E:\\", L"CD-ROM Drive", 0), L"E:\\ - CD-ROM Drive (Usage: 0%)");
}

// Without a backslash there is no domain, so the result is empty rather than the whole name.
// Further backslashes belong to the rest.
TEST(SystemInformationText, DomainIsTheTextBeforeTheFirstBackslash) {
    EXPECT_EQ(DomainFromAccountName(L"CORP\\jsmith"), L"CORP");
    EXPECT_EQ(DomainFromAccountName(L"jsmith"), L"");
    EXPECT_EQ(DomainFromAccountName(L"A\\B\\C"), L"A");
    EXPECT_EQ(DomainFromAccountName(L"\\user"), L"");
}

TEST(SystemInformationText, BroadcastAddress) {
    TVornSystemInformation info;
    struct Case {
        const wchar_t *IP, *Mask, *Broadcast;
    } cases[] = {
        {L"192.168.1.20", L"255.255.255.0", L"192.168.1.255"},
        {L"10.1.2.3", L"255.0.0.0", L"10.255.255.255"},
        {L"10.1.2.3", L"255.255.255.255", L"10.1.2.3"},
        {L"172.16.5.4", L"255.255.240.0", L"172.16.15.255"},
        {L"not an address", L"255.255.255.0", L"255.255.255.255"},
    };
    for (const auto& c : cases) EXPECT_EQ(info.GetBroadcastIP(c.IP, c.Mask), c.Broadcast) << WideToUtf8(c.IP);
}

// ---------------------------------------------------------------------------------------------------------------
// Performance data blocks

namespace {

// A performance data block: an unrelated object first, then the processor object with two counters and two instances.
struct TPerfBlockBuilder {
    // The two title indexes are what the reader looks up; the tests change one of them to make the
    // object or the counter impossible to find.
    DWORD ProcessorIndex = 238;
    DWORD CounterIndex = 6;
    // Eight different bytes, so a value that is cut to 32 bits or read at a shifted offset cannot
    // pass for the right one.
    std::uint64_t FirstInstanceValue = 0x1122334455667788ULL;
    std::uint64_t SecondInstanceValue = 42;

    // Bytes of one instance: its definition with the name, and its counter block.
    static std::size_t InstanceBytes() { return sizeof(PERF_INSTANCE_DEFINITION) + 8 + 24; }

    // Lays the structures out one behind the other, as the reader walks them: header, unrelated
    // object, processor object, its two counter definitions, then each instance followed by its
    // counter block. Every step of the walk depends on a length field, so a change of layout must
    // change the lengths with it.
    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> out;
        auto append = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        PERF_DATA_BLOCK block = {};
        // Four UTF-16 characters of two bytes each fill the signature; the terminator is not
        // copied.
        std::memcpy(block.Signature, L"PERF", 8);
        block.HeaderLength = sizeof(block);
        block.NumObjectTypes = 2;
        append(&block, sizeof(block));

        PERF_OBJECT_TYPE other = {};
        // The length includes the 16 filler bytes added below. The reader gets to the processor
        // object by adding it to this object's start, so both numbers must stay equal.
        other.TotalByteLength = sizeof(other) + 16;
        other.DefinitionLength = sizeof(other);
        other.HeaderLength = sizeof(other);
        other.ObjectNameTitleIndex = 230;
        append(&other, sizeof(other));
        out.resize(out.size() + 16);

        // Counter block of an instance: its length, 8 bytes of another counter, then the processor time.
        struct Counters {
            PERF_COUNTER_BLOCK Block;
            // Makes the gap after the 4-byte length visible: the 64-bit values lie at offsets 8
            // and 16.
            DWORD Pad;
            std::uint64_t Other;
            std::uint64_t Time;
        };
        PERF_COUNTER_DEFINITION first = {}, time = {};
        first.ByteLength = sizeof(first);
        first.CounterNameTitleIndex = 142;
        // Counter offsets count from the start of an instance's counter block, not from the
        // object, so offsetof on Counters gives them directly.
        first.CounterOffset = offsetof(Counters, Other);
        time.ByteLength = sizeof(time);
        time.CounterNameTitleIndex = CounterIndex;
        time.CounterOffset = offsetof(Counters, Time);
        struct Instance {
            PERF_INSTANCE_DEFINITION Definition;
            wchar_t Name[4];
        };
        PERF_OBJECT_TYPE processor = {};
        processor.HeaderLength = sizeof(processor);
        // This length covers the object header and both counter definitions, and so leads to the
        // first instance.
        processor.DefinitionLength = sizeof(processor) + 2 * sizeof(PERF_COUNTER_DEFINITION);
        processor.TotalByteLength = processor.DefinitionLength + 2 * (sizeof(Instance) + sizeof(Counters));
        processor.ObjectNameTitleIndex = ProcessorIndex;
        processor.NumCounters = 2;
        processor.NumInstances = 2;
        append(&processor, sizeof(processor));
        append(&first, sizeof(first));
        append(&time, sizeof(time));
        for (std::uint64_t value : {FirstInstanceValue, SecondInstanceValue}) {
            Instance instance = {};
            instance.Definition.ByteLength = sizeof(instance);
            instance.Definition.NameOffset = sizeof(PERF_INSTANCE_DEFINITION);
            // In bytes: the character 0 and its terminator, two bytes each.
            instance.Definition.NameLength = 4;
            instance.Name[0] = L'0';
            append(&instance, sizeof(instance));
            Counters counters = {};
            counters.Block.ByteLength = sizeof(counters);
            // A decoy: a reader that takes the first counter instead of the one asked for returns
            // 7.
            counters.Other = 7;
            counters.Time = value;
            append(&counters, sizeof(counters));
        }
        return out;
    }
};

}  // namespace

TEST(ProcessorTimeCounter, TakesTheFirstInstanceOfTheProcessorObject) {
    const auto block = TPerfBlockBuilder().Build();
    std::uint64_t sample = 0;
    ASSERT_TRUE(ProcessorTimeCounterFromPerfData(block.data(), block.size(), sample));
    EXPECT_EQ(sample, 0x1122334455667788ULL);
}

TEST(ProcessorTimeCounter, MissingOrMalformedDataGivesNoSample) {
    // This value has to survive every failing call below; the last check of the test relies on it.
    std::uint64_t sample = 99;
    TPerfBlockBuilder noObject;
    noObject.ProcessorIndex = 239;
    auto block = noObject.Build();
    EXPECT_FALSE(ProcessorTimeCounterFromPerfData(block.data(), block.size(), sample));
    TPerfBlockBuilder noCounter;
    noCounter.CounterIndex = 7;
    block = noCounter.Build();
    EXPECT_FALSE(ProcessorTimeCounterFromPerfData(block.data(), block.size(), sample));
    // A block cut anywhere before the first instance's counter is rejected instead of being read past its end.
    block = TPerfBlockBuilder().Build();
    // Taking off the second instance's 56 bytes (24 + 8 + 24) leaves the end of the first counter
    // block, where the processor time is the last member. Any shorter length therefore cuts into
    // something the reader needs, and the step of 3 also produces cuts at odd offsets.
    const std::size_t firstInstanceEnd = block.size() - TPerfBlockBuilder::InstanceBytes();
    for (std::size_t n = 0; n < firstInstanceEnd; n += 3)
        EXPECT_FALSE(ProcessorTimeCounterFromPerfData(block.data(), n, sample)) << n;
    // An object claiming zero length cannot make the walk go round in circles.
    PERF_DATA_BLOCK header = {};
    header.HeaderLength = sizeof(header);
    header.NumObjectTypes = 1000;
    // Room for a single object, all zero, while the header promises 1000. With a total length of 0
    // the next object would start where this one does.
    std::vector<std::uint8_t> looping(sizeof(header) + sizeof(PERF_OBJECT_TYPE));
    std::memcpy(looping.data(), &header, sizeof(header));
    EXPECT_FALSE(ProcessorTimeCounterFromPerfData(looping.data(), looping.size(), sample));
    // Wine's answer: a valid header and no object at all.
    header.NumObjectTypes = 0;
    EXPECT_FALSE(ProcessorTimeCounterFromPerfData(&header, sizeof(header), sample));
    EXPECT_EQ(sample, 99u);
}

TEST(ProcessorTimeCounter, LoadFromTwoIdleSamples) {
    // Idle time in 100 ns units over 500 ms: all idle is 0 %, half idle 50 %, none 100 %.
    EXPECT_EQ(CPUUsageFromSamples(1000, 1000 + 5000000, 500), 0);
    EXPECT_EQ(CPUUsageFromSamples(0, 2500000, 500), 50);
    // Equal samples over a real interval mean that no idle time was added, hence full load. Only
    // an interval of zero, tested below, makes the same reading meaningless.
    EXPECT_EQ(CPUUsageFromSamples(7, 7, 500), 100);
    EXPECT_EQ(CPUUsageFromSamples(0, 3750000, 1000), 62);  // 62.5 rounds to even
    EXPECT_EQ(CPUUsageFromSamples(0, 3850000, 1000), 62);  // 61.5 rounds to even
    EXPECT_EQ(CPUUsageFromSamples(0, 5000000, 0), 0);       // no time passed
    EXPECT_EQ(CPUUsageFromSamples(5000000, 0, 500), 0);     // counter went backwards
    // 20000000 units against the 5000000 that 500 ms hold are 400 % idle, which would give a load
    // of -300 without the lower limit.
    EXPECT_EQ(CPUUsageFromSamples(0, 20000000, 500), 0);    // several processors' idle time: not below 0
}

TEST(SessionClientAddress, ReadsTheWinStationBuffer) {
    // Layout used here: a 32-bit family at 0, the port at 4 with its high byte first, the IPv4
    // octets from 8. The port bytes give 0x0D * 256 + 0x3D = 3328 + 61 = 3389.
    std::uint8_t buffer[32] = {};
    buffer[0] = 2;                     // AF_INET
    buffer[4] = 0x0D;                  // port 3389, network order
    buffer[5] = 0x3D;
    buffer[8] = 192;
    buffer[9] = 168;
    buffer[10] = 1;
    buffer[11] = 20;
    std::wstring address = L"old";
    std::uint16_t port = 1;
    ASSERT_TRUE(SessionClientAddressFromBuffer(buffer, address, port));
    EXPECT_EQ(address, L"192.168.1.20");
    EXPECT_EQ(port, 3389);

    buffer[0] = 23;  // AF_INET6: no IPv4 address
    // On a family other than IPv4 both outputs are cleared, so no address from an earlier call
    // lingers.
    EXPECT_FALSE(SessionClientAddressFromBuffer(buffer, address, port));
    EXPECT_EQ(address, L"");
    EXPECT_EQ(port, 0);
    buffer[0] = 2;
    // On a little-endian machine the family now reads 0x00010002 instead of 2. A test of the low
    // 16 bits alone would still take it for IPv4.
    buffer[2] = 1;  // the family test takes all 32 bits
    address = L"x";
    EXPECT_FALSE(SessionClientAddressFromBuffer(buffer, address, port));
    EXPECT_EQ(address, L"");
}
