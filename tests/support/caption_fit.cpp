/*
 * Decides, for each named control of a window that is not hidden, whether its caption fits. It
 * measures the caption with the control's own font and compares that with the text area the
 * control leaves, worked out for each kind of control from the style's pixel metrics, frames and
 * margins. roomOf chooses how to measure by the control's class, and captionOf fetches the text
 * shown in the report.
 */
#include "tests/support/caption_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <optional>

namespace lumora::fixture {

namespace {

// A caption fits only when `needed` is within `available` in both width and height.
struct Room {
    QSize needed;
    QSize available;
};

// With no style option, the style answers with its default for this widget.
int pixelMetric(const QWidget* control, QStyle::PixelMetric metric) {
    return control->style()->pixelMetric(metric, nullptr, control);
}

// One unbroken line: the text's advance width by one line of the font's height.
QSize oneLine(const QFontMetrics& metrics, const QString& text) {
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// The room a control gives its caption; nothing for a control that shows none.
std::optional<Room> roomOf(const QWidget* control) {
    const QFontMetrics metrics(control->font());
    // contentsRect already leaves out the label's frame; the margin is then taken from every side.
    // A label with empty text is not checked.
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty())
            return std::nullopt;
        const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                            -label->margin(), -label->margin());
        if (label->wordWrap()) {
            // The rectangle is as wide as the label's text area and 10000 px tall, so every
            // wrapped line is counted. Three lines of 16 px need 48 px of height.
            const QRect wrapped =
                metrics.boundingRect(QRect(0, 0, inside.width(), 10000),
                                     Qt::TextWordWrap | label->alignment(), label->text());
            return Room{wrapped.size(), inside.size()};
        }
        return Room{oneLine(metrics, label->text()), inside.size()};
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        const int frame = edit->hasFrame() ? pixelMetric(edit, QStyle::PM_DefaultFrameWidth) : 0;
        const QMargins margins = edit->textMargins();
        // QLineEdit keeps two pixels on each side of its text.
        const int width = edit->width() - 2 * frame - margins.left() - margins.right() - 4;
        const int height = edit->height() - 2 * frame - margins.top() - margins.bottom();
        return Room{oneLine(metrics, edit->text()), {width, height}};
    }
    if (const auto* box = qobject_cast<const QComboBox*>(control)) {
        // The style places the edit field from the combo's state, rectangle and frame, so the
        // arrow button's width is left out.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.frame = box->hasFrame();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        return Room{oneLine(metrics, box->currentText()), field.size()};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (button->text().isEmpty())
            return std::nullopt;
        // Every '&' is dropped before measuring, so "Save &As" is measured as "Save As".
        const QSize text = oneLine(metrics, button->text().remove('&'));
        if (qobject_cast<const QRadioButton*>(button) || qobject_cast<const QCheckBox*>(button)) {
            const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
            // The indicator and its gap to the text come off the width; the text may use the
            // button's whole height.
            const int indicator = pixelMetric(
                button, radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
            const int spacing = pixelMetric(button, radio ? QStyle::PM_RadioButtonLabelSpacing
                                                          : QStyle::PM_CheckBoxLabelSpacing);
            return Room{text, {button->width() - indicator - spacing, button->height()}};
        }
        // A push button's bevel and a tool button's frame take their edges; the text is centred
        // between the frame's top and bottom.
        const int frame = pixelMetric(button, QStyle::PM_DefaultFrameWidth);
        // Example: a push button 80 x 30 with frame 2 and button margin 6 leaves 80 - 2 * (2 + 3)
        // = 70 by 30 - 4 = 26.
        const int margin = qobject_cast<const QPushButton*>(button)
                               ? pixelMetric(button, QStyle::PM_ButtonMargin) / 2
                               : 0;
        return Room{text, {button->width() - 2 * (frame + margin), button->height() - 2 * frame}};
    }
    // Other controls have no caption room and are skipped.
    return std::nullopt;
}

QString captionOf(const QWidget* control) {
    // Used only for the report. When the control has no "text" property, a combo box gives its
    // current text and any other control an empty string.
    const QVariant text = control->property("text");
    if (text.isValid())
        return text.toString();
    if (const auto* box = qobject_cast<const QComboBox*>(control))
        return box->currentText();
    return {};
}

}  // namespace

std::vector<std::string> captionsThatDoNotFit(const QWidget* window) {
    std::vector<std::string> clipped;
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        // Controls without a designer name are skipped, because the report names each control by
        // it.
        if (control->isHidden() || control->objectName().isEmpty())
            continue;
        const auto room = roomOf(control);
        if (!room)
            continue;
        // Overflowing in either direction is enough to report the control.
        if (room->needed.width() > room->available.width() ||
            room->needed.height() > room->available.height()) {
            clipped.push_back(QStringLiteral("%1: %2 (needs %3 x %4, has %5 x %6; %7)")
                                  .arg(control->objectName(), captionOf(control))
                                  .arg(room->needed.width())
                                  .arg(room->needed.height())
                                  .arg(room->available.width())
                                  .arg(room->available.height())
                                  .arg(control->font().toString())
                                  .toStdString());
        }
    }
    return clipped;
}

}  // namespace lumora::fixture
