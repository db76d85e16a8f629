// The internet probe against HTTPS servers on 127.0.0.1 (probeservers.py, started by the system_probe fixture):
// 200, 204, a redirect to 200, a certificate from no trusted authority and a port with no listener; and the rule of
// one exchange per minute per instance.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <map>

#include "PumpSupport.h"
#include "SystemTestSupport.h"
#include "VornSync.h"
#include "VornSystemInformation.h"

using namespace vorn;
using vorn::test::ReadTextFile;
using vorn::test::PumpUntil;
using vorn::test::WaitUntil;

namespace {

std::wstring ServerFile(const std::wstring& AName) {
    return vorn::test::HostPath(VORN_PROBE_SERVERS_DIR) + L"\\" + AName;
}

// The servers' ports; the test authority is trusted in the test prefix's CurrentUser ROOT store while the tests run
// and removed again afterwards.
class InternetProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wifstream in(std::filesystem::path(ServerFile(L"servers.txt")));
        std::wstring line;
        while (std::getline(in, line)) {
            auto eq = line.find(L'=');
            if (eq != std::wstring::npos) GPorts[line.substr(0, eq)] = line.substr(eq + 1);
        }
        ASSERT_FALSE(GPorts.empty()) << "servers.txt missing: is the system_probe fixture running?";
        std::ifstream der(std::filesystem::path(ServerFile(L"ca.der")), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(der)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        ASSERT_NE(store, nullptr);
        PCCERT_CONTEXT added = nullptr;
        ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(bytes.data()),
                                                     static_cast<DWORD>(bytes.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                     &added));
        BYTE hash[20] = {};
        DWORD size = sizeof(hash);
        CertGetCertificateContextProperty(added, CERT_SHA1_HASH_PROP_ID, hash, &size);
        for (DWORD i = 0; i < size; ++i) GThumbprint += IntToHex(hash[i], 2);
        CertFreeCertificateContext(added);
        CertCloseStore(store, 0);
    }
    static void TearDownTestSuite() {
        // Wine keeps a deleted root certificate; its registry entry is removed instead.
        if (!GThumbprint.empty())
            RegDeleteTreeW(HKEY_CURRENT_USER,
                           (L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + GThumbprint).c_str());
    }
    static std::wstring URL(const std::wstring& AServer) { return L"https://localhost:" + GPorts.at(AServer) + L"/"; }
    static int Hits(const std::wstring& AServer) {
        const std::wstring text = ReadTextFile(ServerFile(L"hits-" + AServer + L".log"));
        return static_cast<int>(std::count(text.begin(), text.end(), L'\n'));
    }

    static std::map<std::wstring, std::wstring> GPorts;
    static std::wstring GThumbprint;
};
std::map<std::wstring, std::wstring> InternetProbe::GPorts;
std::wstring InternetProbe::GThumbprint;

// An instance whose clock the test sets.
class TClockedInformation : public TVornSystemInformation {
public:
    TDateTime Clock = EncodeDateTime(2026, 12, 14, 8, 0, 0, 0);

protected:
    TDateTime CurrentTime() const override { return Clock; }
};

}  // namespace

TEST_F(InternetProbe, StatusDecidesConnected) {
    struct Case {
        const wchar_t* Server;
        bool Connected;
    } cases[] = {
        {L"ok", true},          // 200
        {L"redirect", true},    // 302 to a page answering 200
        {L"nocontent", false},  // 204 is not 200
        {L"untrusted", false},  // the certificate fails validation
        {L"closed", false},     // nothing listens
    };
    for (const auto& c : cases) {
        TVornSystemInformation info;
        info.SetInternetProbeURL(URL(c.Server));
        EXPECT_EQ(info.InternetConnected(), c.Connected) << WideToUtf8(c.Server);
    }
    EXPECT_EQ(DefaultInternetProbeURL(), L"https://www.probe.example/");
    TVornSystemInformation fresh;
    EXPECT_EQ(fresh.InternetProbeURL(), DefaultInternetProbeURL());
}

