#include "VornAutoUpdate.h"

#include <cctype>
#include <filesystem>
#include <random>

#include "VornClasses.h"
#include "VornCommon.h"
#include "VornIniFiles.h"
#include "VornPlatform.h"
#include "VornScopeExit.h"
#include "VornSync.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

std::atomic<int> gRunningThreads{0};

// Manifest and signature are small; a body beyond these sizes is not one of them.
constexpr std::int64_t ManifestMaxBytes = 1 << 20;
constexpr std::int64_t SignatureMaxBytes = 64 << 10;

void DeleteFileIfExists(const std::wstring& AFileName) {
    std::error_code ec;
    fs::remove(ToPath(AFileName), ec);
}

// Progress of a download reaches the owner at most this often (the first and the last notice always).
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

// The names Windows keeps for devices, with or without an extension ("nul.txt" is the device too).
bool IsReservedName(const std::wstring& AName) {
    std::wstring base = UpperCase(AName.substr(0, AName.find(L'.')));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    static const wchar_t* const Devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* d : Devices)
        if (base == d) return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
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

std::wstring TVornAutoUpdate::TempFileName() const { return platform::UpdateTempFileName(L"UPD", L".tmp"); }

void TVornAutoUpdate::Execute() {
    // The installers of earlier runs are done with: their folders go (one still in use stays until the next time).
    RemoveDownloadFolders();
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
                    Checked(ucFailed, ExceptionMessage(e));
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
        FProgressListened.store(static_cast<bool>(OnUpdateProgress));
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
    // Nobody listens: the thread does not wait for the main thread for nothing (whether a handler is set is read on
    // the main thread at each event, where handlers are set and cleared).
    if (!FProgressListened.load()) {
        if (Terminated()) throw EAbort();
        return;
    }
    FProgressMessage = AMessage;
    FProgress = AProgress;
    Raise([this] {
        if (!OnUpdateProgress) return;
        bool cancel = FCancel.load();
        OnUpdateProgress(this, FProgressMessage, FProgress, cancel);
        // Either way of cancelling counts: the handler's flag, or Cancel() called from inside the handler.
        if (cancel) FCancel.store(true);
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

bool TVornAutoUpdate::Checked(TVornUpdateCheckOutcome AOutcome, const std::wstring& AReason) {
    FCheck.Outcome = AOutcome;
    FCheck.CurrentVersion = FCurrentVersion;
    FCheck.OfferedVersion = AOutcome == ucFailed && FUpdateVersion.empty() ? std::wstring() : FUpdateVersion;
    FCheck.Reason = AReason;
    Raise([this] {
        if (OnUpdateChecked) OnUpdateChecked(this, FCheck);
    });
    return AOutcome == ucUpToDate || AOutcome == ucUpdateReady;
}

bool TVornAutoUpdate::CheckForUpdate() {
    FWorkCountMax = 0;
    FCancel.store(false);
    FUpdateVersion.clear();
    std::wstring manifestFile, signatureFile;
    FDownloadFolder.clear();
    bool handedOver = false;
    // The manifest and its signature are deleted however the check ends, and so is the installer's folder unless
    // its installer was handed over.
    const auto cleanup = ScopeExit([&]() noexcept {
        if (!manifestFile.empty()) DeleteFileIfExists(manifestFile);
        if (!signatureFile.empty()) DeleteFileIfExists(signatureFile);
        if (!FDownloadFolder.empty() && !handedOver) {
            std::error_code ec;
            fs::remove_all(ToPath(FDownloadFolder), ec);
        }
    });
    // A failure: the error event with its text, and the check's end with it as the reason.
    const auto failed = [this](const std::wstring& AMessage) {
        ReportError(AMessage);
        return Checked(ucFailed, AMessage);
    };
    try {
        ReportMessage(L"Update Server: " + UpdateURL);
        ReportMessage(L"Application: " + ApplicationName);
        ReportProgress(L"Checking for updates , please wait...", 0);
        if (UpdateURL.empty()) return failed(L"Invalid automatic update  URL, please check your settings.");
        FCurrentVersion = GetCurrentVersion();
        manifestFile = TempFileName();
        DeleteFileIfExists(manifestFile);
        if (!DownloadFile(UpdateURL, manifestFile, std::nullopt, ManifestMaxBytes, InformationTimeout)) {
            // Only a message, as the server is often just out of reach; the check's end carries the reason.
            ReportMessage(L"Error downloading automatic update information, please check internet connection.");
            return Checked(ucFailed, L"The update information could not be downloaded from " + UpdateURL + L": " +
                                         FDownloadError);
        }
        if (!FileExists(manifestFile)) return failed(manifestFile + L" does not exists.");
        // Nothing of the manifest is used before its signature is verified; what is read is the verified copy.
        const std::string manifest = LoadFileBytes(manifestFile);
        signatureFile = TempFileName();
        const std::wstring signatureURL = UpdateURL + L".minisig";
        if (!DownloadFile(signatureURL, signatureFile, std::nullopt, SignatureMaxBytes, InformationTimeout))
            return failed(L"The update information is not signed: \"" + signatureURL +
                          L"\" could not be downloaded (" + FDownloadError + L").");
        std::wstring invalidSignature;
        if (!VerifyManifest(manifest, signatureFile, invalidSignature))
            return Checked(ucFailed, invalidSignature);
        if (!LoadUpdateDetails(manifest))
            return failed(L"Error loading \"" + ApplicationName + L"\" update details.");
        if (IsUpdateRequired(FCurrentVersion, FUpdateVersion) && !FCancel.load()) {
            if (FUpdateFileName.empty())
                return failed(L"The update information names no installer file: \"" + FUpdateFileNameURL + L"\" (" +
                              FFileNameProblem + L").");
            if (FUpdateSize < 0 || !IsSha256Hex(FUpdateSHA256))
                return failed(L"The update information gives no valid SHA256 and Size for the installer.");
            ReportProgress(L"Update Available", 100);
            ReportMessage(L"Update available: " + FUpdateVersion);
            FAllowUpdate = AutoUpdate;
            Raise([this] {
                if (OnUpdateAvailable) OnUpdateAvailable(this, ApplicationName, FUpdateVersion, FCurrentVersion, FAllowUpdate);
            });
            if (!FAllowUpdate || FCancel.load()) {
                ReportProgress(L"Download cancelled.", 100);
                ReportError(L"Download cancelled.");
                return Checked(ucUpdateDeclined, L"Download cancelled.");
            }
            ReportProgress(L"Download initializing...", 0);
            Raise([this] {
                if (OnUpdateBegin) OnUpdateBegin(this);
            });
            FWorkCountMax = 0;
            // A folder of its own, and a transfer that ends: a minute, and the size at the minimum rate.
            FDownloadFolder = NewDownloadFolder();
            const std::wstring installer = FDownloadFolder + FUpdateFileName;
            const std::int64_t limit =
                InstallerTimeoutBase + FUpdateSize * 1000 / std::max<std::int64_t>(1, MinimumInstallerRate);
            const int timeout = static_cast<int>(std::min<std::int64_t>(limit, 0x7FFFFFFF));
            if (DownloadFile(FUpdateFileNameURL, installer,
                             std::make_pair(FUpdateSize, WideToUtf8(LowerCase(FUpdateSHA256))), FUpdateSize, timeout)) {
                ReportProgress(L"Download complete.", 100);
                handedOver = true;
                Raise([this, &installer] {
                    if (OnUpdateComplete)
                        OnUpdateComplete(this, installer, FUpdateParameters, ApplicationName, FUpdateVersion,
                                         FCurrentVersion);
                });
                return Checked(ucUpdateReady);
            }
            if (FCancel.load()) {
                ReportProgress(L"Download cancelled.", 100);
                ReportError(L"Download cancelled.");
                return Checked(ucUpdateDeclined, L"Download cancelled.");
            }
            ReportProgress(L"Download failed.", 100);
            return failed(FDownloadError.empty() || FDownloadError.rfind(L"The downloaded installer", 0) != 0
                              ? L"Failed to download update \"" + FUpdateFileNameURL + L"\"" +
                                    (FDownloadError.empty() ? L"" : L": " + FDownloadError)
                              : FDownloadError);
        }
        ReportProgress(L"Already at latest version", 100);
        ReportMessage(ApplicationName + L" already at latest version.");
        Raise([this] {
            if (OnUpdateNotRequired) OnUpdateNotRequired(this, ApplicationName, FCurrentVersion);
        });
        return Checked(ucUpToDate);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        return failed(L"Exception " + ExceptionMessage(e));
    }
}

std::wstring TVornAutoUpdate::NewDownloadFolder() {
    static const wchar_t chars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    const std::wstring temp = platform::UpdateTempFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = temp + DownloadFolderPrefix;
        for (int i = 0; i < 8; ++i) folder += chars[random() % 36];
        std::error_code ec;
        if (fs::create_directory(ToPath(folder), ec)) return folder + platform::PathDelimiter();
        if (ec) throw EInOutError(L"Cannot create the folder \"" + folder + L"\": " + Utf8ToWide(ec.message()));
    }
    throw EInOutError(L"Cannot create a new folder in \"" + temp + L"\".");
}

void TVornAutoUpdate::RemoveDownloadFolders() noexcept {
    try {
        std::error_code ec;
        const std::wstring prefix = DownloadFolderPrefix;
        for (const auto& entry : fs::directory_iterator(ToPath(platform::UpdateTempFolder()), ec)) {
            std::error_code entryError;
            if (!entry.is_directory(entryError)) continue;
            const std::wstring name = entry.path().filename().wstring();
            if (name.size() == prefix.size() + 8 && name.compare(0, prefix.size(), prefix) == 0)
                fs::remove_all(entry.path(), entryError);
        }
    } catch (...) {
        // Left for the next start.
    }
}

bool TVornAutoUpdate::VerifyManifest(const std::string& AManifest, const std::wstring& ASignatureFile,
                                     std::wstring& AProblem) {
    try {
        VerifyMinisign(AManifest, LoadFileBytes(ASignatureFile), TVornMinisignKey::Parse(PublicKey));
        return true;
    } catch (const EVornSignatureError& e) {
        AProblem = L"The update information's signature is not valid: " + e.Message();
        ReportError(AProblem);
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
    FFileNameProblem.clear();
    FUpdateFileName = FileNameFromURL(FUpdateFileNameURL, &FFileNameProblem);
    return true;
}

bool TVornAutoUpdate::IsUpdateRequired(const std::wstring& ACurrent, const std::wstring& AOffered) {
    ReportMessage(L"Current Version: " + ACurrent + L", New version: " + AOffered);
    TApplicationVersionDetails offered;
    offered.SetVersion(AOffered);
    return !offered.IsCurrent(ACurrent);
}

std::wstring TVornAutoUpdate::FileNameFromURL(const std::wstring& AURL, std::wstring* AProblem) {
    const auto refuse = [AProblem](const wchar_t* AWhy) {
        if (AProblem) *AProblem = AWhy;
        return std::wstring();
    };
    // The path's last part: what follows "?" or "#" is not part of the name.
    const std::wstring path = AURL.substr(0, AURL.find_first_of(L"?#"));
    const std::size_t slash = path.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Only a plain name of a file in its folder: never a path of its own, never a device.
    if (name.empty() || name == L"." || name == L"..") return refuse(L"the address ends in no file name");
    for (wchar_t c : name) {
        if (c == L'\\' || c == L'/') return refuse(L"the name holds a path separator");
        if (c < 32 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos)
            return refuse(L"the name holds a character that file names may not hold");
    }
    if (name.back() == L'.' || name.back() == L' ') return refuse(L"the name ends in a full stop or a blank");
    if (IsReservedName(name)) return refuse(L"Windows reserves the name for a device");
    if (name.size() > 255) return refuse(L"the name is longer than 255 characters");
    return name;
}

bool TVornAutoUpdate::DownloadFile(const std::wstring& AURL, const std::wstring& ADestination,
                                   const std::optional<std::pair<std::int64_t, std::string>>& AExpected,
                                   std::int64_t AMaxBytes, int ATimeout) {
    FDownloadError.clear();
    TVornHttpOptions options;
    options.HandleRedirects = true;
    options.RedirectMaximum = 35;
    options.UserAgent = L"Mozilla/5.0";
    options.TotalTimeout = ATimeout;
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
    if (ADestination.size() >= 260) {
        // Windows takes no longer path for a file that a shell starts.
        FDownloadError = L"The path \"" + ADestination + L"\" is too long for a file.";
        ReportMessage(FDownloadError);
        return false;
    }
    ReportMessage(L"Downloading: " + AURL + L" to " + ADestination);
    FCancel.store(false);

    TVornHTTP http(options);
    http.OnStatus = [this](const std::wstring& AText) { ReportMessage(L"HTTP: " + AText); };
    http.OnWorkBegin = [this](std::int64_t AMax) {
        FWorkCountMax = AMax;
        FLastProgress = {};  // the body's first notice always goes out
        ReportProgress(L"Starting Download...", 0);
    };
    http.OnWork = [this, &http](std::int64_t ACount) {
        // At most ten notices a second: the first, the last, and one each tenth of a second between.
        const auto now = std::chrono::steady_clock::now();
        const bool last = FWorkCountMax > 0 && ACount >= FWorkCountMax;
        if (last || now - FLastProgress >= ProgressInterval) {
            FLastProgress = now;
            if (FWorkCountMax <= 0) {
                ReportProgress(L"Recieving...", 0);
            } else {
                const int percent = static_cast<int>(100 * ACount / FWorkCountMax);
                ReportProgress(Format(L"%d%% (%d of %d Bytes)", {percent, static_cast<long long>(ACount),
                                                                 static_cast<long long>(FWorkCountMax)}),
                               percent);
            }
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
    const auto forget = ScopeExit([this]() noexcept {
        std::lock_guard<std::mutex> lock(FLock);
        FHttp = nullptr;
    });

    TVornHttpResponse response;
    std::int64_t received = 0;
    TVornSha256 sha;
    bool tooLong = false;
    // A new file beside the destination, moved over it only when the whole body is there and sound.
    std::optional<TAtomicFileWriter> file;
    try {
        file.emplace(ADestination);
        response = http.Get(AURL, [&](const char* AData, std::size_t ALength) {
            received += static_cast<std::int64_t>(ALength);
            // Stops the transfer at once: a body bigger than it may be is not read any further.
            if (received > AMaxBytes) throw EVornUpdateTooLong(L"The download is larger than expected.");
            if (AExpected) sha.Update(AData, ALength);
            file->Write(std::string_view(AData, ALength));
        });
    } catch (const EAbort&) {
        throw;
    } catch (const EVornUpdateTooLong& e) {
        tooLong = true;
        FDownloadError = e.Message();
        ReportMessage(e.Message());
    } catch (const std::exception& e) {
        FDownloadError = ExceptionMessage(e);
        ReportMessage(FDownloadError);
    }
    if (Terminated()) throw EAbort();
    ReportMessage(response.ResponseText);
    if (response.ResponseCode != 200 || FCancel.load() || tooLong) {
        ReportProgress(L"Download Failed.", 100);
        if (FCancel.load()) {
            ReportProgress(L"Download cancelled by user.", 100);
            ReportMessage(L"Download cancelled by user.");
            FDownloadError = L"Download cancelled by user.";
        } else if (FDownloadError.empty()) {
            FDownloadError = L"The server answered \"" + response.ResponseText + L"\".";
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
    try {
        file->Commit();
    } catch (const std::exception& e) {
        FDownloadError = ExceptionMessage(e);
        ReportMessage(L"Failed to save " + ADestination + L": " + FDownloadError);
        return false;
    }
    ReportMessage(L"Saved " + ADestination);
    return true;
}

}  // namespace vorn
