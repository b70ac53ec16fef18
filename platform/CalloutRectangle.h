// A rectangle with a pointed callout on its top edge (the framework's callout rectangle): the
// callout is `calloutWidth` wide at its base, `calloutLength` long, and its base begins
// `calloutOffset` from the left edge. The rectangle's body lies below the callout. It lets the
// mouse through.
#pragma once

#include <QWidget>

class TCalloutRectangle : public QWidget {
    Q_OBJECT
public:
    explicit TCalloutRectangle(QWidget* parent = nullptr);
    void setCallout(int width, int length, int offset);
    void setFill(quint32 argb);
    void setStroke(quint32 argb); // 0: no stroke
    int calloutLength() const { return m_length; }
    // Where the callout's point lies, in the rectangle's coordinates.
    QPointF calloutTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width = 6;
    int m_length = 10;
    int m_offset = 4;
    quint32 m_fill = 0xFFFFFFFF;
    quint32 m_stroke = 0;
};
