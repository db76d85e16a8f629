// Timed actions, named threads and listeners.
#include <algorithm>

#include "VornCommon.h"
#include "VornLogInternal.h"

namespace vorn {

// ===============================================================================================================
// TVornLogAction, TVornLogThread

void TVornLogAction::SetProgress(int AValue) {
    // FProgress starts at -1, so a first report of 0 counts as a change and sets the time stamp.
    // LastProgressUpdate therefore tells when the value last changed, not when it was last
    // reported; LogActionProgress relies on this.
    if (AValue == FProgress) return;
    FProgress = AValue;
    FLastProgressUpdate = Now();
}

// Clearing the stop time makes a restarted action run again, so GetDuration measures up to the
// present. The progress value is left as it was.
void TVornLogAction::Start() {
    FStoppedDateTime = 0;
    FStartDateTime = Now();
}

void TVornLogAction::Stop() { FStoppedDateTime = Now(); }

std::wstring TVornLogAction::GetDuration() const {
    // One reading of the clock stands in for both missing ends, so an action neither started nor
    // stopped gives a duration of exactly zero.
    const TDateTime now = Now();
    return FormatDuration(FStartDateTime == 0 ? now : FStartDateTime, FStoppedDateTime == 0 ? now : FStoppedDateTime);
}

int TVornLogAction::GetDurationMinutes() const {
    const TDateTime now = Now();
    return static_cast<int>(
        MinutesBetween(FStartDateTime == 0 ? now : FStartDateTime, FStoppedDateTime == 0 ? now : FStoppedDateTime));
}

std::wstring TVornLogThread::ThreadName() const { return IsBlank(FThreadName) ? IntToStr(FThreadID) : FThreadName; }

// ===============================================================================================================
// TVornLogListeners

TVornLogListeners::TVornLogListeners() : FVornLogListenersList(std::make_shared<const TList>()) {}
TVornLogListeners::~TVornLogListeners() = default;

// Only the pointer is copied under FLock. Callers then walk the list unlocked, and their reference
// keeps the list and its listeners alive even if Add or Remove publishes a new one meanwhile.
std::shared_ptr<const TVornLogListeners::TList> TVornLogListeners::Snapshot() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FVornLogListenersList;
}

namespace {
// Takes no lock: the caller either holds FLock or passes a snapshot. The index is valid for that
// list only.
int FindIn(const std::vector<std::shared_ptr<TVornLogListener>>& AList, const std::wstring& AName) {
    for (std::size_t i = 0; i < AList.size(); ++i)
        if (SameText(AList[i]->Name, AName)) return static_cast<int>(i);
    return -1;
}
}  // namespace

int TVornLogListeners::Add(const std::wstring& AName, const TVornLogListenerClass& AVornLogListenerClass,
                           bool AExceptionOnExists) {
    if (IsBlank(AName) || !AVornLogListenerClass) throw EVornLogException(L"Listener name and class must be specified");
    // The lock spans the search and the replacement, so two threads cannot both add the same name.
    // The factory also runs under it, so a listener's constructor must not call back into this
    // object.
    std::lock_guard<std::mutex> lock(FLock);
    const int existing = FindIn(*FVornLogListenersList, AName);
    if (existing >= 0) {
        if (AExceptionOnExists) throw EVornLogException(Format(L"Listener \"%s\" already exists", {AName}));
        return existing;
    }
    // Made only after the duplicate check, so a name already present creates no object. If the
    // factory raises, the published list is unchanged.
    std::shared_ptr<TVornLogListener> listener(AVornLogListenerClass());
    if (!listener) throw EVornLogException(L"Listener name and class must be specified");
    listener->Name = AName;
    // The new listener goes into a copy, because other threads may be walking the current list.
    // With two listeners present, the copy grows to three and the returned index is 2.
    auto list = std::make_shared<TList>(*FVornLogListenersList);
    list->push_back(std::move(listener));
    FVornLogListenersList = std::move(list);
    FCount.store(static_cast<int>(FVornLogListenersList->size()), std::memory_order_release);
    return static_cast<int>(FVornLogListenersList->size()) - 1;
}

