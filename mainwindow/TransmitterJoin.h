// Window-free pieces of joining a room from a transmitter volume: finding the transmitter's room
// in the receiver table.
#pragma once

#include <QString>
#include <functional>

// The first receiver in table order (0 .. RXCount - 1) whose ALIAS is `roomName` exactly, that is
// alive and whose BindingIP is the address of one of the socket pairs (`boundToPair`); -1 when
// there is none. Reads the table under RXLock.
int FindTransmitterRoom(const QString& roomName, const std::function<bool(const QString&)>& boundToPair);
