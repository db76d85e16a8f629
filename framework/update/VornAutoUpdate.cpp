#include "VornAutoUpdate.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "VornClasses.h"
#include "VornIniFiles.h"
#include "VornSync.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

std::atomic<int> gRunningThreads{0};

// Manifest and signature are small; a body beyond these sizes is not one of them.
constexpr std::int64_t ManifestMaxBytes = 1 << 20;
constexpr std::int64_t SignatureMaxBytes = 64 << 10;

fs::path ToPath(const std::wstring& AFileName) {
#ifdef _WIN32
    return fs::path(AFileName);
#else
    return fs::path(WideToUtf8(AFileName));
#endif
}

bool FileExists(const std::wstring& AFileName) {
    std::error_code ec;
    return fs::is_regular_file(ToPath(AFileName), ec);
}

void DeleteFileIfExists(const std::wstring& AFileName) {
    std::error_code ec;
    fs::remove(ToPath(AFileName), ec);
}

// The body went beyond the size the manifest gives for it.
VORN_DECLARE_EXCEPTION(EVornUpdateTooLong, Exception);

bool IsSha256Hex(const std::wstring& AText) {
    if (AText.size() != 64) return false;
    for (wchar_t c : AText)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Life of the thread

TVornAutoUpdate::TVornAutoUpdate() = default;

TVornAutoUpdate::~TVornAutoUpdate() { FActive.store(false); }

TVornAutoUpdate* TVornAutoUpdate::Create() { return Start(std::unique_ptr<TVornAutoUpdate>(new TVornAutoUpdate())); }

TVornAutoUpdate* TVornAutoUpdate::Start(std::unique_ptr<TVornAutoUpdate> AUpdater) {
    TVornAutoUpdate* updater = AUpdater.get();
    ++gRunningThreads;
    try {
        // A std::function must be copyable: the thread's owning pointer travels as a shared one.
        StartSelfEndingThread([owned = std::shared_ptr<TVornAutoUpdate>(std::move(AUpdater))]() mutable {
            try {
                owned->Execute();
            } catch (...) {
                // Nothing leaves the thread.
            }
            // A Terminate that is still running holds the lock: wait for it before the object goes.
            { std::lock_guard<std::mutex> lock(owned->FLock); }
            owned.reset();
            --gRunningThreads;
        });
    } catch (...) {
        --gRunningThreads;
        throw;
    }
    return updater;
}

int TVornAutoUpdate::RunningThreads() { return gRunningThreads.load(); }

void TVornAutoUpdate::Terminate() {
    // Everything under the lock: the thread, which may see the flag at once and end, takes the lock once more
    // before it frees the object, so the object outlives this call.
    std::lock_guard<std::mutex> lock(FLock);
    FTerminated.store(true);
    FCancel.store(true);
    if (FHttp) FHttp->Cancel();
    FWake.notify_all();
}

void TVornAutoUpdate::CheckNow() {
    std::lock_guard<std::mutex> lock(FLock);
    FWoken = true;
    FWake.notify_all();
}

TDateTime TVornAutoUpdate::CurrentTime() const { return Now(); }

std::wstring TVornAutoUpdate::GetCurrentVersion() {
    try {
        const std::wstring version = platform::ProgramFileVersion();
        return version.empty() ? L"0.0.0.0" : version;
    } catch (const std::exception&) {
        return L"0.0.0.0";
    }
}

bool TVornAutoUpdate::ExecuteProcess(const std::wstring& ACommand, const std::wstring& AParams,
                                     const std::wstring& ADefaultDir) {
    return platform::ExecuteUpdateProcess(ACommand, AParams, ADefaultDir);
}

std::wstring TVornAutoUpdate::TempFileName() const { return platform::UpdateTempFileName(L"UPD", L".tmp"); }

void TVornAutoUpdate::Execute() {
    while (!Terminated()) {
        const long long hours = MilliSecondsBetween(CurrentTime(), FLastCheck) / 3600000;
        if (FActive.load() && hours >= MonitorIntervalHours) {
            {
                // A wake-up asked for before this check is answered by it: a failed check is not run twice.
                std::lock_guard<std::mutex> lock(FLock);
                FWoken = false;
            }
            FBusy.store(true);
            try {
                if (CheckForUpdate()) FLastCheck = CurrentTime();
            } catch (const EAbort&) {
                FBusy.store(false);
                break;  // terminated: no more events
            } catch (const std::exception& e) {
                try {
                    ReportMessage(L"ERROR: " + ExceptionMessage(e));
                } catch (...) {
                    // The main thread takes no more calls.
                }
            }
            FBusy.store(false);
        }
        try {
            std::unique_lock<std::mutex> lock(FLock);
            FWake.wait_for(lock, std::chrono::milliseconds(WaitMilliseconds), [this] { return FWoken || Terminated(); });
            FWoken = false;
        } catch (const std::system_error& e) {
            try {
                ReportError(Format(L"WaitForSingleObject Error (%d)", {e.code().value()}));
            } catch (...) {
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Events

void TVornAutoUpdate::Raise(const std::function<void()>& AEvent) {
    // After Terminate nothing reaches the owner: checked here and again on the main thread, where Terminate runs.
    if (Terminated()) throw EAbort();
    Synchronize([&] {
        if (!Terminated()) AEvent();
    });
    if (Terminated()) throw EAbort();
}

void TVornAutoUpdate::ReportMessage(const std::wstring& AMessage) {
    FLogMessage = AMessage;
    Raise([this] {
        if (OnMessage) OnMessage(this, FLogMessage);
    });
}

void TVornAutoUpdate::ReportProgress(const std::wstring& AMessage, int AProgress) {
    FProgressMessage = AMessage;
    FProgress = AProgress;
    Raise([this] {
        if (!OnUpdateProgress) return;
        bool cancel = FCancel.load();
        OnUpdateProgress(this, FProgressMessage, FProgress, cancel);
        FCancel.store(cancel);
    });
}

void TVornAutoUpdate::ReportError(const std::wstring& AMessage) {
    ReportMessage(L"ERROR: " + AMessage);
    FErrorMessage = AMessage;
    Raise([this] {
        if (OnUpdateError) OnUpdateError(this, FErrorMessage);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// One check

bool TVornAutoUpdate::CheckForUpdate() {
    FWorkCountMax = 0;
    FCancel.store(false);
    std::wstring manifestFile, signatureFile;
    // The manifest and its signature are deleted however the check ends.
    struct TCleanup {
        std::wstring& A;
        std::wstring& B;
        ~TCleanup() {
            if (!A.empty()) DeleteFileIfExists(A);
            if (!B.empty()) DeleteFileIfExists(B);
        }
    } cleanup{manifestFile, signatureFile};
    try {
        ReportMessage(L"Update Server: " + UpdateURL);
        ReportMessage(L"Application: " + ApplicationName);
        ReportProgress(L"Checking for updates , please wait...", 0);
        if (UpdateURL.empty()) {
            ReportError(L"Invalid automatic update  URL, please check your settings.");
            return false;
        }
        FCurrentVersion = GetCurrentVersion();
        manifestFile = TempFileName();
        DeleteFileIfExists(manifestFile);
        if (!DownloadFile(UpdateURL, manifestFile, std::nullopt, ManifestMaxBytes)) {
            ReportMessage(L"Error downloading automatic update information, please check internet connection.");
            return false;
        }
        if (!FileExists(manifestFile)) {
            ReportError(manifestFile + L" does not exists.");
            return false;
        }
        // Nothing of the manifest is used before its signature is verified; what is read is the verified copy.
        const std::string manifest = LoadFileBytes(manifestFile);
        signatureFile = TempFileName();
        const std::wstring signatureURL = UpdateURL + L".minisig";
        if (!DownloadFile(signatureURL, signatureFile, std::nullopt, SignatureMaxBytes)) {
            ReportError(L"The update information is not signed: \"" + signatureURL + L"\" could not be downloaded.");
            return false;
        }
        if (!VerifyManifest(manifest, signatureFile)) return false;
        if (!LoadUpdateDetails(manifest)) {
            ReportError(L"Error loading \"" + ApplicationName + L"\" update details.");
            return false;
        }
        if (IsUpdateRequired(FCurrentVersion, FUpdateVersion) && !FCancel.load()) {
            if (FUpdateFileName.empty()) {
                ReportError(L"The update information names no installer file: \"" + FUpdateFileNameURL + L"\"");
                return false;
            }
            if (FUpdateSize < 0 || !IsSha256Hex(FUpdateSHA256)) {
                ReportError(L"The update information gives no valid SHA256 and Size for the installer.");
                return false;
            }
            ReportProgress(L"Update Available", 100);
            ReportMessage(L"Update available: " + FUpdateVersion);
            FAllowUpdate = AutoUpdate;
            Raise([this] {
                if (OnUpdateAvailable) OnUpdateAvailable(this, ApplicationName, FUpdateVersion, FCurrentVersion, FAllowUpdate);
            });
            if (!FAllowUpdate || FCancel.load()) {
                ReportProgress(L"Download cancelled.", 100);
                ReportError(L"Download cancelled.");
                return false;
            }
            ReportProgress(L"Download initializing...", 0);
            Raise([this] {
                if (OnUpdateBegin) OnUpdateBegin(this);
            });
            FWorkCountMax = 0;
            if (DownloadFile(FUpdateFileNameURL, FUpdateFileName,
                             std::make_pair(FUpdateSize, WideToUtf8(LowerCase(FUpdateSHA256))), FUpdateSize)) {
                ReportProgress(L"Download complete.", 100);
                Raise([this] {
                    if (OnUpdateComplete)
                        OnUpdateComplete(this, FUpdateFileName, FUpdateParameters, ApplicationName, FUpdateVersion,
                                         FCurrentVersion);
                });
                return true;
            }
            if (FCancel.load()) {
                ReportProgress(L"Download cancelled.", 100);
                ReportError(L"Download cancelled.");
            } else {
                ReportProgress(L"Download failed.", 100);
                ReportError(FDownloadError.empty() ? L"Failed to download update \"" + FUpdateFileNameURL + L"\""
                                                   : FDownloadError);
            }
            return false;
        }
        ReportProgress(L"Already at latest version", 100);
        ReportMessage(ApplicationName + L" already at latest version.");
        Raise([this] {
            if (OnUpdateNotRequired) OnUpdateNotRequired(this, ApplicationName, FCurrentVersion);
        });
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        ReportError(L"Exception " + ExceptionMessage(e));
        return false;
    }
}

bool TVornAutoUpdate::VerifyManifest(const std::string& AManifest, const std::wstring& ASignatureFile) {
    try {
        VerifyMinisign(AManifest, LoadFileBytes(ASignatureFile), TVornMinisignKey::Parse(PublicKey));
        return true;
    } catch (const EVornSignatureError& e) {
        ReportError(L"The update information's signature is not valid: " + e.Message());
        return false;
    }
}

bool TVornAutoUpdate::LoadUpdateDetails(const std::string& AManifest) {
    const TIniFile ini(DecodeTextBytes(AManifest, true));
    if (!ini.SectionExists(ApplicationName)) return false;
    FUpdateParameters = ini.ReadString(ApplicationName, L"Params", L"");
    FUpdateFileNameURL = ini.ReadString(ApplicationName, L"URL", L"");
    FUpdateVersion = ini.ReadString(ApplicationName, L"Version", L"0.0.0.0");
    FUpdateSHA256 = ini.ReadString(ApplicationName, L"SHA256", L"");
    long long size = -1;
    FUpdateSize = TryStrToInt64(Trim(ini.ReadString(ApplicationName, L"Size", L"")), size) && size >= 0 ? size : -1;
    const std::wstring name = FileNameFromURL(FUpdateFileNameURL);
    FUpdateFileName = name.empty() ? std::wstring() : platform::UpdateTempFolder() + name;
    return true;
}

bool TVornAutoUpdate::IsUpdateRequired(const std::wstring& ACurrent, const std::wstring& AOffered) {
    ReportMessage(L"Current Version: " + ACurrent + L", New version: " + AOffered);
    TApplicationVersionDetails offered;
    offered.SetVersion(AOffered);
    return !offered.IsCurrent(ACurrent);
}

std::wstring TVornAutoUpdate::FileNameFromURL(const std::wstring& AURL) {
    const std::size_t slash = AURL.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? AURL : AURL.substr(slash + 1);
    // Only a plain name in the temporary folder: never a path of its own.
    if (name.empty() || name == L"." || name == L"..") return {};
    for (wchar_t c : name)
        if (c == L'\\' || c == L':' || c < 32) return {};
    return name;
}

bool TVornAutoUpdate::DownloadFile(const std::wstring& AURL, const std::wstring& ADestination,
                                   const std::optional<std::pair<std::int64_t, std::string>>& AExpected,
                                   std::int64_t AMaxBytes) {
    FDownloadError.clear();
    TVornHttpOptions options;
    options.HandleRedirects = true;
    options.RedirectMaximum = 35;
    options.UserAgent = L"Mozilla/5.0";
    if (HTTPProxy) {
        ReportMessage(L"HTTP Proxy: " + HTTPHost + L" Enabled.");
        options.ProxyParams.ProxyServer = HTTPHost;
        options.ProxyParams.ProxyPort = static_cast<std::uint16_t>(HTTPPort);
        options.ProxyParams.ProxyUsername = HTTPUserName;
        options.ProxyParams.ProxyPassword = HTTPPassword;
        options.ProxyParams.BasicAuthentication = HTTPAuthentication;
    } else {
        ReportMessage(L"HTTP Proxy: Disabled.");
    }
    if (SocksProxy && !SocksHost.empty()) {
        ReportMessage(L"SOCKS Proxy: " + SocksHost + L" Enabled.");
        options.Socks.Version = SocksVersion;
        options.Socks.Host = SocksHost;
        options.Socks.Port = SocksPort;
        options.Socks.Authentication = SocksAuthentication;
        options.Socks.Username = SocksUserName;
        options.Socks.Password = SocksPassword;
    } else {
        ReportMessage(L"SOCKS Proxy: Disabled.");
    }
    ReportMessage(L"Downloading: " + AURL + L" to " + ADestination);
    FCancel.store(false);

    const std::wstring temporary = TempFileName();
    bool keep = false;
    struct TRemove {
        const std::wstring& File;
        bool& Keep;
        ~TRemove() {
            if (!Keep) DeleteFileIfExists(File);
        }
    } remove{temporary, keep};

    TVornHTTP http(options);
    http.OnStatus = [this](const std::wstring& AText) { ReportMessage(L"HTTP: " + AText); };
    http.OnWorkBegin = [this](std::int64_t AMax) {
        FWorkCountMax = AMax;
        ReportProgress(L"Starting Download...", 0);
    };
    http.OnWork = [this, &http](std::int64_t ACount) {
        if (FWorkCountMax <= 0) {
            ReportProgress(L"Recieving...", 0);
        } else {
            const int percent = static_cast<int>(100 * ACount / FWorkCountMax);
            ReportProgress(Format(L"%d%% (%d of %d Bytes)", {percent, static_cast<long long>(ACount),
                                                             static_cast<long long>(FWorkCountMax)}),
                           percent);
        }
        if (FCancel.load()) {
            ReportProgress(L"Cancelling...", 100);
            ReportMessage(L"HTTP: Cancelling...");
            http.Cancel();
        }
    };
    http.OnWorkEnd = [this] {
        ReportProgress(L"Complete", 100);
        ReportMessage(L"HTTP: Complete.");
    };
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (Terminated()) throw EAbort();
        FHttp = &http;
    }
    struct TForget {
        TVornAutoUpdate& Self;
        ~TForget() {
            std::lock_guard<std::mutex> lock(Self.FLock);
            Self.FHttp = nullptr;
        }
    } forget{*this};

    TVornHttpResponse response;
    std::int64_t received = 0;
    TVornSha256 sha;
    bool tooLong = false;
    {
        std::ofstream file(ToPath(temporary), std::ios::binary | std::ios::trunc);
        if (!file) throw EInOutError(L"Cannot create file \"" + temporary + L"\".");
        try {
            response = http.Get(AURL, [&](const char* AData, std::size_t ALength) {
                received += static_cast<std::int64_t>(ALength);
                // Stops the transfer at once: a body bigger than it may be is not read any further.
                if (received > AMaxBytes) throw EVornUpdateTooLong(L"The download is larger than expected.");
                if (AExpected) sha.Update(AData, ALength);
                if (!file.write(AData, static_cast<std::streamsize>(ALength))) throw EInOutError(L"Stream write error");
            });
        } catch (const EAbort&) {
            throw;
        } catch (const EVornUpdateTooLong& e) {
            tooLong = true;
            ReportMessage(e.Message());
        } catch (const std::exception& e) {
            ReportMessage(ExceptionMessage(e));
        }
    }
    if (Terminated()) throw EAbort();
    ReportMessage(response.ResponseText);
    if (response.ResponseCode != 200 || FCancel.load() || tooLong) {
        ReportProgress(L"Download Failed.", 100);
        if (FCancel.load()) {
            ReportProgress(L"Download cancelled by user.", 100);
            ReportMessage(L"Download cancelled by user.");
        }
        if (tooLong && AExpected)
            FDownloadError = Format(L"The downloaded installer is larger than the update information says (%d bytes).",
                                   {static_cast<long long>(AExpected->first)});
        return false;
    }
    if (AExpected) {
        // The installer must be exactly what the signed manifest describes.
        if (received != AExpected->first) {
            FDownloadError = Format(L"The downloaded installer has %d bytes, the update information says %d.",
                                   {static_cast<long long>(received), static_cast<long long>(AExpected->first)});
            return false;
        }
        if (sha.HexDigest() != AExpected->second) {
            FDownloadError = L"The downloaded installer's SHA-256 does not match the update information.";
            return false;
        }
    }
    ReportProgress(L"Download Complete.", 100);
    if (FileExists(ADestination)) {
        ReportMessage(L"File " + ADestination + L" has been removed.");
        DeleteFileIfExists(ADestination);
    }
    std::error_code ec;
    fs::rename(ToPath(temporary), ToPath(ADestination), ec);
    if (ec) {
        ReportMessage(L"Failed to rename temporary file " + temporary);
        return false;
    }
    keep = true;
    ReportMessage(L"Renamed " + temporary + L" to " + ADestination);
    return true;
}

}  // namespace vorn
