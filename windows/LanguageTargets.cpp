/*
 * Routes one translated text to the places that show or keep it. The language loader in the menu
 * calls ApplyLanguageText once for each recognised line of a language file, and a switch on the id
 * picks the targets. Some targets are controls that change at once, others are fields or module
 * texts that are read later. Window pointers are fetched anew on each call and tested before use,
 * because a window may not exist; the menu itself is the exception and must be given.
 */
#include "windows/LanguageTargets.h"

#include "mainwindow/MainForm.h"
#include "windows/RoomCameraUnit.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QLineEdit>

namespace {
// The two overloads let the cases below treat labels and buttons alike.
void set(TLabel* label, const QString& value) {
    label->setText(value);
}
void set(TCornerButton* button, const QString& value) {
    button->setText(value);
}
void setPrompt(QLineEdit* edit, const QString& value) {
    edit->setPlaceholderText(value);
}
// Header is a plain field, so the grid has to be told to repaint or the old heading would stay on
// screen. The form must not be null; the callers test it.
void setHeader(TRoomListForm* form, TStringColumn& column, const QString& value) {
    column.Header = value;
    form->RoomsStringGrid->update();
}
} // namespace

void ApplyLanguageText(TMenuForm* menu, int32_t id, const QString& value) {
    TMainForm* main = MainForm;
    TRoomListForm* roomList = RoomListForm;
    TAboutForm* about = AboutForm;
    TSearchSettingForm* search = SearchSettingForm;
    TConnectSettingForm* connectSetting = ConnectSettingForm;
    TRoomListSettingForm* roomListSetting = RoomListSettingForm;
    TConfirmCheckForm* confirmCheck = ConfirmCheckForm;
    TConfirmForm* confirm = ConfirmForm;
    TRoomCameraForm* camera = RoomCameraForm;

    switch (id) {
    // One text serves the confirming button of several dialogs, so a change here shows in all of
    // them.
    case 2:
        if (about) {
            set(about->AboutOKBtn, value);
            set(about->ChkNewVerOKBtn, value);
        }
        if (search)
            set(search->YesBtn, value);
        if (connectSetting)
            set(connectSetting->YesBtn, value);
        if (roomListSetting)
            set(roomListSetting->YesBtn, value);
        if (confirmCheck)
            set(confirmCheck->YesBtn, value);
        if (confirm) {
            set(confirm->YesLabel, value);
            // The widths depend on the text, so this has to follow the new label text; otherwise a
            // longer word would be cut off at the old width.
            confirm->LayoutAnswers();
        }
        break;
    case 3:
        if (about)
            set(about->DownloadNowBtn, value);
        break;
    case 4:
        // Set outside the window tests, so the module text changes even when none of the dialogs
        // exists.
        CancelText = value;
        if (search)
            set(search->NoBtn, value);
        if (connectSetting)
            set(connectSetting->NoBtn, value);
        if (roomListSetting)
            set(roomListSetting->NoBtn, value);
        if (confirmCheck)
            set(confirmCheck->NoBtn, value);
        if (confirm) {
            set(confirm->NoLabel, value);
            // Placing No starts from the left edge of Yes, so both buttons are laid out again
            // although one text changed.
            confirm->LayoutAnswers();
        }
        break;
    case 1008:
        if (roomList)
            set(roomList->ConnectBtn, value);
        break;
    // The main window and the room list each have their own disconnect button, and the two are
    // tested separately.
    case 1010:
        if (main)
            set(main->DisconnectBtn, value);
        if (roomList)
            set(roomList->DisconnectBtn, value);
        break;
    case 1023:
        if (roomList)
            setPrompt(roomList->RoomEdit, value);
        break;
    // The button that stands in the main window and the heading of the room list share this text.
    case 1025:
        if (main)
            set(main->RoomListBtn, value);
        if (roomList)
            set(roomList->MainLabel, value);
        break;
    case 1026:
        if (main)
            setPrompt(main->RoomEdit, value);
        break;
    case 1028:
        if (camera)
            set(camera->Label1, value);
        break;
    // The room list's DescLabel is also the target of id 1039, so the line that comes later in the
    // language file decides what it shows.
    case 1029:
        if (camera)
            set(camera->Label2, value);
        if (roomList)
            set(roomList->DescLabel, value);
        break;
    case 1030:
        if (about)
            set(about->VersionLabel, value);
        break;
    case 1031:
        // Kept in a field of the about window; no control is changed here.
        if (about)
            about->NewVersion = value;
        break;
    case 1032:
        if (about)
            set(about->LicenseLabel, value);
        break;
    case 1033:
        if (main)
            set(main->CameraLabel, value);
        break;
    case 1034:
        if (main)
            set(main->DisplayLabel, value);
        break;
    case 1036:
        if (main)
            set(main->MainLabel, value);
        break;
    // The same words label the button and head the section it belongs to.
    case 1037:
        if (about) {
            set(about->ChkNewVerBtn, value);
            set(about->ChkNewVerTitleLabel, value);
        }
        break;
    case 1039:
        if (roomList)
            set(roomList->DescLabel, value);
        break;
    case 1042:
        if (about)
            about->SetCheckingNewVer(value);
        break;
    case 1046:
        if (roomListSetting)
            set(roomListSetting->Label1, value);
        break;
    case 1047:
        if (roomListSetting)
            set(roomListSetting->Label2, value);
        break;
    case 1048:
        if (search)
            set(search->Label1, value);
        break;
    case 1049:
        if (search)
            set(search->Label2, value);
        break;
    case 1052:
        if (connectSetting)
            set(connectSetting->Label1, value);
        break;
    case 1053:
        if (connectSetting)
            set(connectSetting->Label2, value);
        break;
    case 1054:
        if (confirmCheck)
            set(confirmCheck->Label1, value);
        break;
    case 1055:
        if (confirmCheck)
            set(confirmCheck->Label2, value);
        break;
    // The label in the main window changes at once, while YesText keeps the word for code that
    // builds its texts later. Id 1058 does the same for No.
    case 1057:
        if (main)
            set(main->DisconnectYesLabel, value);
        YesText = value;
        break;
    case 1058:
        if (main)
            set(main->DisconnectNoLabel, value);
        NoText = value;
        break;
    case 3001:
        if (roomList)
            setHeader(roomList, roomList->StringColumn1, value);
        break;
    case 3002:
        if (roomList)
            setHeader(roomList, roomList->StringColumn2, value);
        break;
    // Ids 4001, 4003 and 4012 change module texts alone. A label already filled from one of them
    // is not updated here.
    case 4001:
        DisconnectLabel4001Text = value;
        break;
    case 4003:
        DisconnectLabel4003Text = value;
        break;
    case 4004:
        if (about)
            about->SetNewVersionFound(value);
        break;
    case 4005:
        // The label takes the text directly, and the form is handed it as well.
        if (about) {
            set(about->ChkNewVerMsgLabel, value);
            about->SetNoNewVersionFound(value);
        }
        break;
    // Ids 4007 to 4011 fill fields of the message dialog that callers read when they build a
    // message, so a message already on screen keeps its language.
    case 4007:
        if (confirm)
            confirm->Msg4007 = value;
        break;
    case 4008:
        if (confirm)
            confirm->Msg4008 = value;
        break;
    case 4009:
        if (confirm)
            confirm->Msg4009 = value;
        break;
    case 4010:
        if (confirm)
            confirm->Msg4010 = value;
        break;
    case 4011:
        if (confirm)
            confirm->Msg4011 = value;
        break;
    case 4012:
        DisconnectLabel4012Text = value;
        break;
    case 5003:
        set(menu->AdvancedLabel, value);
        break;
    case 5004:
        set(menu->ExitLabel, value);
        break;
    // The menu entry and the title of the dialog it opens share one text; ids 5010 and 5013 work
    // the same way.
    case 5005:
        set(menu->SearchSettingLabel, value);
        if (search)
            set(search->TitleLabel, value);
        break;
    case 5006:
        if (about)
            set(about->AboutLabel, value);
        break;
    case 5007:
        set(menu->LangLabel, value);
        break;
    case 5008:
        set(menu->ViewLabel, value);
        break;
    case 5009:
        set(menu->IPAddrLabel, value);
        // The label sizes itself to its text, so the panel, its arrow and the address panel beside
        // it have to be placed again after the text is set.
        menu->LayoutViewRect();
        break;
    case 5010:
        set(menu->RoomSettingLabel, value);
        if (roomListSetting)
            set(roomListSetting->TitleLabel, value);
        break;
    case 5011:
        // IPAddrLabelMouseUp copies this into the address label, so a new text shows the next time
        // the address panel is opened.
        menu->NoIPLabelText = value;
        break;
    // The entry is hidden in the menu, but its text is kept in step with the dialog title.
    case 5013:
        set(menu->ConnectSettingLabel, value);
        if (connectSetting)
            set(connectSetting->TitleLabel, value);
        break;
    case 5014:
        ConfirmText = value;
        break;
    default:
        break;
    }
}
