/*
 * Scans the shared receiver table under its lock, calling the callback inside that lock and only
 * for rows that pass the cheaper tests.
 */
#include "mainwindow/TransmitterJoin.h"

#include "receivers/ReceiverTable.h"

int FindTransmitterRoom(const QString& roomName, const std::function<bool(const QString&)>& boundToPair) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < RXCount; ++i) {
        const TNotifyRec& rec = RX[i];
        if (rec.ALIAS == roomName && rec.Alive > 0 && !rec.BindingIP.isEmpty() && boundToPair(rec.BindingIP))
            return i;
    }
    return -1;
}
