// The small control kit that stands in for the framework's styled controls: rectangles with a
// fill, a vertical gradient and an opacity; labels; pictures; picture lists. Positions and sizes
// are set by the windows exactly as their layouts give them.
#pragma once

#include <functional>

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QWidget>

class QGraphicsOpacityEffect;

// ARGB colours as the layouts write them ($AARRGGBB).
QColor ColorFromArgb(quint32 argb);

class TRectangle : public QWidget {
    Q_OBJECT
public:
    explicit TRectangle(QWidget* parent = nullptr);

    void setFill(quint32 argb);
    quint32 fill() const { return m_fill; }
    // Vertical gradient from `top` to `bottom`; a plain fill replaces it.
    void setGradient(quint32 topArgb, quint32 bottomArgb);
    void setCornerRadius(qreal radius);
    void setStroke(quint32 argb); // 0: no stroke

    // Applies to the rectangle and everything on it.
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

    // false: presses go through to what lies below (the framework's HitTest off).
    void setHitTest(bool hit);

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseUp(Qt::MouseButton button);
    void mouseEnter();
    void mouseLeave();
    // A left-button press and release, both inside the rectangle.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    quint32 m_fill = 0xFFFFFFFF;
    quint32 m_gradientTop = 0;
    quint32 m_gradientBottom = 0;
    bool m_gradient = false;
    qreal m_radius = 0;
    quint32 m_stroke = 0;
    qreal m_opacity = 1.0;
    QGraphicsOpacityEffect* m_effect = nullptr;
    bool m_pressed = false;
};

// A label, always plain text. By default it lets the mouse through to what lies below; setHitTest(true) makes
// it take presses and report them (a left-button press and release inside it is a click). With AutoSize on,
// every text set through TLabel resizes the label to its text (the framework's AutoSize).
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    // The layouts give font sizes in window units, like every position and size: pixels here.
    void setFontSize(int size);
    void setTextColor(quint32 argb);
    quint32 textColor() const;
    void setHitTest(bool hit);

    void setAutoSize(bool on);
    bool autoSize() const { return m_autoSize; }
    // Hides QLabel::setText so that an auto-sized label follows its text.
    void setText(const QString& text);

    int Tag = 0; // a number the window keeps with the label

signals:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    // Follows mouseUp when the button was released over the label.
    void mouseUpInside(Qt::MouseButton button);
    void mouseEnter();
    void mouseLeave();
    void clicked(); // a left-button release inside the label

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_autoSize = false;
};

// A list of pictures, addressed by index as the layouts do.
// Pictures by index. A picture may be given as the function that draws it: it is drawn when it
// is first asked for, so pictures that a window shows only later cost nothing at its creation.
class TImageList {
public:
    void set(int index, const QPixmap& picture);
    void set(int index, std::function<QPixmap()> draw);
    QPixmap at(int index) const;

private:
    struct Entry {
        QPixmap picture;
        std::function<QPixmap()> draw; // until drawn
    };
    mutable QList<Entry> m_pictures;
};

// A rounded push button with centred text (the framework's corner button). Reports mouse down and
// up like the other controls; mouseUpInside follows a release over the button, clicked() a
// left-button press and release inside it. A pressed button keeps the pointer until the release,
// so mouseUp comes also when the pointer has left it.
class TCornerButton : public QWidget {
    Q_OBJECT
public:
    explicit TCornerButton(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setFontSize(int size); // window units, as TLabel
    void setCornerRadius(qreal radius);
    void setFill(quint32 argb);
    void setTextColor(quint32 argb);

signals:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    void mouseUpInside(Qt::MouseButton button);
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    qreal m_radius = 15;
    quint32 m_fill = 0xFF5D628C;
    quint32 m_textColor = 0xFFFFFFFF;
    bool m_pressed = false;
};

// A one-pixel horizontal line.
class TLine : public QWidget {
    Q_OBJECT
public:
    explicit TLine(QWidget* parent = nullptr);
    void setColor(quint32 argb);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_color = 0xFFE1E1E1;
};

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    // The picture that `draw` makes, drawn when it is first shown or asked for.
    void setPicture(std::function<QPixmap()> draw);
    const QPixmap& picture() const;

signals:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    // Follows mouseUp when the button was released over the picture.
    void mouseUpInside(Qt::MouseButton button);
    void mouseEnter();
    void mouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    mutable QPixmap m_picture;
    mutable std::function<QPixmap()> m_draw; // until drawn
};