void TVornLogListeners::Remove(const std::wstring& AName) {
    // If this list holds the last reference to the removed listener, the listener's destructor
    // runs when this variable goes, with FLock already free. It has to be declared before the lock
    // for that order to hold.
    std::shared_ptr<const TList> old;  // released after the lock
    std::lock_guard<std::mutex> lock(FLock);
    const int i = FindIn(*FVornLogListenersList, AName);
    if (i < 0) return;
    auto list = std::make_shared<TList>(*FVornLogListenersList);
    list->erase(list->begin() + i);
    old = std::move(FVornLogListenersList);
    FVornLogListenersList = std::move(list);
    FCount.store(static_cast<int>(FVornLogListenersList->size()), std::memory_order_release);
}

// The temporary snapshot lives until the search ends. Another thread may change the list right
// afterwards, so the index is only a hint unless the caller prevents changes.
int TVornLogListeners::Find(const std::wstring& AName) const { return FindIn(*Snapshot(), AName); }

int TVornLogListeners::Count() const { return FCount.load(std::memory_order_acquire); }

void TVornLogListeners::OnLogMessage(const TVornLogMessage& AVornLogMessage) const {
    // A listener removed while this loop runs may still receive the message, since the snapshot
    // includes it.
    const auto list = Snapshot();
    for (const auto& listener : *list) {
        // The try block is inside the loop so that one failing listener does not keep the message
        // from those after it.
        try {
            listener->OnLogMessage(AVornLogMessage);
        } catch (...) {
        }
    }
}

void TVornLogListeners::OnLogAction(const TVornLogAction& AAction) const {
    const auto list = Snapshot();
    for (const auto& listener : *list) {
        try {
            listener->OnLogAction(AAction);
        } catch (...) {
        }
    }
}

// Call with the Lock of TActions held, and use the result only while holding it. The thread is
// part of the key: the same action name on two threads means two separate actions.
TVornLogAction* TVornLog::TActions::Find(const std::wstring& AName, std::uint32_t AThreadID) {
    for (auto& a : List)
        if (a->ThreadID() == AThreadID && SameText(a->ActionName(), AName)) return a.get();
    return nullptr;
}

// ===============================================================================================================
// TVornLog: timed actions

void TVornLog::ReportAction(const std::wstring& AClassName, int AState, const std::wstring& AActionName, int AProgress,
                            const std::wstring& AStatus) {
    // AState is 0 for begin, 1 for progress and 2 for end. Callers must be inside an operation
    // guard, which OperationSettings requires, and they call this after releasing the actions lock
    // so that sending does not hold up other threads.
    if (!OutputToRemoteLog()) return;
    try {
        logdetail::TStamp stamp;
        logdetail::FillTime(stamp);
        FillThread(stamp);
        logdetail::SendActionDatagram(OperationSettings(), stamp, AClassName, AState, AActionName, AProgress, AStatus);
    } catch (...) {
    }
}

void TVornLog::LogActionBegin(const TObject* ASender, const std::wstring& AActionName, const std::wstring& AStatus) {
    LogActionBegin(logdetail::SenderClassName(ASender), AActionName, AStatus);
}

void TVornLog::LogActionBegin(const std::wstring& ASenderClassName, const std::wstring& AActionName,
                              const std::wstring& AStatus) {
    TOpGuard guard(*this);
    if (!guard) return;
    const std::uint32_t id = logdetail::ThisThreadId();
    std::wstring name, status;
    int progress;
    {
        std::lock_guard<std::mutex> lock(FLogActions->Lock);
        TVornLogAction* action = FLogActions->Find(AActionName, id);
        // Beginning an action that is already running on this thread reuses its entry: the status
        // and start time are replaced, while the progress carries over. A new entry reports
        // progress -1.
        if (!action) {
            FLogActions->List.push_back(std::make_unique<TVornLogAction>());
            action = FLogActions->List.back().get();
        }
        action->SetThreadID(id);
        action->SetActionName(AActionName);
        action->SetStatus(AStatus);
        action->Start();
        // The values to send are copied here because the action may be touched only under the
        // lock.
        name = action->ActionName();
        progress = action->Progress();
        status = action->Status() + L" [" + action->GetDuration() + L"]";
    }
    ReportAction(ASenderClassName, 0, name, progress, status);
}

void TVornLog::LogActionProgress(const TObject* ASender, const std::wstring& AActionName, int AProgress,
                                 const std::wstring& AStatus) {
    LogActionProgress(logdetail::SenderClassName(ASender), AActionName, AProgress, AStatus);
}

