// The automatic update: a background thread that keeps an installed program up to date.
//
// Once a minute it looks whether a check is due (an hour, by default, after the last completed check). A check
// fetches the update manifest, an INI file with one section per application ("Version", "URL", "Params", and the
// installer's "SHA256" and "Size"), together with its detached minisign signature (the manifest's URL + ".minisig"),
// and verifies the signature against the public key the program was built with before it reads anything from it.
// When the manifest offers a version newer than the running program's own and the owner agrees, the installer is
// downloaded into a new folder of its own under the temporary folder (so that nothing planted beside it there can be
// loaded with it; the folders of earlier runs are removed when the thread starts), its size and SHA-256 are checked
// against the manifest, and its path and parameters go to the owner, which runs it. A missing, malformed or foreign
// signature, or an installer that does not match, is an error and never an update. Every download is bounded in
// time: the manifest and its signature by InformationTimeout, the installer by a limit that its size and
// MinimumInstallerRate give, so that a transfer that drips cannot hold the thread for ever.
//
// The owner hears everything through events, raised one at a time on the main thread (Synchronize) while the update
// thread waits for each; every error event comes after a message event with "ERROR: " and the same text. The thread
// owns the object: the owner creates it with Create, and ends it with Terminate (after clearing Active and, if it
// goes away itself, the events), after which it must not touch the object again; the thread frees it when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "VornHttp.h"
#include "VornSignature.h"
#include "VornTypes.h"

namespace vorn {

class TVornAutoUpdate;

using TOnUpdateAvailable = std::function<void(TObject* ASender, const std::wstring& AApplicationName,
                                              const std::wstring& ANewVersion, const std::wstring& AOldVersion,
                                              bool& AStartUpdate)>;
using TOnUpdateNotRequired =
    std::function<void(TObject* ASender, const std::wstring& AApplicationName, const std::wstring& AFileVersion)>;
using TOnUpdateBegin = std::function<void(TObject* ASender)>;
using TOnUpdateProgress =
    std::function<void(TObject* ASender, const std::wstring& AMessage, int AProgress, bool& ACancel)>;
using TOnUpdateMessage = std::function<void(TObject* ASender, const std::wstring& AMessage)>;
using TOnUpdateComplete = std::function<void(TObject* ASender, const std::wstring& AFileName,
                                             const std::wstring& AParameters, const std::wstring& AApplicationName,
                                             const std::wstring& ANewVersion, const std::wstring& AOldVersion)>;
using TOnUpdateError = std::function<void(TObject* ASender, const std::wstring& AMessage)>;

// How a check ended: nothing newer, a newer version offered (and handed over, or declined by the owner), or no
// usable answer at all (the server not reached, a refused signature, an installer that does not match), with the
// reason in words.
enum TVornUpdateCheckOutcome { ucUpToDate, ucUpdateReady, ucUpdateDeclined, ucFailed };
struct TVornUpdateCheck {
    TVornUpdateCheckOutcome Outcome = ucFailed;
    std::wstring CurrentVersion, OfferedVersion;
    std::wstring Reason;  // why it failed or was declined; empty otherwise
};
using TOnUpdateChecked = std::function<void(TObject* ASender, const TVornUpdateCheck& ACheck)>;

class TVornAutoUpdate : public TVornObject {
public:
    // A new updater whose thread is already running (idle until Active is set). The thread owns and frees it.
    static TVornAutoUpdate* Create();
    // The same for an updater of a derived class (tests give it their own clock and version).
    static TVornAutoUpdate* Start(std::unique_ptr<TVornAutoUpdate> AUpdater);

    ~TVornAutoUpdate() override;
    TVornAutoUpdate(const TVornAutoUpdate&) = delete;
    TVornAutoUpdate& operator=(const TVornAutoUpdate&) = delete;

    // Settings: set them on the main thread before Active (the thread reads them when a check starts).
    bool Active() const { return FActive.load(); }
    void SetActive(bool AValue) { FActive.store(AValue); }
    std::wstring UpdateURL;
    std::wstring ApplicationName;  // the manifest's section
    bool AutoUpdate = false;       // the answer offered to OnUpdateAvailable
    // The minisign public key that signs the manifest (the base64 line of its ".pub" file).
    std::string PublicKey;
    bool HTTPProxy = false;
    std::wstring HTTPHost;
    int HTTPPort = 0;
    bool HTTPAuthentication = false;
    std::wstring HTTPUserName, HTTPPassword;
    bool SocksProxy = false;
    TVornSocksVersion SocksVersion = TVornSocksVersion::svNoSocks;
    std::wstring SocksHost;
    std::uint16_t SocksPort = 0;
    bool SocksAuthentication = false;
    std::wstring SocksUserName, SocksPassword;
    int MonitorIntervalHours = 1;

    // Events, raised on the main thread. Clear them (on the main thread) before the owner goes away.
    TOnUpdateAvailable OnUpdateAvailable;
    TOnUpdateNotRequired OnUpdateNotRequired;
    TOnUpdateBegin OnUpdateBegin;
    TOnUpdateProgress OnUpdateProgress;
    TOnUpdateMessage OnMessage;
    TOnUpdateComplete OnUpdateComplete;
    TOnUpdateError OnUpdateError;
    // After every check, however it ended (not after Terminate).
    TOnUpdateChecked OnUpdateChecked;

