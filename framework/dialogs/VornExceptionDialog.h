// The exception dialog: a modal dialog that shows an exception's message, the sender's
// class, the exception's class and its stack trace, apologises, and offers to send an error report, to close, or,
// after a five-second wait, to terminate the application. It sends and logs nothing itself: Execute answers true
// when the user chose to send a report, and the caller acts on it.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>

#include "VornActions.h"
#include "VornApplication.h"
#include "VornControls.h"
#include "VornSysUtils.h"
#include "VornTimer.h"

namespace vorn {

class TVornExceptionDialog : public ui::TForm {
public:
    TVornExceptionDialog();
    ~TVornExceptionDialog() override;

    bool AllowErrorReport = true;
    bool AllowTerminateApplication = true;

    // Fills the boxes from AException (ASender's class named as the sender) and shows the dialog modally: true when
    // it closed through Send Error Report.
    bool Execute(const TObject* ASender, const std::exception& AException);

    // Components, as the dialog is designed.
    ui::TPanel* pnlBottom = nullptr;
    ui::TButton* btnCancel = nullptr;
    ui::TButton* btnSend = nullptr;
    ui::TButton* BitBtn1 = nullptr;
    ui::TPanel* pnlMain = nullptr;
    ui::TPanel* Panel1 = nullptr;
    ui::TCustomControl* imgError = nullptr;
    ui::TLabel* JvLabel1 = nullptr;
    ui::TPanel* Panel2 = nullptr;
    ui::TMemo* memoException = nullptr;
    ui::TMemo* memoInformation = nullptr;
    std::unique_ptr<ui::TImageList> ImageListDefault;
    std::unique_ptr<ui::TActionList> ActionListException;
    ui::TAction* ActionSendErrorReport = nullptr;
    ui::TAction* ActionCancel = nullptr;
    ui::TAction* ActionTerminateApplication = nullptr;

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    // The clock of the five-second wait.
    virtual TDateTime CurrentTime() const;
    // A Yes/No question over the dialog: whether the user answered Yes.
    virtual bool Confirm(const std::wstring& AQuestion);

private:
    void CreateComponents();
    void ActionSendErrorReportExecute(TObject* ASender);
    void ActionSendErrorReportUpdate(TObject* ASender);
    void ActionCancelExecute(TObject* ASender);
    void ActionCancelUpdate(TObject* ASender);
    void ActionTerminateApplicationExecute(TObject* ASender);
    void ActionTerminateApplicationUpdate(TObject* ASender);

    TDateTime FAllowTerminateApplicationDateTime = 0;
    std::unique_ptr<ui::TTimer> FCountdown;
};

}  // namespace vorn