void TVornLog::LogActionProgress(const std::wstring& ASenderClassName, const std::wstring& AActionName, int ACurrent,
                                 int AMax, const std::wstring& AStatus) {
    LogActionProgress(ASenderClassName, AActionName, Percentage(ACurrent, AMax), AStatus);
}

void TVornLog::LogActionProgress(const TObject* ASender, const std::wstring& AActionName, int ACurrent, int AMax,
                                 const std::wstring& AStatus) {
    LogActionProgress(logdetail::SenderClassName(ASender), AActionName, Percentage(ACurrent, AMax), AStatus);
}

void TVornLog::LogActionProgress(const std::wstring& ASenderClassName, const std::wstring& AActionName, int AProgress,
                                 const std::wstring& AStatus) {
    TOpGuard guard(*this);
    if (!guard) return;
    const std::uint32_t id = logdetail::ThisThreadId();
    bool report = false;
    TVornLogAction copy;
    {
        std::lock_guard<std::mutex> lock(FLogActions->Lock);
        TVornLogAction* action = FLogActions->Find(AActionName, id);
        // Progress for an action this thread has not begun is dropped, with neither a datagram nor
        // a listener call.
        if (!action) return;
        // Read before SetProgress overwrites it, as the report decision below needs the previous
        // value.
        const int old = action->Progress();
        action->SetProgress(AProgress);
        action->SetStatus(AStatus);
        // An unchanged value is sent only once it has stood for a full minute. With 40 first set
        // at 10:00:00, another 40 at 10:00:30 is not sent, but one at 10:01:05 is; 41 would be
        // sent at once. A new status text alone does not cause a datagram.
        report = AProgress != old || MinutesBetween(Now(), action->LastProgressUpdate()) >= 1;
        copy = *action;
    }
    if (report) ReportAction(ASenderClassName, 1, copy.ActionName(), copy.Progress(), copy.Status() + L" [" + copy.GetDuration() + L"]");
    // Listeners get every accepted update, including those not sent as datagrams. They receive the
    // copy, so a slow listener does not block the actions of other threads.
    if (FVornLogListeners) FVornLogListeners->OnLogAction(copy);
}

void TVornLog::LogActionEnd(const TObject* ASender, const std::wstring& AActionName) {
    LogActionEnd(logdetail::SenderClassName(ASender), AActionName);
}

void TVornLog::LogActionEnd(const std::wstring& ASenderClassName, const std::wstring& AActionName) {
    TOpGuard guard(*this);
    if (!guard) return;
    const std::uint32_t id = logdetail::ThisThreadId();
    std::unique_ptr<TVornLogAction> action;
    {
        std::lock_guard<std::mutex> lock(FLogActions->Lock);
        auto& list = FLogActions->List;
        const auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<TVornLogAction>& a) {
            return a->ThreadID() == id && SameText(a->ActionName(), AActionName);
        });
        if (it == list.end()) return;
        // Taken out of the list now: only this thread could end it, and nobody else reads it.
        action = std::move(*it);
        list.erase(it);
    }
    // Stopping first fixes the end time, so the datagram and the log line carry the same duration.
    action->Stop();
    action->SetProgress(100);
    const std::wstring duration = action->GetDuration();
    ReportAction(ASenderClassName, 2, action->ActionName(), action->Progress(), action->Status() + L" [" + duration + L"]");
    // Log caches messages whatever the level, so testing the level here also keeps these lines out
    // of the cache when debugging is off.
    if (LogLevel() == logDebug)
        Log(ASenderClassName, Format(L"Action: %s, Duration: %s", {action->ActionName(), duration}), false);
    if (FVornLogListeners) FVornLogListeners->OnLogAction(*action);
}

int TVornLog::ActionCount() const {
    TOpGuard guard(*this);
    if (!guard) return 0;
    std::lock_guard<std::mutex> lock(FLogActions->Lock);
    return static_cast<int>(FLogActions->List.size());
}

// ===============================================================================================================
// TVornLog: listeners

void TVornLog::AddListener(const std::wstring& AName, const TVornLogListenerClass& AVornLogListenerClass) {
    TOpGuard guard(*this);
    if (!guard) throw EVornLogException(L"The log is not active.");
    // Passing true makes a name already in use raise instead of returning the existing index.
    FVornLogListeners->Add(AName, AVornLogListenerClass, true);
}

void TVornLog::RemoveListener(const std::wstring& AName) {
    TOpGuard guard(*this);
    if (!guard) return;
    FVornLogListeners->Remove(AName);
}

}  // namespace vorn
