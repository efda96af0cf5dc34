/*
 * Offers a modal choice between the batch edition and the single-book edition, and shows a help
 * picture for each. The batch button only records the choice and accepts the dialog. The
 * single-book button also starts that edition as a program of its own from the run directory
 * before accepting. The two help buttons show their picture in the picture box under the buttons
 * and leave the dialog open.
 */
#include "batch/mode_chooser.h"

#include <QPushButton>

#include "platform/desktop/desktop_open.h"
#include "platform/desktop/picture_box.h"
#include "widgets/designer.h"

namespace lumora {

ModeChooser::ModeChooser(ProgramState& state)
    : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), state_(state) {
    setWindowTitle(QString());
    setFixedDesignedSize(this, {374, 338});
    setDesignedFont(this);
    setModal(true);
    auto* batch = placeControl<QPushButton>(this, "按钮1", {32, 10, 100, 50}, ui("进入群采版"));
    auto* single = placeControl<QPushButton>(this, "按钮2", {208, 10, 100, 50}, ui("进入单本版"));
    auto* whatBatch =
        placeControl<QPushButton>(this, "按钮3", {48, 80, 80, 24}, ui("什么是群采？"));
    auto* whatSingle =
        placeControl<QPushButton>(this, "按钮4", {216, 80, 80, 24}, ui("什么是单本？"));
    helpPicture_ = placeControl<PictureBox>(this, "图片框1", {8, 120, 344, 160});
    // With no button auto-default, Enter in the dialog presses none of them.
    for (QPushButton* button : {batch, single, whatBatch, whatSingle})
        button->setAutoDefault(false);

    connect(batch, &QPushButton::clicked, this, [this] {
        choice_ = batchEdition;
        accept();
    });
    connect(single, &QPushButton::clicked, this, [this] {
        // The choice is recorded before the program starts, so the dialog accepts with
        // singleBookEdition whatever startProgram returns.
        choice_ = singleBookEdition;
        startProgram(OurProgram::singleBookEdition, state_.runDirectory);
        accept();
    });
    connect(whatBatch, &QPushButton::clicked, this,
            [this] { helpPicture_->showPicture(resourceBytes(":/lumora/help-batch.jpg")); });
    connect(whatSingle, &QPushButton::clicked, this,
            [this] { helpPicture_->showPicture(resourceBytes(":/lumora/help-single.gif")); });
    centreOnScreen(this);
}

}  // namespace lumora
