#pragma once

#include "services/engine/tunnel_state.h"
#include "toolkit/painted_button.h"

class TavrikTheme;

// What the connect screen's two power buttons share: the tunnel state they show, a round face in
// a square (the face is what a press hits) and room kept on every side of it for their light, so
// the hand, the hover layer and the focus ring belong to the face and not to that room. clicked()
// is the press (mouse, Space, Enter); the host gives the accessible name and the state's words.
class AbstractPowerButton : public PaintedButton {
    Q_OBJECT

public:
    TunnelState state() const { return _state; }
    // A different state is shown (stateChanged); the same one changes nothing.
    void setState(TunnelState state);

    // What the tunnel is doing, in words: read with the button (as its value), never told as a
    // change, since the window tells each change of the tunnel wherever the focus is.
    void setStateText(const QString& text) { _stateText = text; }
    QString accessibleValue() const override { return _stateText; }

    // The room kept on every side of the face for the light.
    virtual int glowMargin() const = 0;
    // The face's square in widget coordinates.
    QRect faceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    AbstractPowerButton(TunnelState state, int faceSide, QWidget* parent);

    int faceSide() const { return _faceSide; }

    // Runs after the state changed.
    virtual void stateChanged() = 0;

    // The hover or pressed layer of `ink` over the face, while the pointer is on the face or the
    // button is held down.
    void paintPressLayer(QPainter& painter, const QColor& ink) const;
    // The keyboard's focus ring just outside the face, while it shows.
    void paintFaceFocusRing(QPainter& painter, const TavrikTheme& theme) const;

    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void _setPointerOver(bool over);

    TunnelState _state;
    QString _stateText;
    int _faceSide;
    // The pointer is over the face (not the room around it).
    bool _pointerOver = false;
};
