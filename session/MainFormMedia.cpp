// The main window's media switches: the room camera with its microphone and speaker, and the room
// display. Until the streams are switched through the media bridge they give the tiles their look.
#include "session/MainForm.h"

void TMainForm::SetCameraOn(bool TurnOn) {
    SetCameraTileOn(TurnOn);
}

void TMainForm::SetDisplayOn(bool TurnOn) {
    SetDisplayTileOn(TurnOn);
}
