// The test peers of the HTTP client (netpeers.py, started by the net_peers CTest fixture): their ports and
// credentials, and the test authority made trusted for this process's TLS.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TNetPeers {
public:
    // Reads the peers file once; on Windows also adds the test authority to the test prefix's CurrentUser ROOT store.
    static const TNetPeers& Get();

    std::uint16_t Port(const std::string& AName) const;
    std::string Value(const std::string& AName) const;
    // "http://127.0.0.1:<port>" + APath for the peer AName ("http", "https" uses host "localhost").
    std::wstring URL(const std::string& APeer, const std::string& APath) const;

private:
    std::map<std::string, std::string> FValues;
};
