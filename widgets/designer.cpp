/*
 * Applies the designed size, font and centring to windows, and registers the compiled-in resources
 * once before reading one by its path.
 */
#include "widgets/designer.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

// Resources compiled into a static library are registered by name, from the global namespace.
static void registerLumoraResources() {
    Q_INIT_RESOURCE(lumora);
}

namespace lumora {

void loadPictureResources() {
    // A function-local static runs the registration exactly once, on the first call, even when
    // calls come from several threads.
    static const bool loaded = (registerLumoraResources(), true);
    (void)loaded;
}

ByteData resourceBytes(const char* name) {
    loadPictureResources();
    QFile file(QString::fromUtf8(name));
    // A missing or unreadable resource gives empty bytes, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void setDesignedSize(QWidget* window, QSize outer) {
    window->resize(clientSizeOf(outer));
}

void setFixedDesignedSize(QWidget* window, QSize outer) {
    window->setFixedSize(clientSizeOf(outer));
}

void setDesignedFont(QWidget* window) {
    QFont designed = window->font();
    designed.setFamilies(kDesignedFontFamilies);
    designed.setPixelSize(kDesignedFontPixels);
    window->setFont(designed);
}

void centreOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame geometry is moved, so the whole window, title bar included, is centred; with
        // no primary screen the window stays where it is.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

}  // namespace lumora
