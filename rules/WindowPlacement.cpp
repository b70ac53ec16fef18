#include "rules/WindowPlacement.h"

#include <algorithm>

namespace placement {

namespace {
// The start of a span of `length` kept in [low, high): moved inward, and when it is longer than
// the range its start stays at `low`.
int Inward(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

// One axis of a placement beside the anchor: the wanted start, the opposite one, and the room
// each leaves within [low, high).
int Choose(int wanted, int opposite, int length, int low, int high) {
    auto fits = [&](int start) { return start >= low && start + length <= high; };
    if (fits(wanted))
        return wanted;
    if (fits(opposite))
        return opposite;
    // How far each start leaves the range; the smaller overflow is the side with more room.
    auto overflow = [&](int start) { return std::max(0, low - start) + std::max(0, start + length - high); };
    return overflow(opposite) < overflow(wanted) ? opposite : wanted;
}
} // namespace

QPoint Beside(const QRect& anchor, const QSize& size, Side side, int gap, const QRect& area) {
    const int w = size.width();
    const int h = size.height();
    const int right = anchor.x() + anchor.width() + gap;
    const int left = anchor.x() - gap - w;
    const int bottomAligned = anchor.y() + anchor.height() - h;
    QPoint p;
    switch (side) {
    case Side::Right:
    case Side::Left:
        p = QPoint(side == Side::Right ? right : left, bottomAligned);
        if (area.isEmpty())
            return p;
        p.setX(Choose(p.x(), side == Side::Right ? left : right, w, area.left(), area.left() + area.width()));
        break;
    case Side::Below:
        p = QPoint(anchor.x(), anchor.y() + anchor.height() + gap);
        if (area.isEmpty())
            return p;
        p.setY(Choose(p.y(), anchor.y() - gap - h, h, area.top(), area.top() + area.height()));
        break;
    case Side::Centre:
        p = QPoint(anchor.x() + (anchor.width() - w) / 2, anchor.y() + (anchor.height() - h) / 2);
        if (area.isEmpty())
            return p;
        break;
    }
    return QPoint(Inward(p.x(), w, area.left(), area.left() + area.width()),
                  Inward(p.y(), h, area.top(), area.top() + area.height()));
}

QSize FitInto(const QSize& size, const QSize& frame, const QRect& area) {
    if (area.isEmpty())
        return size;
    return QSize(std::max(1, std::min(size.width(), area.width() - frame.width())),
                 std::max(1, std::min(size.height(), area.height() - frame.height())));
}

} // namespace placement
