// The test peers of the HTTP client (netpeers.py, started by the net_peers CTest fixture): their ports and
// credentials, and the test authority made trusted for this process's TLS.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TNetPeers {
public:
    // Reads the peers file once; on Windows also adds the test authority to the test prefix's CurrentUser ROOT store.
    static const TNetPeers& Get();

    std::uint16_t Port(const std::string& AName) const;
    std::string Value(const std::string& AName) const;
    // "http://127.0.0.1:<port>" + APath for the peer AName ("http", "https" uses host "localhost").
    std::wstring URL(const std::string& APeer, const std::string& APath) const;
    // Files that the HTTP peers serve as /files/<name> (with their length), /files-nolength/<name> (ending with the
    // connection) and /files-slow/<name> (1 KiB every 20 ms): put in place whole, removed, and their local path.
    void Serve(const std::string& AName, const std::string& AContent) const;
    void Unserve(const std::string& AName) const;
    std::wstring ServedFilePath(const std::string& AName) const;
    // The lines of the log that the peer AName writes (the file named by the value <AName>_log), as they are now.
    std::vector<std::string> LogLines(const std::string& AName) const;

private:
    std::map<std::string, std::string> FValues;
};