    bool Busy() const { return FBusy.load(); }
    // Ends the thread: it leaves its wait at once, a running download stops within about 50 ms, and no event is
    // raised after the running one. The thread then frees the object; the caller must not use it any more.
    void Terminate();
    // Stops the running download at its next notification.
    void Cancel() { FCancel.store(true); }
    // Cuts the current wait short, so that a due check runs now.
    void CheckNow();

    // Updater threads that have not ended yet, in this process.
    static int RunningThreads();

    // The manifest's installer file name: the last part of its URL's path (the query and fragment left out).
    // Empty when that is not a name that Windows takes as a plain file of a folder: AProblem then says why (empty,
    // "." or "..", a path separator, a character that names may not hold, a name that Windows reserves such as CON
    // or COM1, a name that ends in a full stop or a blank, or one longer than 255 characters).
    static std::wstring FileNameFromURL(const std::wstring& AURL, std::wstring* AProblem = nullptr);
    // The prefix of the folders the installers are downloaded into, under the temporary folder.
    static constexpr const wchar_t* DownloadFolderPrefix = L"VornUpdate-";

protected:
    TVornAutoUpdate();
    // The clock of the hourly rule, and the running program's version ("0.0.0.0" when it cannot be read).
    virtual TDateTime CurrentTime() const;
    virtual std::wstring GetCurrentVersion();
    // How long the thread waits between passes.
    int WaitMilliseconds = 60000;
    // The bound of the manifest's and the signature's download, each (milliseconds).
    int InformationTimeout = 30000;
    // The installer's download must end within InstallerTimeoutBase (milliseconds) plus its size at
    // MinimumInstallerRate (bytes a second): 21 minutes for 10 MB.
    int InstallerTimeoutBase = 60000;
    std::int64_t MinimumInstallerRate = 8 * 1024;

private:
    void Execute();
    bool CheckForUpdate();
    bool LoadUpdateDetails(const std::string& AManifest);
    bool IsUpdateRequired(const std::wstring& ACurrent, const std::wstring& AOffered);
    // Downloads AURL into ADestination through a temporary file; with AExpected, the body must have that size and
    // SHA-256 (the download stops as soon as it grows beyond the size). AMaxBytes bounds bodies of unknown size,
    // ATimeout (milliseconds) the whole transfer. Why it failed is left in FDownloadError.
    bool DownloadFile(const std::wstring& AURL, const std::wstring& ADestination,
                      const std::optional<std::pair<std::int64_t, std::string>>& AExpected, std::int64_t AMaxBytes,
                      int ATimeout);
    // Ends the check: OnUpdateChecked with its outcome; answers whether the check counts as done.
    bool Checked(TVornUpdateCheckOutcome AOutcome, const std::wstring& AReason = {});
    // A new, empty folder for the installer under the temporary folder; the folders of earlier runs go.
    std::wstring NewDownloadFolder();
    void RemoveDownloadFolders() noexcept;
    // Verifies the manifest's signature; an invalid one is reported as an error and described in AProblem.
    bool VerifyManifest(const std::string& AManifest, const std::wstring& ASignatureFile, std::wstring& AProblem);

    void ReportMessage(const std::wstring& AMessage);
    void ReportProgress(const std::wstring& AMessage, int AProgress);
    void ReportError(const std::wstring& AMessage);
    // Runs AEvent on the main thread and waits, unless the updater is terminated.
    void Raise(const std::function<void()>& AEvent);
    bool Terminated() const { return FTerminated.load(); }
    std::wstring TempFileName() const;

    std::mutex FLock;
    std::condition_variable FWake;
    bool FWoken = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FActive{false};
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FCancel{false};
    TVornHTTP* FHttp = nullptr;  // the running download's client, for Terminate (guarded by FLock)

    std::wstring FLogMessage;
    std::int64_t FWorkCountMax = 0;
    std::wstring FCurrentVersion;
    std::wstring FUpdateVersion;
    std::wstring FUpdateFileName;
    std::wstring FUpdateParameters;
    std::wstring FUpdateFileNameURL;
    std::wstring FUpdateSHA256;
    std::int64_t FUpdateSize = -1;
    std::wstring FProgressMessage;
    int FProgress = 0;
    bool FAllowUpdate = false;
    std::wstring FErrorMessage;
    std::wstring FDownloadError;  // why the last download failed, when it did
    std::wstring FFileNameProblem;  // why the manifest's installer name cannot be used, when it cannot
    std::wstring FDownloadFolder;   // the installer's folder of this check
    TVornUpdateCheck FCheck;
    std::chrono::steady_clock::time_point FLastProgress{};  // the last progress event of a download
    std::atomic<bool> FProgressListened{true};  // OnUpdateProgress was set at the last event
    TDateTime FLastCheck = 0;
};

namespace platform {
// The update's own seams: the user's temporary folder (with a trailing delimiter), a new file name in it that
// nothing uses yet, and the running program's file version.
std::wstring UpdateTempFolder();
std::wstring UpdateTempFileName(const std::wstring& APrefix, const std::wstring& AExtension);
std::wstring ProgramFileVersion();
}  // namespace platform

}  // namespace vorn
