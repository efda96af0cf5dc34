#pragma once

// Windows are laid out as designed: each control at its pixel place, named as designed, and each
// window at its designed outer size.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>

#include "core/byte_text.h"

namespace lumora {

// A caption or text of a control, written in the source as UTF-8.
inline QString ui(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <typename Control, typename... Args>
Control* placeControl(QWidget* parent, const char* designerName, QRect place, Args&&... args) {
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->setObjectName(QString::fromUtf8(designerName));
    control->setGeometry(place);
    return control;
}

// The frame of a classic desktop window: the designed sizes include it, the controls are placed
// in the client area inside it. The main window's 263-pixel logo fills a 269-wide window, and the
// main window's and the library browser's last rows end 33 pixels above their outer bottom edges.
inline constexpr int kFrameBorder = 3;    // left, right and bottom edge
inline constexpr int kFrameCaption = 27;  // title bar with the top edge

// The client size a window of the designed outer size has inside a classic frame.
constexpr QSize clientSizeOf(QSize outer) {
    return {outer.width() - 2 * kFrameBorder, outer.height() - kFrameCaption - kFrameBorder};
}

// Gives a framed window the client size that its designed outer size leaves.
void setDesignedSize(QWidget* window, QSize outer);
void setFixedDesignedSize(QWidget* window, QSize outer);

// The font the windows were designed for: a Song (Ming) typeface at 9 points, 12 pixels, whose
// Chinese characters are 12 pixels wide and whose lines are 12 pixels apart, so that a two-line
// caption fills a 24-pixel label. AR PL UMing (Debian's fonts-arphic-uming) has those metrics;
// the other names stand in where it is missing.
inline const QStringList kDesignedFontFamilies = {QStringLiteral("AR PL UMing CN"),
                                                  QStringLiteral("AR PL UMing TW"),
                                                  QStringLiteral("WenQuanYi Micro Hei")};
inline constexpr int kDesignedFontPixels = 12;
void setDesignedFont(QWidget* window);

// Puts a window in the middle of the screen.
void centreOnScreen(QWidget* window);

// The compiled-in pictures (logo, help pictures) under ":/lumora"; empty when missing.
void loadPictureResources();
ByteData resourceBytes(const char* name);

}  // namespace lumora
