// The automatic update: a background thread that keeps an installed program up to date.
//
// Once a minute it looks whether a check is due (an hour, by default, after the last completed check). A check
// fetches the update manifest, an INI file with one section per application ("Version", "URL", "Params", and the
// installer's "SHA256" and "Size"), together with its detached minisign signature (the manifest's URL + ".minisig"),
// and verifies the signature against the public key the program was built with before it reads anything from it.
// When the manifest offers a version newer than the running program's own and the owner agrees, the installer is
// downloaded into the temporary folder, its size and SHA-256 are checked against the manifest, and its path and
// parameters go to the owner, which runs it. A missing, malformed or foreign signature, or an installer that does not
// match, is an error and never an update.
//
// The owner hears everything through events, raised one at a time on the main thread (Synchronize) while the update
// thread waits for each; every error event comes after a message event with "ERROR: " and the same text. The thread
// owns the object: the owner creates it with Create, and ends it with Terminate (after clearing Active and, if it
// goes away itself, the events), after which it must not touch the object again; the thread frees it when it ends.
#pragma once

#include <atomic>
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

    bool Busy() const { return FBusy.load(); }
    // Ends the thread: it leaves its wait at once, a running download stops within about 50 ms, and no event is
    // raised after the running one. The thread then frees the object; the caller must not use it any more.
    void Terminate();
    // Stops the running download at its next notification.
    void Cancel() { FCancel.store(true); }
    // Cuts the current wait short, so that a due check runs now.
    void CheckNow();
    // Starts ACommand (AParams; ADefaultDir, or the program's folder when empty) with the shell's "open", shown
    // normally, without waiting: whether it started.
    static bool ExecuteProcess(const std::wstring& ACommand, const std::wstring& AParams, const std::wstring& ADefaultDir);

    // Updater threads that have not ended yet, in this process.
    static int RunningThreads();

    // The manifest's installer file name: the characters after the last "/" of its URL. Empty when that is not a
    // plain file name (empty, "." or "..", or holding a path separator, a drive colon or a control character).
    static std::wstring FileNameFromURL(const std::wstring& AURL);

protected:
    TVornAutoUpdate();
    // The clock of the hourly rule, and the running program's version ("0.0.0.0" when it cannot be read).
    virtual TDateTime CurrentTime() const;
    virtual std::wstring GetCurrentVersion();
    // How long the thread waits between passes.
    int WaitMilliseconds = 60000;

private:
    void Execute();
    bool CheckForUpdate();
    bool LoadUpdateDetails(const std::string& AManifest);
    bool IsUpdateRequired(const std::wstring& ACurrent, const std::wstring& AOffered);
    // Downloads AURL into ADestination through a temporary file; with AExpected, the body must have that size and
    // SHA-256 (the download stops as soon as it grows beyond the size). AMaxBytes bounds bodies of unknown size.
    bool DownloadFile(const std::wstring& AURL, const std::wstring& ADestination,
                      const std::optional<std::pair<std::int64_t, std::string>>& AExpected, std::int64_t AMaxBytes);
    bool VerifyManifest(const std::string& AManifest, const std::wstring& ASignatureFile);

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
    std::wstring FDownloadError;  // why the installer was refused, when it was
    TDateTime FLastCheck = 0;
};

namespace platform {
// The update's own seams: the user's temporary folder (with a trailing delimiter), a new file name in it that
// nothing uses yet, the running program's file version, and the shell start of an installer.
std::wstring UpdateTempFolder();
std::wstring UpdateTempFileName(const std::wstring& APrefix, const std::wstring& AExtension);
std::wstring ProgramFileVersion();
bool ExecuteUpdateProcess(const std::wstring& ACommand, const std::wstring& AParams, const std::wstring& ADefaultDir);
}  // namespace platform

}  // namespace vorn