TEST_F(InternetProbe, AtMostOneExchangePerMinutePerInstance) {
    const int before = Hits(L"ok");
    TClockedInformation info;
    info.SetInternetProbeURL(URL(L"ok"));
    EXPECT_TRUE(info.InternetConnected());  // a new instance always probes
    EXPECT_EQ(Hits(L"ok"), before + 1);
    info.Clock += 59.0 / SecsPerDay;
    EXPECT_TRUE(info.InternetConnected());  // same minute: the stored answer
    EXPECT_EQ(Hits(L"ok"), before + 1);
    info.SetInternetProbeURL(URL(L"nocontent"));
    EXPECT_TRUE(info.InternetConnected());  // still the stored answer
    info.Clock += 1.0 / SecsPerDay;           // a minute after the probe
    EXPECT_FALSE(info.InternetConnected());
    EXPECT_GE(Hits(L"nocontent"), 1);
    info.SetInternetProbeURL(URL(L"ok"));
    info.Clock -= 2.0 / 1440.0;  // the clock set back two minutes: also a minute away
    EXPECT_TRUE(info.InternetConnected());
    EXPECT_EQ(Hits(L"ok"), before + 2);
    TClockedInformation second;  // another instance probes for itself
    second.SetInternetProbeURL(URL(L"ok"));
    EXPECT_TRUE(second.InternetConnected());
    EXPECT_EQ(Hits(L"ok"), before + 3);
}

// The probe without waiting: the last known answer at once and the new one on the main thread when it comes;
// never two probes at once; an object that goes cancels its probe and hears nothing of it.
TEST_F(InternetProbe, TheAsynchronousProbeNeverWaits) {
    SetMainThread();
    TClockedInformation info;
    info.SetInternetProbeURL(URL(L"silent"));
    std::vector<bool> answers;
    info.OnInternetProbed = [&](TObject* ASender, bool AConnected) {
        EXPECT_EQ(ASender, &info);
        answers.push_back(AConnected);
    };
    const int before = Hits(L"silent");
    EXPECT_FALSE(info.InternetConnectedAsync());  // nothing known yet, and the server has not answered
    EXPECT_TRUE(info.InternetProbeRunning());
    ASSERT_TRUE(WaitUntil([&] { return Hits(L"silent") == before + 1; }));
    info.Clock += 2.0 / 1440.0;  // a probe would be due, but one is still under way
    EXPECT_FALSE(info.InternetConnectedAsync());
    EXPECT_TRUE(answers.empty());
    // The silent server never answers: the probe ends at its bound, not connected.
    ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(info.InternetProbeRunning());
    EXPECT_EQ(Hits(L"silent"), before + 1);

    info.SetInternetProbeURL(URL(L"ok"));
    info.Clock += 2.0 / 1440.0;
    EXPECT_FALSE(info.InternetConnectedAsync());  // the last answer until the new one comes
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers.back());
    EXPECT_TRUE(info.InternetConnectedAsync());  // the same minute: the stored answer, no probe
    EXPECT_FALSE(info.InternetProbeRunning());

    bool heard = false;
    {
        TClockedInformation gone;
        gone.SetInternetProbeURL(URL(L"silent"));
        gone.OnInternetProbed = [&](TObject*, bool) { heard = true; };
        const int waiting = Hits(L"silent");
        gone.InternetConnectedAsync();
        ASSERT_TRUE(WaitUntil([&] { return Hits(L"silent") == waiting + 1; }));
    }
    // Cancelled, the probe's thread ends long before the probe's own 5 s bound.
    EXPECT_TRUE(WaitForSelfEndingThreads(std::chrono::seconds(3)));
    // Whatever the cancelled probe would have said has been handed over by now; it reaches nobody.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    EXPECT_FALSE(heard);
}
