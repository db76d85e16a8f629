#include "NetPeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

#include "VornSysUtils.h"

namespace {

// A path of this machine as the test process sees it (under Wine: the Unix root is drive Z:).
std::string LocalPath(std::string APath) {
#ifdef _WIN32
    for (auto& c : APath)
        if (c == '/') c = '\\';
    return "Z:" + APath;
#else
    return APath;
#endif
}

#ifdef _WIN32
void TrustAuthority(const std::string& ADerFile) {
    std::ifstream in(LocalPath(ADerFile), std::ios::binary);
    std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) throw std::runtime_error("test authority not found: " + ADerFile);
    // Inside the test prefix only: the build's own Wine prefix, never the host.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (!store) throw std::runtime_error("CurrentUser ROOT store cannot be opened");
    BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    if (!ok) throw std::runtime_error("test authority could not be added");
}
#endif

}  // namespace

const TNetPeers& TNetPeers::Get() {
    static const TNetPeers peers = [] {
        TNetPeers p;
        std::ifstream in(LocalPath(VORN_NET_PEERS_DIR "/peers.txt"));
        if (!in) throw std::runtime_error("peers file missing: is the net_peers fixture running?");
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq != std::string::npos) p.FValues[line.substr(0, eq)] = line.substr(eq + 1);
        }
#ifdef _WIN32
        TrustAuthority(p.Value("ca_der"));
#endif
        return p;
    }();
    return peers;
}

std::string TNetPeers::Value(const std::string& AName) const {
    auto it = FValues.find(AName);
    if (it == FValues.end()) throw std::runtime_error("no peer value " + AName);
    return it->second;
}

std::uint16_t TNetPeers::Port(const std::string& AName) const {
    return static_cast<std::uint16_t>(std::stoi(Value(AName)));
}

std::wstring TNetPeers::URL(const std::string& APeer, const std::string& APath) const {
    bool tls = APeer.rfind("https", 0) == 0;
    std::string url = (tls ? "https://localhost:" : "http://127.0.0.1:") + Value(APeer) + APath;
    return vorn::Utf8ToWide(url);
}

std::wstring TNetPeers::ServedFilePath(const std::string& AName) const {
    return vorn::Utf8ToWide(LocalPath(Value("files_dir") + "/" + AName));
}

void TNetPeers::Serve(const std::string& AName, const std::string& AContent) const {
    const std::string path = LocalPath(Value("files_dir") + "/" + AName);
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(AContent.data(), static_cast<std::streamsize>(AContent.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    std::remove(path.c_str());
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot place " + path);
}

std::vector<std::string> TNetPeers::LogLines(const std::string& AName) const {
    std::ifstream in(LocalPath(Value(AName + "_log")));
    if (!in) throw std::runtime_error("no log of the peer " + AName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void TNetPeers::Unserve(const std::string& AName) const {
    std::remove(LocalPath(Value("files_dir") + "/" + AName).c_str());
}
